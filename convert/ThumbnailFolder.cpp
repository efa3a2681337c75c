#include "convert/ThumbnailFolder.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TCloseFolder {
    void operator()(DIR* folder) const { closedir(folder); }
};

struct TFileDescriptor {
    explicit TFileDescriptor(int fd) : Fd(fd) {}
    ~TFileDescriptor() {
        if (Fd >= 0)
            close(Fd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Fd;
};

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

[[noreturn]] void ThrowCannotCreate(const std::string& folder, int error) {
    throw EOSError("Cannot create the folder " + folder + ": " + std::strerror(error), error);
}

} // namespace

void MakeThumbnailFolder(const std::string& base, const std::string& name) {
    const std::string folder = Joined(base, name);
    // Relative to the base folder opened once, so that the name is judged there and only there.
    const TFileDescriptor baseFd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (baseFd.Fd < 0)
        ThrowCannotCreate(folder, errno);
    if (mkdirat(baseFd.Fd, name.c_str(), 0777) != 0 && errno != EEXIST)
        ThrowCannotCreate(folder, errno);
    const TFileDescriptor folderFd(
        openat(baseFd.Fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folderFd.Fd >= 0)
        return;
    const int error = errno;
    struct stat info {};
    if (error == ELOOP ||
        (fstatat(baseFd.Fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)))
        throw EOSError("The folder " + folder +
                           " is a symbolic link: thumbnails are not written through it. Remove or rename it.",
                       ELOOP);
    ThrowCannotCreate(folder, error);
}

std::vector<std::string> FindThumbnails(const std::string& folder, const std::string& videoName,
                                        const std::string& extension) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, TCloseFolder> listing(opendir(folder.c_str()));
    if (!listing)
        return names;
    while (const dirent* entry = readdir(listing.get())) {
        if (IsThumbnailName(entry->d_name, videoName, extension))
            names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveThumbnails(const std::string& folder, const std::string& videoName, const std::string& extension) {
    for (const std::string& name : FindThumbnails(folder, videoName, extension)) {
        const std::string path = Joined(folder, name);
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            throw EOSError("Cannot remove the earlier thumbnail " + path + ": " + std::strerror(error),
                           error);
        }
    }
}

std::string ClaimFreeFolder(const std::string& base, const std::string& name) {
    const TFileDescriptor baseFd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (baseFd.Fd < 0)
        ThrowCannotCreate(Joined(base, name + " (2)"), errno);
    // Made, not merely looked for: of two runs that want a folder apart at once, each gets its own.
    for (int n = 2;; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        if (mkdirat(baseFd.Fd, candidate.c_str(), 0777) == 0)
            return candidate;
        if (errno != EEXIST)
            ThrowCannotCreate(Joined(base, candidate), errno);
    }
}
