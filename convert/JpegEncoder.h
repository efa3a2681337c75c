#pragma once
// Encodes 0x00RRGGBB bitmaps as baseline JPEG (4:2:0, quality 100 unless asked otherwise) into a buffer of
// its own, through libjpeg-turbo's TurboJPEG interface. Owns its compressor and buffer; one thread at a time,
// one encoder per thread.

#include "convert/EncodeError.h"
#include "convert/PixelView.h"

#include <cstddef>
#include <memory>
#include <vector>

class EJpegError : public EEncodeError {
public:
    using EEncodeError::EEncodeError;
};

class TJpegEncoder {
public:
    static constexpr int Quality = 100;

    TJpegEncoder();
    ~TJpegEncoder();
    TJpegEncoder(const TJpegEncoder&) = delete;
    TJpegEncoder& operator=(const TJpegEncoder&) = delete;

    // Encodes the bitmap, row 0 as the picture's top row. Throws EJpegError with the library's
    // text when it cannot (an empty bitmap included). The bytes stay valid until the next call.
    // quality: 1 to 100, clamped.
    void Encode(const TPixelView& picture, int quality = Quality);

    const unsigned char* Data() const { return FBuffer.data(); }
    std::size_t Size() const { return FSize; }

private:
    struct TDestroy {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, TDestroy> FHandle;
    // Sized for the worst case once per picture size, so the library never reallocates it.
    std::vector<unsigned char> FBuffer;
    std::size_t FSize = 0;
};
