#include "convert/PendingFile.h"

#include "platform/Exception.h"

#include <unistd.h>
#include <utility>

void TPendingFile::Write(const std::string& path, const unsigned char* data, std::size_t size) {
    Discard();
    const TSaveResult result = WriteTemporaryFile(path, data, size, FTemporary);
    if (!result)
        throw EOSError(result.Error, result.ErrorCode);
    FPath = path;
}

TSaveResult TPendingFile::Commit() {
    const std::string temporary = std::exchange(FTemporary, {});
    if (temporary.empty())
        return SaveFailure(FPath, "nothing was written");
    return CommitTemporaryFile(temporary, FPath);
}

void TPendingFile::Discard() {
    if (!FTemporary.empty())
        unlink(std::exchange(FTemporary, {}).c_str());
}
