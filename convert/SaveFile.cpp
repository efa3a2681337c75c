#include "convert/SaveFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct TCloseFile {
    void operator()(FILE* stream) const { std::fclose(stream); }
};

} // namespace

TSaveResult SaveFailure(const std::string& path, const std::string& cause, int code) {
    return {false, "Cannot write \"" + path + "\": " + cause, code};
}

TSaveResult SaveFileBytes(const std::string& path, const unsigned char* data, std::size_t size) {
    std::unique_ptr<FILE, TCloseFile> stream(std::fopen(path.c_str(), "wb"));
    if (!stream) {
        const int error = errno;
        return SaveFailure(path, std::strerror(error), error);
    }
    int error = 0;
    if (size != 0 && std::fwrite(data, 1, size, stream.get()) != size)
        error = errno != 0 ? errno : EIO;
    // Buffered data reaches the disk here, so a full disk may show only now.
    if (std::fclose(stream.release()) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    if (error == 0)
        return {true, {}, 0};

    // What is on disk now is no picture; an earlier file of that name was already truncated.
    std::remove(path.c_str());
    return SaveFailure(path, std::strerror(error), error);
}
