#pragma once
// A finished file written ahead under a temporary name beside its path, put in place by Commit.
// Owns the temporary file: it is removed unless committed, so a job that ends early leaves none.
// Neither copied nor moved; one thread at a time.

#include "convert/SaveFileBytes.h"

#include <cstddef>
#include <string>

class TPendingFile {
public:
    TPendingFile() = default;
    ~TPendingFile() { Discard(); }
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    // Writes the bytes for path, after removing what this one held. Throws EOSError naming path.
    void Write(const std::string& path, const unsigned char* data, std::size_t size);
    // Whether bytes for path are waiting.
    bool Holds(const std::string& path) const { return !FTemporary.empty() && FPath == path; }
    // Renames the bytes over their path; the file is then no longer held, whatever the result.
    [[nodiscard]] TSaveResult Commit();
    // Removes the bytes, if any.
    void Discard();

private:
    std::string FPath;
    std::string FTemporary;
};
