#pragma once
// A finished file written ahead under a temporary name in its folder, put in place by Commit.
// Owns the temporary file: it is removed unless committed, so a job that ends early leaves none;
// shares the folder's descriptor with the run, so that a file written before the folder was made
// again is committed or removed where it was written. Neither copied nor moved; one thread at a time.

#include "convert/SaveFileBytes.h"
#include "platform/FileDescriptor.h"

#include <cstddef>
#include <memory>
#include <string>

class TPendingFile {
public:
    TPendingFile() = default;
    ~TPendingFile() { Discard(); }
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    // Writes the bytes for path, whose folder is the one open as folder, after removing what this
    // one held. Throws EOSError naming path.
    void Write(std::shared_ptr<const TFileDescriptor> folder, const std::string& path,
               const unsigned char* data, std::size_t size);
    // Whether bytes for path are waiting.
    bool Holds(const std::string& path) const { return !FTemporary.empty() && FPath == path; }
    // Renames the bytes over their path; the file is then no longer held, whatever the result.
    [[nodiscard]] TSaveResult Commit();
    // Removes the bytes, if any.
    void Discard();

private:
    std::shared_ptr<const TFileDescriptor> FFolder;
    std::string FPath;
    std::string FTemporary; // a name in FFolder; empty when nothing waits
};
