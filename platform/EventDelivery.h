#pragma once
// What a worker's queued events share with it: whether they may still reach their handlers, and how
// many wait for the GUI thread, so that the worker can hold back once too many do.
// Ownership and threading: shared (std::shared_ptr) by the worker and each queued event, so it
// outlives the worker; every member may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TEventDelivery {
public:
    bool Notifying() const { return FNotifying.load(); }
    // From now on no handler is called, and a worker waiting in WaitBelow goes on.
    void Stop();
    // One more event queued (+1), or one delivered or dropped (-1).
    void Queued(int64_t change);
    // Waits until fewer than limit events are queued, or notifications have stopped.
    void WaitBelow(int64_t limit);

private:
    std::atomic<bool> FNotifying{true};
    std::mutex FMutex;
    std::condition_variable FChanged;
    int64_t FQueued = 0;
};
