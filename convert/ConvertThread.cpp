#include "convert/ConvertThread.h"

#include "platform/ApplicationFolder.h"
#include "platform/Exception.h"
#include "platform/Rounding.h"
#include "playback/DecoderLoader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

TConvertThread::TConvertThread(TDecoder& decoder) : FDecoder(decoder) {
    FPipeline.SetFrameSize(decoder.FrameWidth, decoder.FrameHeight);
}

TConvertThread::~TConvertThread() {
    FStatusAssigned = false;
    Terminate();
    WaitFor();
}

void TConvertThread::SetOnStatus(TStatusEvent handler) {
    FOnStatus = std::move(handler);
    FStatusAssigned = static_cast<bool>(FOnStatus);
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
    } catch (const std::exception& error) {
        FErrorMessage = error.what();
        Deliver(evConvertError | evConvertFinished);
    } catch (...) {
        FErrorMessage = "The thumbnail job failed for an unknown reason.";
        Deliver(evConvertError | evConvertFinished);
    }
}

void TConvertThread::RunJob() {
    if (const std::string refusal = CheckJob(Job); !refusal.empty())
        throw Exception(refusal);
    FDecoder.Rewind();
    FPipeline.SetThumbSize(Job.Width, Job.Height);
    FWindowStart = TClock::now();
    FWindowCount = 0;
    FIndex = 0;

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
    Deliver(evConvertFinished | evConvertEnded);
    Deliver(evConvertDone);
}

void TConvertThread::RunWholeVideo() {
    // Total is only reported: the stream decides where the job ends.
    while (!Terminated() && TakeNext()) {
    }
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
    if (!frame) {
        Deliver(evConvertFinished | evConvertEnded);
        return false;
    }
    SaveFrame(*frame);
    return true;
}

void TConvertThread::SaveFrame(const TDecoderFrame& frame) {
    FPipeline.TakeFrame(frame);

    // Tested for every frame, so a folder removed during the job is made again.
    const std::string folder = OutputFolder(Job);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 && mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        const int error = errno;
        throw EOSError("Cannot create the folder " + folder + ": " + std::strerror(error), error);
    }
    FPipeline.SaveJpeg(OutputPath(Job, FIndex));

    uint16_t status = evSaved;
    ++FWindowCount;
    FProgress.Current = FIndex;
    FProgress.Written = FIndex + 1;
    const TClock::time_point now = TClock::now();
    const double elapsed = std::chrono::duration<double>(now - FWindowStart).count();
    if (elapsed >= 1.0) {
        FRate = static_cast<double>(FWindowCount) / elapsed;
        FWindowCount = 0;
        FWindowStart = now;
        status |= evConvertRate;
    }
    Deliver(status);
    ++FIndex;
}

void TConvertThread::Deliver(uint16_t status) {
    FStatus = status;
    if (!FStatusAssigned)
        return;
    Synchronize([this] {
        if (FStatusAssigned && FOnStatus)
            FOnStatus(FStatus, &FProgress);
    });
}
