/*
 * Manages the folder that thumbnails go to through descriptors rather than paths. TThumbnailFolder
 * opens a base folder once, creates or reuses the named subfolder in it, and holds that subfolder
 * open without following a link. CheckInPlace later confirms that the path still names that same
 * folder. The free functions list or delete a video's thumbnails through a descriptor opened
 * without following a link at its last part. ClaimFreeFolder creates the first free "name (n)"
 * folder.
 */
#include "convert/ThumbnailFolder.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TCloseFolder {
    void operator()(DIR* folder) const { closedir(folder); }
};

std::string Joined(const std::string& folder, const std::string& name) {
    // "out" and "a" give "out/a", "out/" gives "out/a", and an empty folder gives just "a".
    return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

[[noreturn]] void ThrowCannotCreate(const std::string& folder, int error) {
    throw EOSError("Cannot create the folder " + folder + ": " + std::strerror(error), error);
}

// The folder at path, its last part not followed when it is a link; none when it cannot be opened.
TFileDescriptor OpenNotFollowed(std::string path) {
    // A trailing slash would make the system follow a link at the last part after all.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // The path is split into parent and last part: "/a/b" opens "/a" then "b", "/b" opens "/" then
    // "b", and "b" opens "." then "b". Only the last part is opened with O_NOFOLLOW.
    const std::size_t slash = path.rfind('/');
    const std::string parentPath = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
    const TFileDescriptor parent(open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return {};
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return TFileDescriptor(
        openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::vector<std::string> ThumbnailsIn(int folder, const std::string& videoName,
                                      const std::string& extension) {
    std::vector<std::string> names;
    // The listing reads through a descriptor of its own, which closedir then owns.
    TFileDescriptor own(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::unique_ptr<DIR, TCloseFolder> listing(own ? fdopendir(own.Get()) : nullptr);
    if (!listing)
        return names;
    own.Release();
    while (const dirent* entry = readdir(listing.get())) {
        if (IsThumbnailName(entry->d_name, videoName, extension))
            names.emplace_back(entry->d_name);
    }
    // Sorted so that callers see the names in a stable order whatever order readdir gave.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TThumbnailFolder::TThumbnailFolder(const std::string& base, std::string name)
    : FBase(base), FName(std::move(name)), FPath(Joined(base, FName)) {}

void TThumbnailFolder::Open() {
    // Relative to the base folder opened once, so that the name is judged there and only there.
    if (!FBaseFolder) {
        // The base descriptor is kept after the first success, so a later Open reuses it.
        FBaseFolder = TFileDescriptor(open(FBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!FBaseFolder)
            ThrowCannotCreate(FPath, errno);
    }
    const int base = FBaseFolder.Get();
    // An existing entry (EEXIST) is accepted and reused. Whether it really is a folder is settled
    // by the open below.
    if (mkdirat(base, FName.c_str(), 0777) != 0 && errno != EEXIST)
        ThrowCannotCreate(FPath, errno);
    TFileDescriptor folder(openat(base, FName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) {
        FFolder = std::make_shared<const TFileDescriptor>(std::move(folder));
        return;
    }
    // errno is saved before fstatat, which may overwrite it.
    const int error = errno;
    struct stat info {};
    // Either ELOOP from O_NOFOLLOW or a no-follow stat that shows a link gets its own message. Any
    // other failure is reported as a failed create.
    if (error == ELOOP ||
        (fstatat(base, FName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)))
        throw EOSError("The folder " + FPath +
                           " is a symbolic link: thumbnails are not written through it. Remove or rename it.",
                       ELOOP);
    ThrowCannotCreate(FPath, error);
}

void TThumbnailFolder::CheckInPlace() const {
    struct stat held {};
    struct stat named {};
    // Needs a successful Open, since FFolder is dereferenced. A stat failure on either side counts
    // as replaced, as does a different device or inode.
    if (fstat(FFolder->Get(), &held) == 0 &&
        fstatat(AT_FDCWD, FPath.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        return;
    throw Exception(
        "The folder " + FPath +
        " was moved or replaced during the run: its thumbnails are in the folder that stood there, "
        "not in what stands there now.");
}

std::vector<std::string> FindThumbnails(const std::string& folder, const std::string& videoName,
                                        const std::string& extension) {
    const TFileDescriptor opened = OpenNotFollowed(folder);
    // A folder that cannot be opened, or whose last part is a link, yields an empty list.
    return opened ? ThumbnailsIn(opened.Get(), videoName, extension) : std::vector<std::string>{};
}

void RemoveThumbnails(const std::string& folder, const std::string& videoName, const std::string& extension) {
    const TFileDescriptor opened = OpenNotFollowed(folder);
    if (!opened)
        return;
    for (const std::string& name : ThumbnailsIn(opened.Get(), videoName, extension)) {
        // A name gone since the listing (ENOENT) is skipped. The first other failure throws, and
        // the names removed before it stay removed.
        if (unlinkat(opened.Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
            const int error = errno;
            throw EOSError("Cannot remove the earlier thumbnail " + Joined(folder, name) + ": " +
                               std::strerror(error),
                           error);
        }
    }
}

std::string ClaimFreeFolder(const std::string& base, const std::string& name) {
    const TFileDescriptor baseFd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The message names "name (2)", the first candidate, since none has been tried yet.
    if (!baseFd)
        ThrowCannotCreate(Joined(base, name + " (2)"), errno);
    // Made, not merely looked for: of two runs that want a folder apart at once, each gets its own.
    for (int n = 2;; ++n) {
        std::string candidate = name + " (" + std::to_string(n) + ")";
        // Numbers start at 2 and climb past each taken name. The name is returned relative to
        // base, not as a whole path.
        if (mkdirat(baseFd.Get(), candidate.c_str(), 0777) == 0)
            return candidate;
        if (errno != EEXIST)
            ThrowCannotCreate(Joined(base, candidate), errno);
    }
}
