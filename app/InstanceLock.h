#pragma once
// TInstanceLock: one copy of the program per user session. The lock is an exclusive flock on a
// file named after the lock in the user's runtime folder; the kernel drops it when the process
// ends, however it ends.
// Ownership: owns the open lock file until Release or destruction. Threading: any one thread.

#include <string>

class TInstanceLock {
public:
    // Takes the lock in folder (RuntimeFolder() by default). Any failure other than "held by
    // another process" leaves the program running as the first copy, without a lock.
    explicit TInstanceLock(const std::string& name, const std::string& folder = RuntimeFolder(nullptr));
    ~TInstanceLock();

    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Another process (or another open of the same file) holds the lock.
    bool AnotherCopyRuns() const { return FAnotherCopy; }
    bool Held() const { return FFile >= 0; }
    // Gives the lock back; later calls do nothing.
    void Release();

    // XDG_RUNTIME_DIR when it is a folder only this user can enter, else /tmp/quorvane-<uid> made
    // with mode 0700 and checked to be this user's own real folder; empty when neither is safe, and
    // then `why` (when given) says so in a sentence.
    static std::string RuntimeFolder(std::string* why = nullptr);
    // The rule, for a runtime folder (null when unset) and the fallback.
    static std::string ChooseRuntimeFolder(const char* runtimeFolder, const std::string& fallback,
                                           std::string* why);
    // Whether path is a real folder (no symlink) owned by this user that nobody else can write.
    static bool IsPrivateFolder(const std::string& path);

private:
    int FFile = -1;
    bool FAnotherCopy = false;
};
