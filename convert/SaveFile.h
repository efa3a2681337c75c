#pragma once
// The one place a thumbnail's bytes reach the disk. Touches only the file it names; callable from
// any thread.

#include <cstddef>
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

// Writes size bytes as the whole file path, replacing what was there. A failed create, write or close
// names the path and the cause and leaves no file of that name behind.
[[nodiscard]] TSaveResult SaveFileBytes(const std::string& path, const unsigned char* data, std::size_t size);
