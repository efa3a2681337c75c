#include "convert/ConvertThread.h"

#include "convert/FastSize.h"
#include "convert/SaveFileBytes.h"
#include "convert/ThumbnailFolder.h"
#include "platform/ApplicationFolder.h"
#include "platform/Exception.h"
#include "platform/Rounding.h"
#include "source/DecoderLoader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

TConvertThread::TConvertThread(TDecoder& decoder) : FDecoder(decoder) {
    const TVideoInfo& video = decoder.Info();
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

namespace {

const std::string& FolderNameOf(const TConvertRec& job) {
    return job.FolderName.empty() ? job.VideoName : job.FolderName;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

std::string TConvertThread::BaseFolder(const TConvertRec& job) {
    std::string base = job.SaveFolder.empty() ? ApplicationFolder() : job.SaveFolder;
    if (base.back() != '/')
        base += '/';
    return base;
}

std::string TConvertThread::OutputFolder(const TConvertRec& job) {
    return BaseFolder(job) + FolderNameOf(job) + '/';
}

std::string TConvertThread::OutputPath(const TConvertRec& job, int64_t index, int64_t total,
                                       int64_t positionMs, bool repeatedMs) {
    std::string stem = std::to_string(index);
    if (job.Names == TNameStyle::Padded) {
        const std::size_t digits = std::to_string(std::max<int64_t>(total - 1, 0)).size();
        if (stem.size() < digits)
            stem.insert(0, digits - stem.size(), '0');
    } else if (job.Names == TNameStyle::Time) {
        stem = TimeName(positionMs) + (repeatedMs ? '_' + stem : std::string());
    }
    return OutputFolder(job) + job.VideoName + '_' + stem + '.' + FormatName(job.Format);
}

std::string TConvertThread::TimeName(int64_t positionMs) {
    const int64_t ms = std::max<int64_t>(positionMs, 0);
    char text[40];
    std::snprintf(text, sizeof text, "%02lld-%02lld-%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

int64_t TConvertThread::TotalFrames(int64_t seconds, double frameRate) {
    return RoundHalfEven(static_cast<long double>(seconds) * frameRate);
}

std::string TConvertThread::CheckJob(const TConvertRec& job) {
    if (job.Width < 1 || job.Height < 1)
        return "The thumbnail size " + std::to_string(job.Width) + "x" + std::to_string(job.Height) +
               " is too small: width and height must be at least 1.";
    if (!job.WholeVideo && job.StartToEnd && job.EndSecond < job.StartSecond)
        return "The end second " + std::to_string(job.EndSecond) + " lies before the start second " +
               std::to_string(job.StartSecond) + ".";
    if (job.Quality < 1 || job.Quality > 100)
        return "The quality " + std::to_string(job.Quality) + " is out of range: it must be 1 to 100.";
    if (!job.WholeVideo && !job.StartToEnd && job.Pieces < 1)
        return "The number of pieces must be at least 1, not " + std::to_string(job.Pieces) + ".";
    // The name becomes a folder and file names: it must stay one plain name inside the base folder.
    if (!IsPlainName(job.VideoName))
        return "\"" + job.VideoName + "\" cannot name the output folder.";
    if (!job.FolderName.empty() && !IsPlainName(job.FolderName))
        return "\"" + job.FolderName + "\" cannot name the output folder.";
    return {};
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
// codec's threads, as do pieces, which mostly decode. Once the job ends, every row and the
// library's choice again: the preview that follows reads whole frames. Taken at the next seek.
class TDecoderJobScope {
public:
    TDecoderJobScope(TDecoder& decoder, const TConvertRec& job) : FDecoder(decoder) {
        const TVideoInfo& video = decoder.Info();
        if (job.Width != video.FrameWidth || job.Height != video.FrameHeight)
            FDecoder.SetWantedRows(RowsRead(video.FrameHeight, job.Height));
        constexpr int64_t kOneThreadUpTo = 1280 * 720;
        if ((job.WholeVideo || job.StartToEnd) &&
            int64_t{video.FrameWidth} * video.FrameHeight <= kOneThreadUpTo)
            FDecoder.SetDecodeThreads(1);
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
    if (const std::string refusal = CheckJob(Job); !refusal.empty())
        throw Exception(refusal);
    {
        // Ends before the job's last event, in which the play manager rewinds the decoder.
        const TDecoderJobScope decoderSettings(FDecoder, Job);
        FDecoder.Rewind();
        for (TThumbnailWorker& worker : FWorkers) {
            worker.Pipeline().SetThumbSize(Job.Width, Job.Height);
            worker.Pipeline().SetOutput(Job.Format, Job.Quality);
        }
        FRate.Start(TRateWindow::TClock::now());
        FIndex = 0;
        FWritten = 0;
        FStopped = false;
        FLastPositionMs = -1;

        // The file's own rate: the play manager's field of that name may hold a measured playback rate.
        const double frameRate = FDecoder.Info().FrameRate;
        if (Job.WholeVideo) {
            FProgress.Total = TotalFrames(Duration, frameRate);
            RunWholeVideo(frameRate);
        } else if (Job.StartToEnd) {
            RunStartToEnd(frameRate);
        } else {
            RunPieces();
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
        throw Exception("No thumbnail was made: \"" + Job.VideoName +
                        "\" has no frame in the part asked for.");
    Notify(OnEnded, FProgress);
    Notify(OnDone, FProgress);
}

namespace {

// The decoder's frame timestamps are whole seconds, so a frame's position comes from its number in
// the stream and the file's frame rate.
int64_t FramePositionMs(int64_t startMs, int64_t frame, double frameRate) {
    if (!(frameRate > 0) || !std::isfinite(frameRate))
        return startMs;
    return startMs + std::llround(static_cast<double>(frame) * 1000.0 / frameRate);
}

} // namespace

void TConvertThread::RunWholeVideo(double frameRate) {
    // Total is only reported: the stream decides where the job ends.
    for (int64_t n = 0; !StopRequested() && TakeNext(FramePositionMs(0, n, frameRate)); ++n) {
    }
}

void TConvertThread::RunStartToEnd(double frameRate) {
    FProgress.Total = TotalFrames(Job.EndSecond - Job.StartSecond + 1, frameRate);
    FDecoder.Seek(static_cast<int32_t>(Job.StartSecond));
    const auto count = static_cast<int32_t>(FProgress.Total);
    for (int32_t n = 0; n < count; ++n) {
        if (StopRequested() || !TakeNext(FramePositionMs(Job.StartSecond * 1000, n, frameRate)))
            return;
    }
}

void TConvertThread::RunPieces() {
    FProgress.Total = PiecesInside(Duration, Job.Pieces);
    for (int32_t k = 0; k < FProgress.Total; ++k) {
        if (StopRequested())
            return;
        const int32_t second = PieceSecond(Duration, Job.Pieces, k);
        FDecoder.Seek(second);
        if (!TakeNext(int64_t{second} * 1000))
            return;
    }
}

int32_t TConvertThread::PieceSecond(int32_t duration, int32_t pieces, int32_t k) {
    const int32_t step = pieces > 0 ? duration / pieces : 0;
    return step != 0 ? step * k : k;
}

int32_t TConvertThread::PiecesInside(int32_t duration, int32_t pieces) {
    // With fewer seconds than pieces each piece takes the next second, and those from the video's
    // length on have no frame; a video shorter than a second still has its first.
    if (pieces < 1)
        return 0;
    return duration / pieces != 0 ? pieces : std::min(pieces, std::max(duration, 1));
}

std::string TConvertThread::ResultNote(const TConvertRec& job, const TConvertProgress& progress) {
    if (progress.Written < progress.Total)
        return "the video ends early";
    if (!job.WholeVideo && !job.StartToEnd && progress.Total < job.Pieces)
        return "only " + std::to_string(progress.Total) + " of " + std::to_string(job.Pieces) +
               " pieces fit in the video";
    return {};
}

bool TConvertThread::StopRequested() {
    FStopped = Terminated();
    return FStopped;
}

bool TConvertThread::TakeNext(int64_t positionMs) {
    // The frame goes into the buffer of the frame kWorkers back; the worker that took that one (the
    // one this frame goes to) must be done reading it. The others read on meanwhile.
    const std::size_t slot = static_cast<std::size_t>(FIndex) % kWorkers;
    FWorkers[slot].WaitFrameRead();
    std::vector<uint32_t>& pixels = FFrames[slot];
    if (!FDecoder.NextFrame(pixels.data()))
        return false;
    // A frame the decoder could not convert shows the picture before it.
    if (!FDecoder.Converted()) {
        const std::vector<uint32_t>& before = FFrames[(slot + kWorkers - 1) % kWorkers];
        std::copy(before.begin(), before.end(), pixels.begin());
    }
    SaveFrame(TDecoderFrame{pixels.data()}, positionMs);
    return true;
}

void TConvertThread::SaveFrame(const TDecoderFrame& frame, int64_t positionMs) {
    // A busy worker holds the thumbnail kWorkers frames back, the oldest one not yet written.
    const std::size_t slot = static_cast<std::size_t>(FIndex) % kWorkers;
    TThumbnailWorker& worker = FWorkers[slot];
    if (worker.Busy())
        WriteNext();
    FPaths[slot] = OutputPath(Job, FIndex, FProgress.Total, positionMs, positionMs == FLastPositionMs);
    FLastPositionMs = positionMs;
    // Once the first file has made the folder and removed what a killed run left in it, the workers
    // write their files ahead under temporary names, which WriteNext puts in place in order. The
    // folder is made for every file, so one removed during the job is made again.
    TThumbnailWorker::TAfterEncode writeAhead;
    if (FWritten > 0)
        writeAhead = [base = BaseFolder(Job), name = FolderNameOf(Job),
                      path = FPaths[slot]](TThumbnailPipeline& pipeline) {
            MakeThumbnailFolder(base, name);
            try {
                pipeline.SaveAhead(path);
            } catch (const EOSError& error) {
                // The folder went again since: WriteNext makes it and writes the file itself.
                if (error.ErrorCode != ENOENT)
                    throw;
            }
        };
    worker.Start(frame, std::move(writeAhead));
    ++FIndex;
}

void TConvertThread::WriteNext() {
    TThumbnailWorker& worker = FWorkers[static_cast<std::size_t>(FWritten) % kWorkers];
    const std::string& path = FPaths[static_cast<std::size_t>(FWritten) % kWorkers];
    try {
        worker.WaitDone();
    } catch (const EEncodeError& error) {
        throw EOSError(SaveFailure(path, error.what()).Error);
    }

    if (!worker.Pipeline().CommitAhead(path)) {
        MakeThumbnailFolder(BaseFolder(Job), FolderNameOf(Job));
        // What a killed run into this folder left half-written goes before the first new file.
        if (FWritten == 0)
            RemoveTemporaryFiles(OutputFolder(Job), [this](const std::string& name) {
                return IsThumbnailName(name, Job.VideoName, FormatName(Job.Format));
            });
        worker.Pipeline().Save(path);
    }

    FProgress.Current = FWritten;
    FProgress.Written = FWritten + 1;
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
