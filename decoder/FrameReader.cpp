#include "FrameReader.h"

#include "PictureLimits.h"
#include "platform/Exception.h"

#include <algorithm>
#include <system_error>

namespace {

// The frame of a seek or of an open is mostly the only one wanted (a thumbnail piece, the play
// manager's preview): a frame decoded ahead of it would be thrown away by the next seek, and with
// the caller's thumbnail work being short, that decoding would compete with it for the cores.
// Reading ahead pays from the second frame read in a row.
constexpr int kReadAheadFrom = 2;

} // namespace

TFrameReader::TFrameReader(const std::string& path, int32_t deinterlace, int32_t threads, bool quick)
    : FFile(std::make_unique<TVideoFile>(path, deinterlace, threads, quick)),
      FDecodeThreads(std::max(threads, 0)) {
    FInfo = FFile->FileInfo();
    FDurationUs = FFile->DurationUs();
    FPicture = FFile->Picture();
    const bool large = int64_t{FInfo.FrameWidth} * FInfo.FrameHeight > kLargePicturePixels;
    for (int slot = 0; slot < (large ? kLargeDecodedSlots : kDecodedSlots); ++slot) {
        FDecoded[slot].reset(av_frame_alloc());
        if (!FDecoded[slot])
            throw Exception("out of memory");
        FFreeSlots.push_back(slot);
    }
}

TFrameReader::~TFrameReader() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_one();
    // A frame in progress ends: decoding one frame is bounded, so this cannot hang.
    if (FWorker.joinable())
        FWorker.join();
}

TFrameReader::TDecoded TFrameReader::Produce(int slot) {
    TDecoded decoded;
    decoded.Slot = slot;
    try {
        if (!FFile->NextFrame(*FDecoded[slot]))
            return decoded;
        decoded.Timestamp = FFile->Timestamp();
        decoded.TimeUs = FFile->TimeUs();
        decoded.Ended = false;
    } catch (...) {
        FFile->End();
    }
    return decoded;
}

void TFrameReader::Work() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || (FAhead && !FEndQueued && !FFreeSlots.empty()); });
        if (FStop)
            return;
        const int slot = FFreeSlots.back();
        FFreeSlots.pop_back();
        FDecoding = true;
        lock.unlock();
        const TDecoded decoded = Produce(slot);
        lock.lock();
        FDecoding = false;
        if (decoded.Ended) {
            FEndQueued = true;
            FFreeSlots.push_back(slot);
        }
        FQueue.push_back(decoded);
        FReady.notify_one();
    }
}

void TFrameReader::StartReadAhead() {
    if (!FWorker.joinable()) {
        try {
            // A lambda, not a member pointer: std::thread's state over a closure type of this file
            // stays local, where one over a member pointer would be exported from decoder.so.
            FWorker = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            // No thread to be had: frames are then decoded on the caller's thread.
            return;
        }
    }
    {
        std::lock_guard lock(FMutex);
        FAhead = true;
    }
    FWake.notify_one();
}

void TFrameReader::StopReadAhead() {
    std::unique_lock lock(FMutex);
    FAhead = false;
    FReady.wait(lock, [this] { return !FDecoding; });
    for (const TDecoded& decoded : FQueue) {
        if (!decoded.Ended) {
            av_frame_unref(FDecoded[decoded.Slot].get());
            FFreeSlots.push_back(decoded.Slot);
        }
    }
    FQueue.clear();
    FEndQueued = false;
}

TFrameReader::TFrame TFrameReader::Next(uint32_t* pixels) {
    TDecoded decoded;
    bool ahead = false;
    int slot = 0;
    {
        std::unique_lock lock(FMutex);
        ahead = FAhead;
        if (ahead) {
            FReady.wait(lock, [this] { return !FQueue.empty(); });
            decoded = FQueue.front();
            // The end stays queued: every later call gives it again until a seek.
            if (!decoded.Ended)
                FQueue.pop_front();
        } else {
            // Nothing is decoded ahead, so every slot is free.
            slot = FFreeSlots.back();
            FFreeSlots.pop_back();
        }
    }
    if (!ahead) {
        // The worker is paused: the file is this thread's.
        decoded = Produce(slot);
        if (!decoded.Ended) {
            if (FReadsInARow < kReadAheadFrom)
                ++FReadsInARow;
            if (FReadsInARow >= kReadAheadFrom)
                StartReadAhead();
        }
    }
    if (decoded.Ended) {
        if (!ahead) {
            std::lock_guard lock(FMutex);
            FFreeSlots.push_back(slot);
        }
        return TFrame{};
    }
    // Converted here while the worker decodes the next frames.
    TFrame frame{
        .Ended = false, .Converted = false, .Timestamp = decoded.Timestamp, .TimeUs = decoded.TimeUs};
    try {
        frame.Converted = FFile->ConvertFrame(*FDecoded[decoded.Slot], pixels);
    } catch (...) {
        // Taken as a frame the scaler cannot take.
    }
    av_frame_unref(FDecoded[decoded.Slot].get());
    {
        std::lock_guard lock(FMutex);
        FFreeSlots.push_back(decoded.Slot);
    }
    FWake.notify_one();
    return frame;
}

void TFrameReader::Seek(int64_t microseconds, bool keyframe) {
    // The frames decoded ahead belong to the old position.
    StopReadAhead();
    FReadsInARow = 0;
    FFile->SetDecodeThreads(FDecodeThreads);
    FFile->Seek(microseconds, keyframe);
    // Frames are converted in Next: the size, and the rows of it, count from a seek that succeeded,
    // so that a caller knows what a failed one left.
    FFile->SetPictureSize(FPictureWidth, FPictureHeight);
    FFile->SetWantedRows(FWantedRows);
}

bool TFrameReader::SetDecodeThreads(int32_t threads) {
    if (threads < 0)
        return false;
    FDecodeThreads = threads;
    return true;
}

bool TFrameReader::SetPictureSize(int32_t width, int32_t height) {
    if (!(width == 0 && height == 0) && !PictureSizeAllowed(width, height))
        return false;
    FPictureWidth = width;
    FPictureHeight = height;
    return true;
}

bool TFrameReader::SetWantedRows(std::vector<uint8_t> rows) {
    if (!rows.empty() && rows.size() != static_cast<size_t>(FInfo.FrameHeight))
        return false;
    FWantedRows = std::move(rows);
    return true;
}
