/*
 * Exercises TThread and TNotifyingThread against a Qt GUI thread. Workers started by Resume run
 * Execute on their own thread; Synchronize blocks the worker until its call has run on the GUI
 * thread, while Post queues a call without waiting. ThreadTest builds a QCoreApplication and then
 * installs the Qt main thread, with a Watchdog built first, so a wait or destructor that never
 * returns ends the process instead of hanging. The tests check which thread runs each call,
 * per-worker call order, exceptions, teardown with calls still queued, waits that could never end,
 * and Synchronize without any application.
 */
#include "platform/Exception.h"
#include "platform/NotifyingThread.h"
#include "platform/QtMainThread.h"
#include "platform/Thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Execute runs a body given by the test; the destructor waits as every real worker must.
class LambdaThread : public TThread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : FBody(std::move(body)) {}
    // Terminate asks the body to stop, and WaitFor ensures the thread has ended before FBody and
    // the test locals it captures by reference are destroyed. The body in
    // DestroyingWorkerThatKeepsSynchronizingEnds stops only once Terminated is set.
    ~LambdaThread() override {
        Terminate();
        WaitFor();
    }
    using TThread::Post;
    using TThread::Synchronize;

protected:
    // Runs on the worker thread, and only after Resume: WorkerNeverResumedDoesNotRun shows that a
    // thread never resumed does not run it.
    void Execute() override { FBody(*this); }

private:
    std::function<void(LambdaThread&)> FBody;
};

// WaitFor and destructors block without a limit; a hang must fail the test instead.
class Watchdog {
public:
    Watchdog()
        : FThread([this] {
              std::unique_lock lock(FMutex);
              // The predicate covers spurious wake-ups and a stop that comes before the wait
              // begins. _Exit ends the process at once, without unwinding the hung threads or
              // running exit handlers.
              if (!FStoppedChanged.wait_for(lock, 60s, [this] { return FStopped; })) {
                  std::fprintf(stderr, "Watchdog: the test did not finish within 60 s\n");
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(FMutex);
            // FStopped is set under the mutex before notifying, so the watchdog thread cannot test
            // the predicate and then miss the notification; join then waits for it to return.
            FStopped = true;
        }
        FStoppedChanged.notify_all();
        FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FStoppedChanged;
    bool FStopped = false;
    // FThread is declared last because members are built in declaration order: the mutex,
    // condition and flag the thread uses must exist before it starts.
    std::thread FThread;
};

// A busy wait that never runs the event loop, so nothing queued for the GUI thread is served
// meanwhile. It has no time limit of its own; the Watchdog covers hangs.
void SpinUntil(const std::function<bool()>& done) {
    while (!done())
        std::this_thread::yield();
}

class ThreadTest : public ::testing::Test {
protected:
    // The members, FApp included, are already built when this body runs, so the QCoreApplication
    // exists when InstallQtMainThread is called. FGui records this constructing thread as the GUI
    // thread.
    ThreadTest() { InstallQtMainThread(); }

    // Runs the GUI event loop until done() holds; false when the limit ran out first.
    bool RunLoopUntil(const std::function<bool()>& done) {
        // Returning early avoids entering a loop when the condition already holds.
        if (done())
            return true;
        QEventLoop loop;
        bool timedOut = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done())
                loop.quit();
        });
        // Polling every 2 ms is needed because done() reads worker state that emits no Qt signal.
        poll.start(2);
        // The 30 s limit comes before the Watchdog's 60 s, so a stuck loop fails the assertion
        // instead of killing the process. The loop as context object keeps the timer from firing
        // after the loop is gone.
        QTimer::singleShot(30s, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        loop.exec();
        return !timedOut;
    }

    // As the first member, the Watchdog is built first and destroyed last, so it also covers the
    // teardown of the application and of every other member.
    Watchdog FWatchdog;
    // QCoreApplication keeps argc by reference and argv, so both must outlive FApp; they are
    // declared before it.
    int FArgc = 1;
    char FName[16] = "platform_tests";
    char* FArgv[2] = {FName, nullptr};
    QCoreApplication FApp{FArgc, FArgv};
    const std::thread::id FGui = std::this_thread::get_id();
};

TEST_F(ThreadTest, SynchronizedCallRunsOnGuiThreadWhileWorkerWaits) {
    std::thread::id workerId, callId;
    int stepSeenByCall = -1;
    bool callDoneWhenWorkerContinued = false;
    // The call seeing step 1, and ran being true when the worker reads it, show that Synchronize
    // held the worker until the call had finished on the GUI thread.
    LambdaThread thread([&](LambdaThread& self) {
        workerId = std::this_thread::get_id();
        int step = 1;
        bool ran = false;
        self.Synchronize([&] {
            callId = std::this_thread::get_id();
            stepSeenByCall = step;
            ran = true;
        });
        step = 2;
        callDoneWhenWorkerContinued = ran;
    });
    thread.Resume();
    ASSERT_TRUE(RunLoopUntil([&] { return thread.Finished(); }));
    thread.WaitFor();

    EXPECT_NE(workerId, FGui);
    EXPECT_EQ(callId, FGui);
    EXPECT_EQ(stepSeenByCall, 1);
    EXPECT_TRUE(callDoneWhenWorkerContinued);
}

// For 1 and 3 workers, each worker makes 500 calls of one kind; only the order within each worker
// is checked, not how workers interleave. In Mixed, odd calls are posted and even ones
// synchronized, so posted call 1 must still arrive before synchronized call 2.
TEST_F(ThreadTest, ManyCallsArriveInOrderFromEachWorker) {
    constexpr int kCalls = 500;
    enum class Kind { Synchronized, Posted, Mixed };
    for (int workers : {1, 3})
        for (Kind kind : {Kind::Synchronized, Kind::Posted, Kind::Mixed}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, kind " << static_cast<int>(kind));
            // No lock is needed, because only the GUI thread, running the calls, ever touches this
            // vector.
            std::vector<std::pair<int, int>> received; // touched on the GUI thread only
            std::vector<std::unique_ptr<LambdaThread>> threads;
            for (int w = 0; w < workers; ++w)
                threads.push_back(std::make_unique<LambdaThread>([&, w, kind](LambdaThread& self) {
                    for (int i = 0; i < kCalls; ++i) {
                        const auto call = [&, w, i] { received.emplace_back(w, i); };
                        if (kind == Kind::Posted || (kind == Kind::Mixed && i % 2 == 1))
                            self.Post(call);
                        else
                            self.Synchronize(call);
                    }
                }));
            for (auto& thread : threads)
                thread->Resume();
            // Posted calls may still wait once their workers have ended: the loop runs until all came.
            const std::size_t expected = static_cast<size_t>(workers * kCalls);
            ASSERT_TRUE(RunLoopUntil([&] {
                for (auto& thread : threads)
                    if (!thread->Finished())
                        return false;
                return received.size() >= expected;
            }));
            // Destroying the workers waits for their threads to end before checking, and before
            // received and the captures of their bodies go out of scope.
            threads.clear();

            ASSERT_EQ(received.size(), expected);
            std::vector<int> next(workers, 0);
            // next[w] holds the index expected next from worker w: its calls must come as 0, 1, 2,
            // ... with no gaps or swaps.
            for (auto [w, i] : received)
                ASSERT_EQ(i, next[w]++) << "worker " << w;
        }
}

TEST_F(ThreadTest, WaitForOnGuiThreadServesPendingCallsWithoutEventLoop) {
    int calls = 0;
    std::vector<std::thread::id> callThreads;
    LambdaThread thread([&](LambdaThread& self) {
        for (int i = 0; i < 3; ++i)
            self.Synchronize([&] {
                ++calls;
                callThreads.push_back(std::this_thread::get_id());
            });
    });
    thread.Resume();
    // No event loop runs here, so the three calls can reach the GUI thread only through WaitFor
    // serving them.
    thread.WaitFor();

    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(callThreads, std::vector<std::thread::id>(3, FGui));
    // The wake-ups the worker posted arrive now and must not run anything again.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 3);
}

TEST_F(ThreadTest, PostedCallWaitsForTheGuiThreadButTheWorkerDoesNot) {
    std::vector<std::thread::id> callThreads;
    LambdaThread thread(
        [&](LambdaThread& self) { self.Post([&] { callThreads.push_back(std::this_thread::get_id()); }); });
    thread.Resume();
    // SpinUntil runs no events, so the worker can end while its posted call is still queued;
    // processEvents then runs the call on the GUI thread.
    SpinUntil([&] { return thread.Finished(); });
    EXPECT_TRUE(callThreads.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(callThreads, std::vector<std::thread::id>{FGui});
}

// A notifying worker destroyed with events still queued: none of them may reach its handlers.
TEST_F(ThreadTest, QueuedNotificationsOfADestroyedWorkerAreDropped) {
    class Notifier : public TNotifyingThread {
    public:
        std::function<void(int)> OnValue;
        ~Notifier() override {
            // StopNotifying runs before the base destructor, cutting off notifications while
            // Notifier's members, OnValue included, still exist.
            StopNotifying();
            Terminate();
            WaitFor();
        }

    protected:
        void Execute() override {
            for (int i = 0; i < 3; ++i)
                NotifyLater(OnValue, i);
        }
    };
    std::vector<int> values;
    auto notifier = std::make_unique<Notifier>();
    notifier->OnValue = [&](int value) { values.push_back(value); };
    notifier->Resume();
    // Once the worker has finished, all three NotifyLater events are queued; resetting the
    // notifier before processEvents must drop all of them, so values stays empty.
    SpinUntil([&] { return notifier->Finished(); });
    notifier.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(values.empty());
}

TEST_F(ThreadTest, WaitForOneWorkerServesCallsOfAnother) {
    // Atomic because the waiting worker reads it while the GUI thread writes it.
    std::atomic<bool> otherCalled{false};
    LambdaThread other([&](LambdaThread& self) { self.Synchronize([&] { otherCalled = true; }); });
    LambdaThread waiting([&](LambdaThread&) { SpinUntil([&] { return otherCalled.load(); }); });
    waiting.Resume();
    other.Resume();
    // The GUI thread is blocked here while waiting spins until other's call has run, so the test
    // ends only if this WaitFor serves other's Synchronize. Otherwise the Watchdog stops the
    // process.
    waiting.WaitFor();
    EXPECT_TRUE(otherCalled);
}

TEST_F(ThreadTest, DestroyingWorkerThatKeepsSynchronizingEnds) {
    // With loopFirst false, the worker is destroyed right after Resume, perhaps before any call;
    // with true, after at least 20 calls went through the loop. Either way the destructor must end
    // a worker that may be blocked in Synchronize.
    for (bool loopFirst : {false, true}) {
        SCOPED_TRACE(loopFirst);
        int calls = 0;
        auto thread = std::make_unique<LambdaThread>([&](LambdaThread& self) {
            while (!self.Terminated())
                self.Synchronize([&] { ++calls; });
        });
        thread->Resume();
        if (loopFirst) {
            ASSERT_TRUE(RunLoopUntil([&] { return calls >= 20; }));
        }
        thread.reset();
        // Nothing of the destroyed worker may run later.
        const int callsAtDestruction = calls;
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, callsAtDestruction);
    }
}

TEST_F(ThreadTest, WorkerNeverResumedDoesNotRun) {
    bool ran = false;
    {
        LambdaThread thread([&](LambdaThread&) { ran = true; });
        // WaitFor returns at once for a thread never resumed, and Finished stays false; the
        // destructor's Terminate and WaitFor do not start it either.
        thread.WaitFor();
        EXPECT_FALSE(thread.Finished());
    }
    EXPECT_FALSE(ran);
}

TEST_F(ThreadTest, BaseDestructorJoinsEndedThreadNobodyWaitedFor) {
    class NoWaitThread : public TThread {
    protected:
        void Execute() override {}
    };
    auto thread = std::make_unique<NoWaitThread>();
    thread->Resume();
    ASSERT_TRUE(RunLoopUntil([&] { return thread->Finished(); }));
    // No one called WaitFor on this ended thread; the test passes if destroying it through the
    // base destructor neither aborts nor hangs.
    thread.reset();
}

TEST_F(ThreadTest, ExceptionEscapingExecuteIsContained) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::function<bool(std::exception_ptr)> matches;
    };
    const Case cases[] = {
        {"Exception", [] { throw Exception("decoder gone"); },
         [](std::exception_ptr e) {
             // The exception is rethrown to test its type and message; catch (...) falls through
             // to false, so a wrong type fails the case instead of escaping.
             try {
                 std::rethrow_exception(e);
             } catch (const Exception& ex) {
                 return std::string(ex.what()) == "decoder gone";
             } catch (...) {
             }
             return false;
         }},
        {"not a std::exception", [] { throw 42; },
         [](std::exception_ptr e) {
             try {
                 std::rethrow_exception(e);
             } catch (int value) {
                 return value == 42;
             } catch (...) {
             }
             return false;
         }},
    };
    // Cases cover both a platform Exception and a thrown int, to show that an exception of any
    // type escaping Execute is stored for FatalException and the thread still counts as finished.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LambdaThread thread([&](LambdaThread&) { c.raise(); });
        thread.Resume();
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
        ASSERT_TRUE(thread.FatalException());
        EXPECT_TRUE(c.matches(thread.FatalException()));
    }
}

TEST_F(ThreadTest, ExceptionFromSynchronizedCallReachesWorker) {
    std::string caught;
    bool laterCallRan = false;
    LambdaThread thread([&](LambdaThread& self) {
        try {
            // The exception thrown on the GUI thread is rethrown in the worker by Synchronize.
            // Because the worker catches it, the later call still runs and FatalException stays
            // empty.
            self.Synchronize([] { throw Exception("refused on the GUI thread"); });
        } catch (const Exception& e) {
            caught = e.what();
        }
        self.Synchronize([&] { laterCallRan = true; });
    });
    thread.Resume();
    ASSERT_TRUE(RunLoopUntil([&] { return thread.Finished(); }));
    thread.WaitFor();

    EXPECT_EQ(caught, "refused on the GUI thread");
    EXPECT_TRUE(laterCallRan);
    EXPECT_FALSE(thread.FatalException());
}

TEST_F(ThreadTest, SynchronizeOnGuiThreadRunsAtOnce) {
    LambdaThread thread([](LambdaThread&) {});
    std::thread::id callId;
    // Called on the GUI thread, Synchronize runs the call at once on that thread without any
    // Resume, and an exception reaches the caller directly.
    thread.Synchronize([&] { callId = std::this_thread::get_id(); });
    EXPECT_EQ(callId, FGui);
    EXPECT_THROW(thread.Synchronize([] { throw Exception("direct"); }), Exception);
}

TEST_F(ThreadTest, TerminateIsSeenByWorker) {
    std::atomic<bool> started{false};
    LambdaThread thread([&](LambdaThread& self) {
        started = true;
        SpinUntil([&] { return self.Terminated(); });
    });
    EXPECT_FALSE(thread.Terminated());
    thread.Resume();
    ASSERT_TRUE(RunLoopUntil([&] { return started.load(); }));
    EXPECT_FALSE(thread.Finished());
    // The command line's wait between two looks at its stop signal.
    EXPECT_FALSE(thread.WaitFinished(std::chrono::milliseconds(10)));

    thread.Terminate();
    EXPECT_TRUE(thread.Terminated());
    EXPECT_TRUE(thread.WaitFinished(std::chrono::seconds(60)));
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
}

TEST_F(ThreadTest, WaitThatCouldNeverEndThrows) {
    struct Case {
        const char* name;
        std::function<void(LambdaThread&, bool&)> body;
    };
    const Case cases[] = {
        {"worker waits for itself",
         [](LambdaThread& self, bool& threw) {
             // A worker waiting for itself could never finish, so WaitFor must throw Exception
             // instead of blocking.
             try {
                 self.WaitFor();
             } catch (const Exception&) {
                 threw = true;
             }
         }},
        {"GUI thread waits inside the worker's own call",
         [](LambdaThread& self, bool& threw) {
             // The GUI thread waiting for a worker that is blocked in this very call could never
             // finish either. The exception is caught inside the call, so nothing reaches the
             // worker through Synchronize.
             self.Synchronize([&] {
                 try {
                     self.WaitFor();
                 } catch (const Exception&) {
                     threw = true;
                 }
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool threw = false;
        LambdaThread thread([&](LambdaThread& self) { c.body(self, threw); });
        thread.Resume();
        ASSERT_TRUE(RunLoopUntil([&] { return thread.Finished(); }));
        thread.WaitFor();
        EXPECT_TRUE(threw);
    }
}

TEST(ThreadWithoutApplication, SynchronizeRunsOnWorker) {
    // This test has no fixture, so it brings its own Watchdog.
    Watchdog watchdog;
    // The fixtures' applications are destroyed with them, so no QCoreApplication exists here.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    std::thread::id workerId, callId;
    LambdaThread thread([&](LambdaThread& self) {
        workerId = std::this_thread::get_id();
        self.Synchronize([&] { callId = std::this_thread::get_id(); });
    });
    thread.Resume();
    thread.WaitFor();
    // Without an application, Synchronize runs the call on the worker itself, not on the thread
    // that runs the test.
    EXPECT_EQ(callId, workerId);
    EXPECT_NE(callId, std::this_thread::get_id());
}

} // namespace
