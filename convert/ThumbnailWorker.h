#pragma once
// One of the conversion's thumbnail workers: a thread of its own makes and encodes one frame's
// thumbnail at a time in its own pipeline, so that the workers and the decoder keep both cores busy.
// Owns its pipeline and thread (joined on destruction). Driven by one thread (the conversion's): it
// reads the frame only until WaitFrameRead returns, and its pipeline is the caller's again once
// WaitDone has returned and until the next Start.

#include "convert/ThumbnailPipeline.h"
#include "decoder/DecoderContract.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TThumbnailWorker {
public:
    TThumbnailWorker();
    ~TThumbnailWorker();
    TThumbnailWorker(const TThumbnailWorker&) = delete;
    TThumbnailWorker& operator=(const TThumbnailWorker&) = delete;

    // Only while no job is running.
    TThumbnailPipeline& Pipeline() { return FPipeline; }

    // What the worker does with the encoded picture before the job is done, such as writing it ahead.
    using TAfterEncode = std::function<void(TThumbnailPipeline&)>;

    // Takes the frame's thumbnail and encodes it, then runs after, if any; an exception from either
    // is the job's error. The previous job must have been waited for. The record is copied (the
    // decoder reuses it); its pixels are read until WaitFrameRead returns.
    void Start(const TDecoderFrame& frame, TAfterEncode after = {});
    // Returns once the frame's pixels are no longer read, so that the decoder may overwrite them.
    void WaitFrameRead();
    // Returns once the job is finished, rethrowing its error; does nothing when no job was started.
    // The thumbnail's encoded picture is then in Pipeline().
    void WaitDone();
    // A job was started and not yet waited for with WaitDone.
    bool Busy() const { return FBusy; }

private:
    enum class TStage { Idle, Reading, Encoding, Done };
    void Work();

    TThumbnailPipeline FPipeline;
    bool FBusy = false; // the caller's side only

    std::mutex FMutex;
    std::condition_variable FWake;     // the worker waits for a job or the stop
    std::condition_variable FProgress; // the caller waits for the frame to be read or the job done
    TStage FStage = TStage::Idle;
    TDecoderFrame FFrame{};
    TAfterEncode FAfter;
    std::exception_ptr FError;
    bool FStop = false;
    // Last: started once everything it uses exists.
    std::thread FThread;
};
