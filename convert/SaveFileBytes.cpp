/*
 * Saves a byte buffer so that the final name only ever shows a complete file. WriteTemporary
 * creates an exclusive temporary name beside the target, never opened through a link, then writes
 * it and closes it. CommitTemporary then renames it over the target, and each step removes the
 * temporary when it fails. SaveFileBytes runs both steps from the working folder with the whole
 * path, while the At variants run them in an open folder using only the path's last part.
 * TemporaryFileTarget reverses the naming so that RemoveTemporaryFilesAt can clear leftovers whose
 * target the caller's predicate accepts.
 */
#include "convert/SaveFileBytes.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t RandomPartLength = 6;
constexpr const char* TemporarySuffix = ".tmp";
// The most of the final name a temporary name holds: "." + it + "." + random part + suffix fit the
// file system's limit.
constexpr std::size_t MaxTargetLength = MaxFileNameLength - 2 - RandomPartLength - 4;

TSaveResult Failure(const std::string& path, int error) {
    return SaveFailure(path, std::strerror(error), error);
}

// Draws six characters uniformly from 62 letters and digits. The generator is seeded once per
// thread, so threads share no generator state.
std::string RandomPart() {
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    // sizeof counts the terminating null, so the last valid index is sizeof - 2, here 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string part(RandomPartLength, ' ');
    for (char& c : part)
        c = Letters[pick(generator)];
    return part;
}

// Loops because write may take fewer bytes than asked. A short write advances data and sends the
// rest, and an interrupted call (EINTR) retries unchanged. Any other error returns false with
// errno still set for the caller.
bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

struct TCloseFolder {
    void operator()(DIR* folder) const { closedir(folder); }
};

// relative: the file as seen from folder: a plain name, or a path when folder is AT_FDCWD. The
// temporary file goes beside it and is returned the same way.
TSaveResult WriteTemporary(int folder, const std::string& relative, const std::string& path,
                           const unsigned char* data, std::size_t size, std::string& temporary) {
    // Cleared first, so after any failure temporary is empty and the caller has no name to commit
    // or remove.
    temporary.clear();
    // The prefix keeps the folder part with its slash: "a/b.jpg" gives prefix "a/" and name
    // "b.jpg", so the candidate lands in that same folder.
    const std::size_t slash = relative.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
    const std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty())
        return Failure(path, EISDIR);

    // O_EXCL with O_CREAT never follows a link: a name taken by anything makes a new attempt.
    std::string candidate;
    int fd = -1;
    // Up to 100 random names are tried. Only EEXIST leads to another try; any other open error
    // ends the save at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        candidate = prefix + '.' + name.substr(0, MaxTargetLength) + '.' + RandomPart() + TemporarySuffix;
        fd = openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Failure(path, errno);
    }
    if (fd < 0)
        return Failure(path, EEXIST);

    // errno is read right after WriteAll fails, before close can overwrite it.
    int error = WriteAll(fd, data, size) ? 0 : errno;
    // A delayed write error (a full disk, a network folder) may show only at close.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        // The half-written temporary is removed, so a failure leaves no file behind.
        unlinkat(folder, candidate.c_str(), 0);
        return Failure(path, error);
    }
    temporary = std::move(candidate);
    return {true, {}, 0};
}

TSaveResult CommitTemporary(int folder, const std::string& temporary, const std::string& relative,
                            const std::string& path) {
    // renameat replaces the target in one step, so a reader sees either the old file or the whole
    // new one.
    if (renameat(folder, temporary.c_str(), folder, relative.c_str()) == 0)
        return {true, {}, 0};
    const int error = errno;
    // errno is taken before unlinkat, which may change it. The temporary is then removed so that
    // it does not stay beside the untouched target.
    unlinkat(folder, temporary.c_str(), 0);
    return Failure(path, error);
}

// Only the last part is used by the At variants: "x/y/z.png" gives "z.png", and a path with no
// slash comes back whole.
std::string NameIn(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TSaveResult SaveFailure(const std::string& path, const std::string& cause, int code) {
    return {false, "Cannot write \"" + path + "\": " + cause, code};
}

TSaveResult SaveFileBytes(const std::string& path, const unsigned char* data, std::size_t size) {
    std::string temporary;
    // AT_FDCWD with the whole path as the relative name resolves it from the working folder, so
    // the temporary goes beside path wherever path lies.
    const TSaveResult written = WriteTemporary(AT_FDCWD, path, path, data, size, temporary);
    return written ? CommitTemporary(AT_FDCWD, temporary, path, path) : written;
}

TSaveResult SaveFileBytesAt(int folder, const std::string& path, const unsigned char* data,
                            std::size_t size) {
    std::string temporary;
    const TSaveResult written = WriteTemporaryFileAt(folder, path, data, size, temporary);
    return written ? CommitTemporaryFileAt(folder, temporary, path) : written;
}

TSaveResult WriteTemporaryFileAt(int folder, const std::string& path, const unsigned char* data,
                                 std::size_t size, std::string& temporary) {
    return WriteTemporary(folder, NameIn(path), path, data, size, temporary);
}

TSaveResult CommitTemporaryFileAt(int folder, const std::string& temporary, const std::string& path) {
    return CommitTemporary(folder, temporary, NameIn(path), path);
}

// Reverses WriteTemporary's naming. ".a.AbCdEf.tmp" is 13 bytes, the shortest accepted: it has dot
// = 13 - 4 - 6 - 1 = 2 and yields "a". The entries "." and ".." are too short and yield empty.
std::string TemporaryFileTarget(const std::string& name, bool* cut) {
    const std::size_t suffix = std::strlen(TemporarySuffix);
    // "." + target + "." + random part + suffix, with a target of at least one character.
    if (name.size() < 3 + RandomPartLength + suffix || name.front() != '.' ||
        name.compare(name.size() - suffix, suffix, TemporarySuffix) != 0)
        return {};
    const std::size_t dot = name.size() - suffix - RandomPartLength - 1;
    if (name[dot] != '.')
        return {};
    if (cut != nullptr)
        *cut = dot - 1 == MaxTargetLength;
    return name.substr(1, dot - 1);
}

int RemoveTemporaryFiles(const std::string& folder,
                         const std::function<bool(const std::string& target, bool cut)>& isOwn) {
    // A folder that cannot be opened counts as nothing removed, not as an error.
    const TFileDescriptor opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened ? RemoveTemporaryFilesAt(opened.Get(), isOwn) : 0;
}

int RemoveTemporaryFilesAt(int folder,
                           const std::function<bool(const std::string& target, bool cut)>& isOwn) {
    // The listing reads through a descriptor of its own, which closedir then owns.
    TFileDescriptor own(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::unique_ptr<DIR, TCloseFolder> listing(own ? fdopendir(own.Get()) : nullptr);
    if (!listing)
        return 0;
    own.Release();
    int removed = 0;
    // unlinkat with flag 0 removes no folders, and a failed removal is simply not counted.
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        bool cut = false;
        const std::string target = TemporaryFileTarget(name, &cut);
        if (!target.empty() && isOwn(target, cut) && unlinkat(folder, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}
