/*
 * Wraps a TurboJPEG compressor made in the constructor and freed by the unique_ptr's deleter.
 * Encode compresses into a buffer it first grows to the library's worst-case size.
 */
#include "convert/JpegEncoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <bit>

namespace {

// 0x00RRGGBB words are B, G, R, unused in memory on a little-endian machine.
constexpr int WordFormat = std::endian::native == std::endian::little ? TJPF_BGRX : TJPF_XRGB;

std::string LibraryText(void* handle) {
    const char* text = tjGetErrorStr2(handle);
    // A null or empty library text is replaced by a generic one.
    return text && *text ? text : "the JPEG library failed";
}

} // namespace

void TJpegEncoder::TDestroy::operator()(void* handle) const {
    tjDestroy(handle);
}

TJpegEncoder::TJpegEncoder() : FHandle(tjInitCompress()) {
    if (!FHandle)
        throw Exception("Cannot start the JPEG encoder: " + LibraryText(nullptr));
}

TJpegEncoder::~TJpegEncoder() = default;

void TJpegEncoder::Encode(const TPixelView& picture, int quality) {
    // Reset first, so a failed encode leaves Size at 0.
    FSize = 0;
    if (picture.Empty())
        throw EJpegError("there is no picture to save");
    const unsigned long bound = tjBufSize(picture.Width, picture.Height, TJSAMP_420);
    if (bound == static_cast<unsigned long>(-1))
        throw EJpegError(LibraryText(nullptr));
    if (FBuffer.size() < bound)
        FBuffer.resize(bound);
    unsigned char* out = FBuffer.data();
    unsigned long size = bound;
    auto* pixels = reinterpret_cast<const unsigned char*>(picture.Pixels);
    // The pitch is width * 4 because rows are packed 32-bit words. TJFLAG_NOREALLOC makes the
    // library write into FBuffer rather than allocate its own.
    if (tjCompress2(FHandle.get(), pixels, picture.Width, picture.Width * 4, picture.Height, WordFormat, &out,
                    &size, TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_NOREALLOC) != 0)
        throw EJpegError(LibraryText(FHandle.get()));
    FSize = size;
}
