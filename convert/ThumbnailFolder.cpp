#include "convert/ThumbnailFolder.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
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

bool IsThumbnailName(const std::string& fileName, const std::string& videoName,
                     const std::string& extension) {
    const std::string tail = '.' + extension;
    const std::size_t start = videoName.size() + 1;
    if (fileName.size() <= start + tail.size() || fileName.compare(0, videoName.size(), videoName) != 0 ||
        fileName[videoName.size()] != '_' ||
        fileName.compare(fileName.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string_view stem(fileName.data() + start, fileName.size() - start - tail.size());
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto allDigits = [&](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
    };
    if (allDigits(stem))
        return true;
    // A time name: hours (two digits or more), "-MM-SS.mmm", and an index when a millisecond repeats.
    const std::size_t dash = stem.find('-');
    if (dash == std::string_view::npos || dash < 2 || !allDigits(stem.substr(0, dash)))
        return false;
    const std::string_view rest = stem.substr(dash);
    static constexpr std::string_view Shape = "-00-00.000";
    if (rest.size() < Shape.size())
        return false;
    for (std::size_t i = 0; i < Shape.size(); ++i)
        if (Shape[i] == '0' ? !isDigit(rest[i]) : rest[i] != Shape[i])
            return false;
    const std::string_view index = rest.substr(Shape.size());
    return index.empty() || (index[0] == '_' && allDigits(index.substr(1)));
}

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

std::string FreeFolderName(const std::string& base, const std::string& name) {
    for (int n = 2;; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        struct stat info {};
        if (lstat(Joined(base, candidate).c_str(), &info) != 0)
            return candidate;
    }
}
