#include "FrameReader.h"

#include "platform/Exception.h"

#include <system_error>

namespace {

// The frame of a seek or of an open is mostly the only one wanted (a thumbnail piece, the play
// manager's preview): a frame decoded ahead of it would be thrown away by the next seek, and with
// the caller's thumbnail work being short, that decoding would compete with it for the cores.
// Reading ahead pays from the second frame read in a row.
constexpr int kReadAheadFrom = 2;

} // namespace

TFrameReader::TFrameReader(const std::string& path) : FFile(std::make_unique<TVideoFile>(path)) {
    FInfo = FFile->FileInfo();
    const size_t words = static_cast<size_t>(FInfo.FrameWidth) * static_cast<size_t>(FInfo.FrameHeight);
    FBuffers[0].assign(words, 0);
    FBuffers[1].assign(words, 0);
    for (TFramePtr& frame : FDecoded) {
        frame.reset(av_frame_alloc());
        if (!frame)
            throw Exception("out of memory");
    }
}

TFrameReader::~TFrameReader() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_one();
    // A job in progress ends with its frame: decoding one frame is bounded, so this cannot hang.
    if (FWorker.joinable())
        FWorker.join();
}

TFrameReader::TResult TFrameReader::Produce(int slot) {
    TResult result;
    try {
        if (!FFile->NextFrame(*FDecoded[slot]))
            return result;
        result.Timestamp = FFile->Timestamp();
        result.Ended = false;
    } catch (...) {
        FFile->End();
    }
    return result;
}

void TFrameReader::Work() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || FJob == TJob::Requested; });
        if (FStop)
            return;
        FJob = TJob::Running;
        lock.unlock();
        TResult result = Produce(FAheadSlot);
        lock.lock();
        FResult = result;
        FJob = TJob::Done;
        FDone.notify_one();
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
        FJob = TJob::Requested;
    }
    FAheadStarted = true;
    FWake.notify_one();
}

void TFrameReader::Reclaim(TResult* result) {
    if (!FAheadStarted)
        return;
    FAheadStarted = false;
    std::unique_lock lock(FMutex);
    if (FJob == TJob::Requested && !result) {
        FJob = TJob::Idle;
        return;
    }
    FDone.wait(lock, [this] { return FJob == TJob::Done; });
    FJob = TJob::Idle;
    if (result)
        *result = FResult;
}

TFrameReader::TFrame TFrameReader::Next() {
    TResult result;
    const int slot = FAheadSlot;
    if (FAheadStarted)
        Reclaim(&result);
    else
        result = Produce(slot);
    if (result.Ended)
        return TFrame{};
    FAheadSlot = 1 - slot;
    if (FReadsInARow < kReadAheadFrom)
        ++FReadsInARow;
    if (FReadsInARow >= kReadAheadFrom)
        StartReadAhead();
    // Converted here while the worker decodes the next frame. A frame the scaler cannot take
    // leaves the picture handed out last in its place, as it always has.
    const int free = 1 - FShown;
    bool converted = false;
    try {
        converted = FFile->ConvertFrame(*FDecoded[slot], FBuffers[free].data());
    } catch (...) {
        // Taken as a frame the scaler cannot take.
    }
    av_frame_unref(FDecoded[slot].get());
    if (converted)
        FShown = free;
    return TFrame{FBuffers[FShown].data(), result.Timestamp};
}

void TFrameReader::Seek(int32_t second) {
    // The frame decoded ahead belongs to the old position.
    Reclaim(nullptr);
    FReadsInARow = 0;
    FFile->SetWantedRows(FWantedRows);
    FFile->Seek(second);
}

bool TFrameReader::SetWantedRows(std::vector<uint8_t> rows) {
    if (!rows.empty() && rows.size() != static_cast<size_t>(FInfo.FrameHeight))
        return false;
    FWantedRows = std::move(rows);
    return true;
}
