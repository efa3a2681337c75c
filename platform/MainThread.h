#pragma once
// The main thread as TThread sees it: the thread whose event loop runs the calls that workers hand
// over. This layer knows no GUI library, so the one that makes the application object installs its
// loop here (QtMainThread.h) before any worker starts; until then, and whenever Present says no, a
// handed-over call runs on the calling thread. The installed record must outlive every worker.

struct TMainThread {
    // Whether a main thread serves handed-over calls now (its application object exists).
    bool (*Present)();
    // Whether the calling thread is that main thread.
    bool (*IsCurrent)();
    // Makes the main thread's loop run `call` soon, without waiting for it; any thread.
    void (*Wake)(void (*call)());
};

// Any thread, though meant for start-up; null goes back to running every call in place.
void InstallMainThread(const TMainThread* mainThread);
// The installed record, or null.
const TMainThread* InstalledMainThread();
