#pragma once
// Writing one finished file so that its name never shows a partial one: the bytes go to a temporary
// file beside it, which is renamed over the name once complete and closed. Free functions, safe on
// any thread.

#include <cstddef>
#include <functional>
#include <string>

// Why a save did not write its file; empty Error when it did.
struct TSaveResult {
    bool Written = false;
    std::string Error;
    int ErrorCode = 0; // errno of the failed write, when the system gave one
    explicit operator bool() const { return Written; }
};

// "Cannot write \"<path>\": <cause>", the text of every failed save.
TSaveResult SaveFailure(const std::string& path, const std::string& cause, int code = 0);

// The longest file name the file system takes, in bytes.
constexpr std::size_t MaxFileNameLength = 255;

// Writes size bytes as the file path. The temporary file ".<name>.XXXXXX.tmp" is created anew in
// path's folder (never opened through a link); a name too long for that keeps only its first bytes
// there, so that every name the file system takes can be saved; the rename then replaces whatever stands at
// path, a symbolic link included, without touching the link's target. On failure the temporary file is
// removed, path is left as it was, and Error names path and the cause.
[[nodiscard]] TSaveResult SaveFileBytes(const std::string& path, const unsigned char* data, std::size_t size);

// SaveFileBytes relative to a folder held open (a descriptor from open with O_DIRECTORY): the
// file and its temporary file are created, renamed and removed there by name, so the folder's path
// is never looked up again and a link put in the folder's place meanwhile is never followed. path
// is the file's whole path for errors; only its last part, the name in folder, is used.
[[nodiscard]] TSaveResult SaveFileBytesAt(int folder, const std::string& path, const unsigned char* data,
                                          std::size_t size);

// SaveFileBytesAt in two steps, for a file written ahead and put in place later: the bytes written
// and closed under a new temporary name in folder, returned in temporary (nothing stays behind on
// failure), then that name renamed over path's (removed when the rename fails). Errors name path.
[[nodiscard]] TSaveResult WriteTemporaryFileAt(int folder, const std::string& path, const unsigned char* data,
                                               std::size_t size, std::string& temporary);
[[nodiscard]] TSaveResult CommitTemporaryFileAt(int folder, const std::string& temporary,
                                                const std::string& path);

// The final name a temporary file of SaveFileBytes stands for, or empty when name is not one. cut,
// when given, tells whether that may be only the first bytes of a longer final name.
std::string TemporaryFileTarget(const std::string& name, bool* cut = nullptr);

// Removes the temporary files in folder (a run killed while writing leaves one) whose final names
// isOwn accepts (cut: the name given may be only the first bytes of the final one); other files are
// not touched. Returns how many went.
int RemoveTemporaryFiles(const std::string& folder,
                         const std::function<bool(const std::string& target, bool cut)>& isOwn);
// The same in the folder held open as folder, removing relative to it.
int RemoveTemporaryFilesAt(int folder, const std::function<bool(const std::string& target, bool cut)>& isOwn);
