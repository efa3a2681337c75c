#include "convert/ConvertThread.h"

#include "convert/SaveFile.h"
#include "platform/ApplicationFolder.h"
#include "platform/Exception.h"
#include "platform/Rounding.h"
#include "playback/DecoderLoader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

TConvertThread::TConvertThread(TDecoder& Decoder) : FDecoder(Decoder) {
    for (TThumbnailWorker& worker : FWorkers)
        worker.Pipeline().SetFrameSize(Decoder.FrameWidth, Decoder.FrameHeight);
}

TConvertThread::~TConvertThread() {
    StopNotifying();
    Terminate();
    WaitFor();
}

std::string TConvertThread::OutputFolder(const TConvertRec& job) {
    std::string base = job.SaveFolder.empty() ? ApplicationFolder() : job.SaveFolder;
    if (base.back() != '/')
        base += '/';
    return base + job.VideoName + '/';
}

std::string TConvertThread::OutputPath(const TConvertRec& job, int64_t index) {
    return OutputFolder(job) + job.VideoName + '_' + std::to_string(index) + ".jpg";
}

int64_t TConvertThread::TotalFrames(int64_t seconds, double frameRate) {
    return RoundHalfEven(static_cast<long double>(seconds) * frameRate);
}

std::string TConvertThread::CheckJob(const TConvertRec& job) {
    if (job.Width < 1 || job.Height < 1)
        return "The thumbnail size " + std::to_string(job.Width) + "x" + std::to_string(job.Height) +
               " is too small: width and height must be at least 1.";
    if (!job.WholeVideo && !job.StartToEnd && job.Pieces < 1)
        return "The number of pieces must be at least 1, not " + std::to_string(job.Pieces) + ".";
    // The name becomes a folder and file names: it must stay one plain name inside the base folder.
    if (job.VideoName.empty() || job.VideoName == "." || job.VideoName == ".." ||
        job.VideoName.find('/') != std::string::npos)
        return "\"" + job.VideoName + "\" cannot name the output folder.";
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

void TConvertThread::RunJob() {
    if (const std::string refusal = CheckJob(Job); !refusal.empty())
        throw Exception(refusal);
    FDecoder.Rewind();
    for (TThumbnailWorker& worker : FWorkers)
        worker.Pipeline().SetThumbSize(Job.Width, Job.Height);
    FRate.Start(TRateWindow::TClock::now());
    FIndex = 0;
    FWritten = 0;

    // The file's own rate: the play manager's field of that name may hold a measured playback rate.
    const double frameRate = FDecoder.FileInfo->FrameRate;
    if (Job.WholeVideo) {
        FProgress.Total = TotalFrames(Duration, frameRate);
        RunWholeVideo();
    } else if (Job.StartToEnd) {
        RunStartToEnd(frameRate);
    } else {
        RunPieces();
    }
    WritePending();
    Notify(OnEnded, FProgress);
    Notify(OnDone, FProgress);
}

void TConvertThread::RunWholeVideo() {
    // Total is only reported: the stream decides where the job ends.
    while (!Terminated() && TakeNext()) {
    }
    // A stopped job ends with the last file it reported, as if it had made nothing since.
    if (Terminated())
        DropPending();
}

void TConvertThread::RunStartToEnd(double frameRate) {
    FProgress.Total = TotalFrames(Job.EndSecond - Job.StartSecond + 1, frameRate);
    FDecoder.Seek(static_cast<int32_t>(Job.StartSecond));
    const auto count = static_cast<int32_t>(FProgress.Total);
    for (int32_t n = 0; n < count; ++n) {
        if (!TakeNext())
            return;
    }
}

void TConvertThread::RunPieces() {
    const int32_t step = Duration / Job.Pieces;
    FProgress.Total = Job.Pieces;
    for (int32_t k = 0; k < Job.Pieces; ++k) {
        FDecoder.Seek(step != 0 ? step * k : k);
        if (!TakeNext())
            return;
    }
}

bool TConvertThread::TakeNext() {
    const TDecoderFrame* frame = FDecoder.NextFrame();
    if (!frame)
        return false;
    SaveFrame(*frame);
    return true;
}

void TConvertThread::SaveFrame(const TDecoderFrame& frame) {
    // A busy worker holds the thumbnail two frames back, the oldest one not yet written.
    TThumbnailWorker& worker = FWorkers[static_cast<std::size_t>(FIndex % 2)];
    if (worker.Busy())
        WriteNext();
    worker.Start(frame);
    // The decoder's next frame may reuse this one's pixels.
    worker.WaitFrameRead();
    ++FIndex;
}

void TConvertThread::WriteNext() {
    TThumbnailWorker& worker = FWorkers[static_cast<std::size_t>(FWritten % 2)];
    const std::string path = OutputPath(Job, FWritten);
    try {
        worker.WaitDone();
    } catch (const EJpegError& error) {
        throw EOSError(SaveFailure(path, error.what()).Error);
    }

    // Tested for every file, so a folder removed during the job is made again.
    const std::string folder = OutputFolder(Job);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 && mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        const int error = errno;
        throw EOSError("Cannot create the folder " + folder + ": " + std::strerror(error), error);
    }
    worker.Pipeline().Save(path);

    FProgress.Current = FWritten;
    FProgress.Written = FWritten + 1;
    ++FWritten;
    const bool newRate = FRate.Count(TRateWindow::TClock::now());
    Notify(OnSaved, FProgress);
    if (newRate)
        Notify(OnRate, FProgress);
}

void TConvertThread::WritePending() {
    while (FWritten < FIndex)
        WriteNext();
}

void TConvertThread::DropPending() {
    for (TThumbnailWorker& worker : FWorkers) {
        try {
            worker.WaitDone();
        } catch (...) {
            // Its file will not be written, so neither will its error be reported.
        }
    }
    FWritten = FIndex;
}
