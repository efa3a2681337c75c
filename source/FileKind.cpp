/*
 * Explains why a path cannot be opened as a video, using the file system's own answers.
 * VideoFileProblem first asks IrregularFileKind whether the path is something other than a regular
 * file, then tests read access, and hands a missing path to MissingFileReason. An empty result
 * means no problem was found.
 */
#include "source/FileKind.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

std::string IrregularFileKind(const std::string& path) {
    struct stat info {};
    // A failed stat counts as no kind, so the access check below reports the cause instead.
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    if (S_ISDIR(info.st_mode))
        return "a folder";
    if (S_ISFIFO(info.st_mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "a device";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    return "not a regular file";
}

std::string VideoFileProblem(const std::string& path) {
    if (const std::string kind = IrregularFileKind(path); !kind.empty())
        return "Not a video file: " + path + " is " + kind;
    if (access(path.c_str(), R_OK) == 0)
        return {};
    // errno still holds the failure of access; only ENOENT gets a reason for the absence.
    return errno == ENOENT ? "No such video file: " + path + ": " + MissingFileReason(path)
                           : "Cannot read the video file " + path + ": " + std::strerror(errno);
}

std::string MissingFileReason(const std::string& path) {
    std::error_code error;
    const std::filesystem::path name(path);
    // A link found here points at nothing, since access failed with ENOENT.
    if (std::filesystem::is_symlink(name, error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(name, error);
        return "it is a link to " + target.string() + ", which does not exist";
    }
    const std::filesystem::path folder = name.parent_path();
    const std::string shown = folder.empty() ? "the current folder" : "the folder " + folder.string();
    struct stat info {};
    // An empty parent means a bare name such as "clip.mp4", looked up in the current folder; for
    // "a/clip.mp4", where a is a regular file, this gives "a is not a folder".
    if (folder.empty() || stat(folder.c_str(), &info) == 0) {
        if (!folder.empty() && !S_ISDIR(info.st_mode))
            return folder.string() + " is not a folder";
        return shown + " holds nothing of that name";
    }
    return shown + " does not exist";
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a folder also counts.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
