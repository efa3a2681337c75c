#pragma once
// A worker thread that is created suspended, started once by Resume, asked to stop by Terminate,
// and that hands calls to the GUI thread (the main thread installed through MainThread.h, Qt's
// application thread in the window) through Synchronize while it waits, or through Post without
// waiting.
//
// Ownership: the creator owns the object and destroys it on the GUI thread (or any thread other
// than the worker). A subclass must call Terminate and WaitFor in its own destructor, before its
// members die; ~TThread waits as well, but only as a safety net for threads that already ended.
// Threading: Resume, Terminate, WaitFor, Finished and the destructor may be called from any thread
// but the worker; Synchronize and Terminated are meant for the worker. WaitFor on the GUI thread
// keeps running pending synchronised calls, so it never deadlocks on a worker inside Synchronize.

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TThread {
public:
    TThread() = default;
    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute on a new thread; later calls do nothing.
    void Resume();
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    // True once Execute has returned (normally or by an exception).
    bool Finished() const { return FFinished.load(); }
    // Waits until Execute has returned; returns at once when the thread was never resumed.
    // Throws Exception when the wait could never end: called by the worker itself, or on the GUI
    // thread from inside this worker's own synchronised call.
    void WaitFor();
    // Waits at most `limit` for Execute to return and says whether it has, serving no synchronised
    // call meanwhile: for callers that poll something else between waits, of a worker that makes none.
    bool WaitFinished(std::chrono::milliseconds limit);
    // What escaped Execute, or null; read it after WaitFor.
    std::exception_ptr FatalException() const { return FFatal; }

    // Runs every synchronised call that is waiting for the GUI thread; does nothing on other threads.
    static void CheckSynchronize();

protected:
    virtual void Execute() = 0;

    // Runs method on the GUI thread while the calling thread waits; an exception thrown by method is
    // rethrown here. On the GUI thread it runs at once. Without an installed, present main thread
    // there is no GUI thread: method runs on the calling thread, serialised with every other such call.
    // Workers must have ended before the application object is destroyed.
    void Synchronize(const std::function<void()>& method);
    // Queues method for the GUI thread and returns at once. Posted and synchronised calls of every
    // worker run in the order they were made, and WaitFor serves both. The caller keeps method's
    // captures valid until it runs. On the GUI thread, or without one, it runs at once
    // as Synchronize's would.
    void Post(std::function<void()> method);

private:
    void Run();

    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::exception_ptr FFatal;
    bool FInSyncCall = false; // this worker's call is running on the GUI thread; hand-over mutex

    std::mutex FControl; // guards FStarted and FWorker
    bool FStarted = false;
    std::thread FWorker;
};
