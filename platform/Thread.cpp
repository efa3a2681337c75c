#include "platform/Thread.h"

#include "platform/Exception.h"
#include "platform/MainThread.h"
#include <condition_variable>
#include <deque>

namespace {

struct SyncCall {
    const std::function<void()>* method;
    TThread* owner;
    std::exception_ptr error;
    bool done = false;
};

// A synchronised call, whose worker waits, or a posted one, which the queue owns.
struct PendingCall {
    SyncCall* waiting = nullptr;
    std::function<void()> posted;
};

// One hand-over for the whole process, like the GUI thread it serves: waiting for one worker on
// the GUI thread also serves the calls of every other worker, so two workers cannot block each
// other through it. The condition variable signals new calls, answered calls and ended threads.
struct SyncState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PendingCall> pending;
};

SyncState& Sync() {
    static SyncState state;
    return state;
}

// The installed main thread while it is present, else null: calls then run where they are made.
const TMainThread* GuiThread() {
    const TMainThread* main = InstalledMainThread();
    return main != nullptr && main->Present() ? main : nullptr;
}

bool OnGuiThread() {
    const TMainThread* main = GuiThread();
    return main != nullptr && main->IsCurrent();
}

} // namespace

TThread::~TThread() {
    Terminate();
    WaitFor();
}

void TThread::Resume() {
    std::lock_guard lock(FControl);
    if (FStarted)
        return;
    FWorker = std::thread([this] { Run(); });
    FStarted = true;
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        FFatal = std::current_exception();
    }
    SyncState& sync = Sync();
    {
        std::lock_guard lock(sync.mutex);
        FFinished.store(true);
    }
    sync.changed.notify_all();
}

void TThread::WaitFor() {
    {
        std::lock_guard lock(FControl);
        if (!FStarted)
            return;
        if (FWorker.get_id() == std::this_thread::get_id())
            throw Exception("A thread cannot wait for itself");
    }

    SyncState& sync = Sync();
    std::unique_lock lock(sync.mutex);
    if (OnGuiThread()) {
        // Only the GUI thread runs synchronised calls, so a running one is further up this stack.
        if (FInSyncCall)
            throw Exception("A thread cannot be waited for inside its own synchronised call");
        while (!FFinished.load()) {
            if (!sync.pending.empty()) {
                lock.unlock();
                CheckSynchronize();
                lock.lock();
                continue;
            }
            sync.changed.wait(lock);
        }
    } else {
        sync.changed.wait(lock, [this] { return FFinished.load(); });
    }
    lock.unlock();

    std::lock_guard control(FControl);
    if (FWorker.joinable())
        FWorker.join();
}

bool TThread::WaitFinished(std::chrono::milliseconds limit) {
    SyncState& sync = Sync();
    std::unique_lock lock(sync.mutex);
    return sync.changed.wait_for(lock, limit, [this] { return FFinished.load(); });
}

void TThread::CheckSynchronize() {
    if (!OnGuiThread())
        return;
    SyncState& sync = Sync();
    std::unique_lock lock(sync.mutex);
    while (!sync.pending.empty()) {
        PendingCall next = std::move(sync.pending.front());
        sync.pending.pop_front();
        if (!next.waiting) {
            // Nobody waits for a posted call: what it throws goes to the event loop, as a slot's would.
            lock.unlock();
            next.posted();
            lock.lock();
            continue;
        }
        SyncCall* call = next.waiting;
        call->owner->FInSyncCall = true;
        lock.unlock();

        std::exception_ptr error;
        try {
            (*call->method)();
        } catch (...) {
            error = std::current_exception();
        }

        lock.lock();
        // Once done is set the worker may return and the call record is gone.
        call->error = error;
        call->owner->FInSyncCall = false;
        call->done = true;
        sync.changed.notify_all();
    }
}

void TThread::Synchronize(const std::function<void()>& method) {
    const TMainThread* main = GuiThread();
    if (main == nullptr) {
        static std::recursive_mutex withoutLoop;
        std::lock_guard lock(withoutLoop);
        method();
        return;
    }
    if (main->IsCurrent()) {
        method();
        return;
    }

    SyncState& sync = Sync();
    SyncCall call{&method, this, {}, false};
    {
        std::lock_guard lock(sync.mutex);
        sync.pending.push_back({&call, {}});
        // Posted under the lock, which the wake-up takes first thing on the GUI thread: that orders
        // the event's creation before its deletion also for race checkers, which do not see the
        // loop's own queue lock.
        main->Wake(&CheckSynchronize);
    }
    // Wakes a GUI thread blocked in WaitFor; one running its event loop gets the posted event.
    sync.changed.notify_all();

    std::unique_lock lock(sync.mutex);
    sync.changed.wait(lock, [&call] { return call.done; });
    lock.unlock();
    if (call.error)
        std::rethrow_exception(call.error);
}

void TThread::Post(std::function<void()> method) {
    const TMainThread* main = GuiThread();
    if (main == nullptr || main->IsCurrent()) {
        Synchronize(method);
        return;
    }
    SyncState& sync = Sync();
    {
        std::lock_guard lock(sync.mutex);
        sync.pending.push_back({nullptr, std::move(method)});
        main->Wake(&CheckSynchronize);
    }
    sync.changed.notify_all();
}
