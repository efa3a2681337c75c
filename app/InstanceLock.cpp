/*
 * Finds a per-user folder for a lock file and holds an exclusive, non-blocking flock on a file in
 * it. RuntimeFolder and the constructor both rely on OpenPrivateFolder, which accepts only an
 * absolute, non-symlink directory that the calling user owns and that has no group or other write
 * bit. The constructor then creates the file with openat on that same descriptor, so the file
 * lands in the folder that passed the checks. Release, which the destructor also calls, unlocks
 * and closes the file.
 */
#include "app/InstanceLock.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the folder itself so that what is checked is what the lock file is made in.
int OpenPrivateFolder(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return -1;
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return -1;
    struct stat info {};
    // The checks read the open descriptor, not the path. Example: a folder of this user with mode
    // 0755 passes, while 0775 or 0757 fails on the write bits.
    if (fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(folder);
        return -1;
    }
    return folder;
}

} // namespace

bool TInstanceLock::IsPrivateFolder(const std::string& path) {
    const int folder = OpenPrivateFolder(path);
    if (folder < 0)
        return false;
    close(folder);
    return true;
}

std::string TInstanceLock::RuntimeFolder(std::string* why) {
    // /tmp, not TMPDIR: every copy of the program must find the same file.
    return ChooseRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), "/tmp/quorvane-" + std::to_string(getuid()),
                               why);
}

std::string TInstanceLock::ChooseRuntimeFolder(const char* runtimeFolder, const std::string& fallback,
                                               std::string* why) {
    if (runtimeFolder != nullptr && IsPrivateFolder(runtimeFolder))
        return runtimeFolder;
    // EEXIST lets the folder left by an earlier run be reused; the check that follows still
    // rejects it if another user made it or others can write to it.
    if ((mkdir(fallback.c_str(), 0700) == 0 || errno == EEXIST) && IsPrivateFolder(fallback))
        return fallback;
    if (why)
        *why = "neither XDG_RUNTIME_DIR nor " + fallback +
               " is a folder of this user's that others cannot write (another user may own " + fallback + ")";
    return {};
}

TInstanceLock::TInstanceLock(const std::string& name, const std::string& folder) {
    const int dir = OpenPrivateFolder(folder);
    if (dir < 0)
        return;
    FFile = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(dir);
    if (FFile < 0)
        return;
    if (flock(FFile, LOCK_EX | LOCK_NB) == 0)
        return;
    // Only EWOULDBLOCK counts as another copy; any other flock error leaves both Held and
    // AnotherCopyRuns false.
    FAnotherCopy = errno == EWOULDBLOCK;
    close(FFile);
    FFile = -1;
}

TInstanceLock::~TInstanceLock() {
    Release();
}

void TInstanceLock::Release() {
    if (FFile < 0)
        return;
    flock(FFile, LOCK_UN);
    close(FFile);
    FFile = -1;
}
