/*
 * Runs one thumbnail job at a time on a thread of its own. Start hands over a frame, and the
 * thread takes and encodes it in its pipeline. The stage, guarded by FMutex, moves from Reading
 * through Encoding to Done, so the caller can wait first for the frame's pixels to be released and
 * then for the result. FWake wakes the thread and FProgress wakes the caller.
 */
#include "convert/ThumbnailWorker.h"

#include <utility>

TThumbnailWorker::TThumbnailWorker() : FThread([this] { Work(); }) {}

TThumbnailWorker::~TThumbnailWorker() {
    {
        std::lock_guard lock(FMutex);
        // FStop is set under the lock so that Work's wait predicate cannot miss it between its
        // check and its sleep.
        FStop = true;
    }
    FWake.notify_one();
    FThread.join();
}

void TThumbnailWorker::Start(const TDecoderFrame& frame, TAfterEncode after) {
    {
        std::lock_guard lock(FMutex);
        FFrame = frame;
        FAfter = std::move(after);
        FError = nullptr;
        FStage = TStage::Reading;
    }
    // FBusy is only touched by the calling thread, so it needs no lock.
    FBusy = true;
    FWake.notify_one();
}

void TThumbnailWorker::WaitFrameRead() {
    std::unique_lock lock(FMutex);
    FProgress.wait(lock, [this] { return FStage != TStage::Reading; });
}

void TThumbnailWorker::WaitDone() {
    if (!FBusy)
        return;
    std::unique_lock lock(FMutex);
    FProgress.wait(lock, [this] { return FStage == TStage::Done; });
    FStage = TStage::Idle;
    FBusy = false;
    if (FError)
        std::rethrow_exception(std::exchange(FError, nullptr));
}

void TThumbnailWorker::Work() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || FStage == TStage::Reading; });
        if (FStop)
            return;
        // The record is copied and the callback moved out under the lock, so the caller may reuse
        // them at once.
        const TDecoderFrame frame = FFrame;
        const TAfterEncode after = std::move(FAfter);
        FAfter = nullptr;
        lock.unlock();
        std::exception_ptr error;
        try {
            FPipeline.TakeFrame(frame);
        } catch (...) {
            error = std::current_exception();
        }
        // A thumbnail at the frame's own size is the frame: it is read until it is encoded.
        if (error || !FPipeline.ReadsFrameInEncode()) {
            // Once the thumbnail was resampled, or TakeFrame failed, the frame is no longer read,
            // so the caller is released now. Otherwise the stage stays Reading until Done, because
            // Encode reads the frame itself.
            lock.lock();
            FStage = TStage::Encoding;
            lock.unlock();
            FProgress.notify_one();
        }
        if (!error) {
            try {
                FPipeline.Encode();
                if (after)
                    after(FPipeline);
            } catch (...) {
                error = std::current_exception();
            }
        }
        lock.lock();
        FError = error;
        // Done also satisfies a WaitFrameRead that is still waiting when the frame itself was the
        // thumbnail.
        FStage = TStage::Done;
        FProgress.notify_one();
    }
}
