/*
 * Copies 32-bit pixel words, copies a bitmap's pixels into a newly allocated FreeImage bitmap, and
 * finds the running program's folder. CopyToFreeBitmap uses CopyWords for both its whole-picture
 * path and its row-by-row path. ApplicationFolder reads the /proc link once and keeps the result
 * for the rest of the process.
 */
#include "convert/_consts.h"

#include "convert/FastDIB.h"
#include "convert/FreeBitmap.h"
#include "platform/Exception.h"

#include <FreeImage.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

void CopyWords(const uint32_t* source, uint32_t* destination, std::size_t count) {
    if (source == destination || count == 0)
        return;
    std::memmove(destination, source, count * sizeof(uint32_t));
}

void CopyToFreeBitmap(const TFastDIB& bitmap, TFreeBitmap& target) {
    // Emptied first, so every early return leaves target without an earlier picture.
    target.Reset();
    if (bitmap.Empty())
        return;
    target.Reset(FreeImage_Allocate(bitmap.Width(), bitmap.Height(), 32, 0, 0, 0));
    FIBITMAP* dib = target.Handle();
    if (!dib)
        return;

    const std::size_t width = static_cast<std::size_t>(bitmap.Width());
    // A pitch of exactly width times four means the rows lie back to back, so a single copy is
    // enough; width 100 gives pitch 400.
    if (FreeImage_GetPitch(dib) == width * 4) {
        CopyWords(bitmap.Bits(), reinterpret_cast<uint32_t*>(FreeImage_GetBits(dib)), bitmap.PixelCount());
        return;
    }
    // FreeImage pads rows to 4 bytes, which 32-bit rows already are; kept for a build that aligns more.
    for (int y = 0; y < bitmap.Height(); ++y)
        CopyWords(bitmap.Row(y), reinterpret_cast<uint32_t*>(FreeImage_GetScanLine(dib, y)), width);
}

static std::string ReadApplicationFolder() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) {
            const int error = errno;
            throw EOSError(std::string("Cannot read /proc/self/exe: ") + std::strerror(error), error);
        }
        // readlink adds no terminator and may cut the path short when it fills the buffer. A
        // shorter result is whole; otherwise the buffer doubles from 256 and the read is tried
        // again.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.rfind('/') + 1);
}

const std::string& ApplicationFolder() {
    static const std::string folder = ReadApplicationFolder();
    return folder;
}
