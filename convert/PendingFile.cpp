/*
 * Write removes any bytes held before, writes the new ones under a temporary name in the shared
 * folder and records that folder and the path. Commit renames them over the path, and Discard,
 * also run by the destructor, unlinks them.
 */
#include "convert/PendingFile.h"

#include "platform/Exception.h"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

void TPendingFile::Write(std::shared_ptr<const TFileDescriptor> folder, const std::string& path,
                         const unsigned char* data, std::size_t size) {
    Discard();
    const TSaveResult result = WriteTemporaryFileAt(folder->Get(), path, data, size, FTemporary);
    if (!result)
        throw EOSError(result.Error, result.ErrorCode);
    FFolder = std::move(folder);
    FPath = path;
}

TSaveResult TPendingFile::Commit() {
    // Taken out before the rename, so the file is no longer held even when the rename fails.
    const std::string temporary = std::exchange(FTemporary, {});
    if (temporary.empty())
        return SaveFailure(FPath, "nothing was written");
    const std::shared_ptr<const TFileDescriptor> folder = std::exchange(FFolder, {});
    return CommitTemporaryFileAt(folder->Get(), temporary, FPath);
}

void TPendingFile::Discard() {
    if (!FTemporary.empty())
        unlinkat(FFolder->Get(), std::exchange(FTemporary, {}).c_str(), 0);
    FFolder.reset();
}
