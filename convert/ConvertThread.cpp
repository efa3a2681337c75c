#include "convert/ConvertThread.h"

#include "convert/DullPicture.h"
#include "convert/FastSize.h"
#include "convert/SaveFileBytes.h"
#include "convert/ThumbnailFolder.h"
#include "convert/TwinDecoder.h"
#include "platform/Exception.h"
#include "source/DecoderLoader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

TConvertThread::TConvertThread(TDecoder& decoder, TRunPlan plan)
    : FDecoder(decoder), FPlan(std::move(plan)), FFolder(FPlan.BaseFolder(), FPlan.FolderName()) {
    const TVideoInfo& video = decoder.Info();
    if (FPlan.Width() != video.FrameWidth || FPlan.Height() != video.FrameHeight)
        FRowsRead = RowsRead(video.FrameHeight, FPlan.Height());
    for (TThumbnailWorker& worker : FWorkers)
        worker.Pipeline().SetFrameSize(video.FrameWidth, video.FrameHeight);
    for (std::vector<uint32_t>& frame : FFrames)
        frame.assign(video.FrameWords(), 0);
}

TConvertThread::~TConvertThread() {
    StopNotifying();
    Terminate();
    WaitFor();
}

void TConvertThread::Execute() {
    try {
        RunJob();
        return;
    } catch (const std::exception& error) {
        FErrorMessage = error.what();
    } catch (...) {
        FErrorMessage = "The thumbnail job failed for an unknown reason.";
    }
    DropPending();
    Notify(OnError, FProgress);
}

namespace {

// While a job runs the decoder converts only the rows the thumbnails are made from, and a job that
// reads the video in order decodes frames up to 720p on one thread: the thumbnail of every frame
// keeps the second core busy, so one thread keeps up and the codec's frame threads would only add
// their own cost (a fifth more CPU). Larger frames outweigh the rest of the work and keep the
// codec's threads, as do single frames, which mostly decode (unless a second decoder takes every
// other one: see RunPositions). Once the job ends, every row and the
// library's choice again: the preview that follows reads whole frames. Taken at the next seek.
class TDecoderJobScope {
public:
    TDecoderJobScope(TDecoder& decoder, const TRunPlan& plan, const std::vector<uint8_t>& rowsRead)
        : FDecoder(decoder) {
        const TVideoInfo& video = decoder.Info();
        if (!rowsRead.empty())
            FDecoder.SetWantedRows(rowsRead);
        constexpr int64_t kOneThreadUpTo = 1280 * 720;
        if (!plan.TakesPositions() && int64_t{video.FrameWidth} * video.FrameHeight <= kOneThreadUpTo)
            FDecoder.SetDecodeThreads(1);
        else if (plan.Request().DecodeThreads > 0)
            FDecoder.SetDecodeThreads(plan.Request().DecodeThreads);
    }
    ~TDecoderJobScope() {
        FDecoder.SetWantedRows({});
        FDecoder.SetDecodeThreads(0);
    }
    TDecoderJobScope(const TDecoderJobScope&) = delete;
    TDecoderJobScope& operator=(const TDecoderJobScope&) = delete;

private:
    TDecoder& FDecoder;
};

} // namespace

void TConvertThread::RunJob() {
    {
        // Ends before the job's last event, in which the play manager rewinds the decoder.
        const TDecoderJobScope decoderSettings(FDecoder, FPlan, FRowsRead);
        FDecoder.Rewind();
        for (TThumbnailWorker& worker : FWorkers) {
            worker.Pipeline().SetThumbSize(FPlan.Width(), FPlan.Height());
            worker.Pipeline().SetOutput(FPlan.Output().Format, FPlan.Output().Quality);
        }
        FRate.Start(TRateWindow::TClock::now());
        FIndex = 0;
        FWritten = 0;
        FStopped = false;
        FLastPositionMs = -1;
        FProgress.Total = FPlan.Total();
        switch (FPlan.Mode()) {
        case TRunPlan::TMode::Whole:
            RunWholeVideo();
            break;
        case TRunPlan::TMode::Range:
            RunStartToEnd();
            break;
        case TRunPlan::TMode::Pieces:
        case TRunPlan::TMode::Interval:
        case TRunPlan::TMode::Times:
        case TRunPlan::TMode::Frames:
            RunPositions();
            break;
        }
        if (!FStopped)
            WritePending();
    }
    if (FStopped) {
        // A stopped job ends with the last file it reported, as if it had made nothing since.
        DropPending();
        Notify(OnStopped, FProgress);
        return;
    }
    // A run that made nothing is no success, whatever the reason the frames were missing.
    if (FProgress.Written == 0)
        throw Exception("No thumbnail was made: \"" + FPlan.VideoName() +
                        "\" has no frame in the part asked for.");
    // The files went into the folder held open whatever happened to its name; what comes after the
    // run (the sheet, the done record) finds them by the name.
    FFolder.CheckInPlace();
    // The total was an estimate from whole seconds and the frame rate: a stream that held more frames
    // (a last part-second, a variable rate) ends with the count it held, never "Done: 137/125".
    FProgress.Total = std::max(FProgress.Total, FProgress.Written);
    Notify(OnEnded, FProgress);
    Notify(OnDone, FProgress);
}

void TConvertThread::RunWholeVideo() {
    // Total is only reported: the stream decides where the job ends.
    while (!StopRequested() && TakeNext()) {
    }
}

void TConvertThread::RunStartToEnd() {
    if (FPlan.ExactRange()) {
        // Given to a fraction of a second, the range holds the frames whose times lie inside it.
        FDecoder.SeekTime(FPlan.RangeStartUs());
        while (!StopRequested()) {
            const std::size_t slot = FreeSlot();
            if (!FDecoder.NextFrame(FFrames[slot].data()) || FDecoder.TimeUs() > FPlan.RangeLastUs())
                return;
            SaveDecoded(slot, FDecoder.TimeUs() / 1000);
        }
        return;
    }
    FDecoder.Seek(static_cast<int32_t>(FPlan.StartSecond()));
    const auto count = static_cast<int32_t>(FProgress.Total);
    for (int32_t n = 0; n < count; ++n) {
        if (StopRequested() || !TakeNext())
            return;
    }
}

namespace {

// Two one-thread decoders on alternate frames beat one decoder with the codec's threads once a run
// seeks often enough to pay for opening the video again; a batch that gives each video one thread
// has no core to spare for the second.
constexpr std::size_t kTwinFrom = 4;

} // namespace

void TConvertThread::RunPositions() {
    const std::vector<int64_t>& positions = FPlan.Positions();
    const TSeekMode seek = FPlan.Request().Seek;
    // Pieces at whole seconds end with the first one past the video's end, as they always have;
    // other lists go on, since a later position may still hold a frame.
    const bool endAtFirstMissing = FPlan.Mode() == TRunPlan::TMode::Pieces &&
                                   FPlan.Request().Placement == TRunRequest::TPlacement::Seconds;
    std::unique_ptr<TTwinDecoder> twin;
    if (seek == TSeekMode::Exact && positions.size() >= kTwinFrom && FPlan.Request().DecodeThreads != 1 &&
        std::thread::hardware_concurrency() >= 2) {
        std::vector<int64_t> odd;
        for (std::size_t k = 1; k < positions.size(); k += 2)
            odd.push_back(positions[k]);
        try {
            twin = std::make_unique<TTwinDecoder>(FDecoder, std::move(odd), seek, FRowsRead);
            FDecoder.SetDecodeThreads(1);
        } catch (const std::exception&) {
            // The video could not be opened a second time: one decoder takes every frame.
        }
    }
    for (std::size_t k = 0; k < positions.size(); ++k) {
        if (StopRequested())
            return;
        const std::size_t slot = FreeSlot();
        TTwinDecoder::TFrame frame;
        if (twin && k % 2 == 1) {
            frame = twin->Take(FFrames[slot]);
        } else {
            FDecoder.SeekTime(positions[k], seek);
            if (FDecoder.NextFrame(FFrames[slot].data()))
                frame = {.Found = true, .Converted = FDecoder.Converted(), .TimeUs = FDecoder.TimeUs()};
        }
        if (!frame.Found) {
            if (endAtFirstMissing)
                return;
            continue;
        }
        ShowBeforeIfUnconverted(slot, frame.Converted);
        int64_t timeUs = frame.TimeUs;
        if (FPlan.Request().SkipDull)
            timeUs = AvoidDull(slot, positions[k], timeUs, FPlan.DullWindowUs(k));
        SaveFrame(TDecoderFrame{FFrames[slot].data()}, timeUs / 1000, positions[k] / 1000);
    }
}

int64_t TConvertThread::AvoidDull(std::size_t slot, int64_t askedUs, int64_t timeUs, int64_t windowUs) {
    std::vector<uint32_t>& pixels = FFrames[slot];
    const TVideoInfo& video = FDecoder.Info();
    if (!IsDullPicture(pixels.data(), video.FrameWidth, video.FrameHeight, FRowsRead))
        return timeUs;
    // The nearest frame that is not dull: a quarter of the window at a time, after before before.
    const std::vector<uint32_t> dull = pixels;
    const TSeekMode seek = FPlan.Request().Seek;
    const int64_t length = video.LengthUs();
    for (int step = 1; step <= 4; ++step) {
        for (const int side : {1, -1}) {
            const int64_t probe = askedUs + side * windowUs * step / 4;
            if (probe < 0 || (length > 0 && probe >= length) || windowUs <= 0)
                continue;
            FDecoder.SeekTime(probe, seek);
            if (!FDecoder.NextFrame(pixels.data()) || !FDecoder.Converted())
                continue;
            if (!IsDullPicture(pixels.data(), video.FrameWidth, video.FrameHeight, FRowsRead))
                return FDecoder.TimeUs();
        }
    }
    // Dull all round: the frame asked for stays.
    pixels = dull;
    return timeUs;
}

bool TConvertThread::StopRequested() {
    FStopped = Terminated();
    return FStopped;
}

std::size_t TConvertThread::FreeSlot() {
    // The frame goes into the buffer of the frame kWorkers back; the worker that took that one (the
    // one this frame goes to) must be done reading it. The others read on meanwhile.
    const std::size_t slot = static_cast<std::size_t>(FIndex) % kWorkers;
    FWorkers[slot].WaitFrameRead();
    return slot;
}

void TConvertThread::ShowBeforeIfUnconverted(std::size_t slot, bool converted) {
    if (converted)
        return;
    const std::vector<uint32_t>& before = FFrames[(slot + kWorkers - 1) % kWorkers];
    std::copy(before.begin(), before.end(), FFrames[slot].begin());
}

void TConvertThread::SaveDecoded(std::size_t slot, int64_t positionMs) {
    ShowBeforeIfUnconverted(slot, FDecoder.Converted());
    SaveFrame(TDecoderFrame{FFrames[slot].data()}, positionMs, positionMs);
}

bool TConvertThread::TakeNext() {
    const std::size_t slot = FreeSlot();
    if (!FDecoder.NextFrame(FFrames[slot].data()))
        return false;
    SaveDecoded(slot, FDecoder.TimeUs() / 1000);
    return true;
}

void TConvertThread::SaveFrame(const TDecoderFrame& frame, int64_t positionMs, int64_t askedMs) {
    // A busy worker holds the thumbnail kWorkers frames back, the oldest one not yet written.
    const std::size_t slot = static_cast<std::size_t>(FIndex) % kWorkers;
    TThumbnailWorker& worker = FWorkers[slot];
    if (worker.Busy())
        WriteNext();
    FPaths[slot] = FPlan.FilePath(FIndex, positionMs, positionMs == FLastPositionMs);
    FPositionsMs[slot] = positionMs;
    FAskedMs[slot] = askedMs;
    FLastPositionMs = positionMs;
    // Once the first file has made and opened the folder and removed what a killed run left in it,
    // the workers write their files ahead under temporary names in it, which WriteNext puts in place
    // in order. Each keeps the folder it wrote into, even once the folder is made again.
    TThumbnailWorker::TAfterEncode writeAhead;
    if (FFolder.IsOpen())
        writeAhead = [folder = FFolder.Descriptor(), path = FPaths[slot]](TThumbnailPipeline& pipeline) {
            try {
                pipeline.SaveAhead(folder, path);
            } catch (const EOSError& error) {
                // The folder was removed since: WriteNext makes it again and writes the file itself.
                if (error.ErrorCode != ENOENT)
                    throw;
            }
        };
    worker.Start(frame, std::move(writeAhead));
    ++FIndex;
}

void TConvertThread::WriteNext() {
    const std::size_t slot = static_cast<std::size_t>(FWritten) % kWorkers;
    TThumbnailWorker& worker = FWorkers[slot];
    const std::string& path = FPaths[slot];
    try {
        worker.WaitDone();
    } catch (const EEncodeError& error) {
        throw EOSError(SaveFailure(path, error.what()).Error);
    }

    if (!worker.Pipeline().CommitAhead(path)) {
        if (!FFolder.IsOpen()) {
            FFolder.Open();
            // What a killed run into this folder left half-written goes before the first new file.
            RemoveTemporaryFilesAt(FFolder.Descriptor()->Get(), [this](const std::string& name, bool cut) {
                return FPlan.IsThumbnailOfRun(name, cut);
            });
        }
        try {
            worker.Pipeline().Save(*FFolder.Descriptor(), path);
        } catch (const EOSError& error) {
            // A folder removed during the job is made again, once per file, and a link that took its
            // place is refused there.
            if (error.ErrorCode != ENOENT)
                throw;
            FFolder.Open();
            worker.Pipeline().Save(*FFolder.Descriptor(), path);
        }
    }

    FProgress.Current = FWritten;
    FProgress.Written = FWritten + 1;
    FProgress.Path = path;
    FProgress.PositionMs = FPositionsMs[slot];
    FProgress.AskedMs = FAskedMs[slot];
    ++FWritten;
    const bool newRate = FRate.Count(TRateWindow::TClock::now());
    FProgress.Rate = FRate.Rate();
    // Queued, not waited for: a busy window must not hold up the workers for every file.
    NotifyLater(OnSaved, FProgress);
    if (newRate)
        NotifyLater(OnRate, FProgress);
    WaitForQueuedBelow(EventLead);
}

void TConvertThread::WritePending() {
    // A stop asked for while the last thumbnails are still in the workers ends the job there too.
    while (FWritten < FIndex && !StopRequested())
        WriteNext();
}

void TConvertThread::DropPending() {
    for (TThumbnailWorker& worker : FWorkers) {
        try {
            worker.WaitDone();
        } catch (...) {
            // Its file will not be written, so neither will its error be reported.
        }
        worker.Pipeline().DiscardAhead();
    }
    FWritten = FIndex;
}
