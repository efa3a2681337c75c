#pragma once
// Encodes 0x00RRGGBB pictures as JPEG (TurboJPEG), PNG (libpng) or WebP (libwebp) into memory, so the
// bytes can be written whole through SaveFileBytes. Owns its JPEG encoder and buffers; one thread at a
// time, one encoder per thread.

#include "convert/JpegEncoder.h"
#include "convert/OutputChoices.h"

#include <cstddef>
#include <vector>

class TPictureEncoder {
public:
    TPictureEncoder() = default;
    TPictureEncoder(const TPictureEncoder&) = delete;
    TPictureEncoder& operator=(const TPictureEncoder&) = delete;

    // quality (1 to 100) sets JPEG's and WebP's; WebP at 100 is lossless, PNG is always lossless.
    void SetOutput(TOutputFormat format, int quality);
    TOutputFormat Format() const { return FFormat; }

    // Throws EEncodeError with the library's cause when it cannot (an empty bitmap included). The
    // bytes stay valid until the next call.
    void Encode(const TPixelView& picture);

    const unsigned char* Data() const;
    std::size_t Size() const;

private:
    TOutputFormat FFormat = TOutputFormat::Jpeg;
    int FQuality = DefaultQuality;
    TJpegEncoder FJpeg;
    std::vector<unsigned char> FRgb;   // the bitmap as packed RGB, which PNG and WebP take
    std::vector<unsigned char> FBytes; // the PNG or WebP file
};
