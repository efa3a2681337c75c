/*
 * Picks an encoder by the format SetOutput stored. JPEG goes to TJpegEncoder and its own buffer,
 * while PNG and WebP are first packed to RGB in FRgb and then encoded into FBytes. Data and Size
 * choose the buffer by the current format, so they are read after an Encode made with that same
 * format set.
 */
#include "convert/PictureEncoder.h"

#include "convert/PackRgb.h"

#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <memory>

namespace {

void EncodePng(const TPixelView& picture, const std::vector<unsigned char>& rgb,
               std::vector<unsigned char>& bytes) {
    // The simplified interface reports errors through the image record, never by longjmp.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.Width);
    image.height = static_cast<png_uint_32>(picture.Height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // Bytes per row of the packed RGB, which has no padding between rows.
    const auto stride = static_cast<png_int_32>(picture.Width * 3);
    // The first call, given no buffer, only reports the size needed. The second writes into a
    // buffer of that size and sets the size actually used, to which the vector is then trimmed.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), stride, nullptr))
        throw EEncodeError(image.message[0] ? image.message : "the PNG library failed");
    bytes.resize(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), stride, nullptr))
        throw EEncodeError(image.message[0] ? image.message : "the PNG library failed");
    bytes.resize(size);
}

struct TWebPFree {
    void operator()(uint8_t* data) const { WebPFree(data); }
};

void EncodeWebp(const TPixelView& picture, const std::vector<unsigned char>& rgb, int quality,
                std::vector<unsigned char>& bytes) {
    uint8_t* output = nullptr;
    const int stride = picture.Width * 3;
    const std::size_t size =
        quality >= 100 ? WebPEncodeLosslessRGB(rgb.data(), picture.Width, picture.Height, stride, &output)
                       : WebPEncodeRGB(rgb.data(), picture.Width, picture.Height, stride,
                                       static_cast<float>(quality), &output);
    // Owned before the check, so the library's buffer is freed on the throw as well as after the
    // copy.
    const std::unique_ptr<uint8_t, TWebPFree> owned(output);
    if (size == 0 || !output)
        throw EEncodeError("the WebP library failed (pictures are at most 16383 pixels on a side)");
    bytes.assign(output, output + size);
}

} // namespace

void TPictureEncoder::SetOutput(TOutputFormat format, int quality) {
    FFormat = format;
    FQuality = std::clamp(quality, 1, 100);
}

void TPictureEncoder::Encode(const TPixelView& picture) {
    FBytes.clear();
    if (FFormat == TOutputFormat::Jpeg) {
        FJpeg.Encode(picture, FQuality);
        return;
    }
    // This emptiness check covers only PNG and WebP; JPEG has already returned above through its
    // own encoder.
    if (picture.Empty())
        throw EEncodeError("there is no picture to save");
    PackRgb(picture, FRgb);
    if (FFormat == TOutputFormat::Png)
        EncodePng(picture, FRgb, FBytes);
    else
        EncodeWebp(picture, FRgb, FQuality, FBytes);
}

const unsigned char* TPictureEncoder::Data() const {
    return FFormat == TOutputFormat::Jpeg ? FJpeg.Data() : FBytes.data();
}

std::size_t TPictureEncoder::Size() const {
    return FFormat == TOutputFormat::Jpeg ? FJpeg.Size() : FBytes.size();
}
