/*
 * A single inline function fills a TDecodedPicture. It reads the whole file into memory, lets the
 * magic bytes pick turbojpeg, libpng or libwebp, has that library write packed 8-bit RGB triples
 * into a scratch buffer, then folds each triple into one word in the same row-major order. Every
 * failure path, including a file too short or of an unknown format, gives nullopt rather than a
 * partial picture.
 */
#pragma once
// Reads a JPEG, PNG or WebP file back into 0x00RRGGBB words, each through its format's own library,
// chosen by the file's first bytes (not its name), so a test sees what a viewer would.

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

struct TDecodedPicture {
    // Set from the magic bytes matched, before decoding, so it is only meaningful on a returned
    // picture.
    std::string Format; // "jpg", "png" or "webp"
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    // Row-major with no bounds check; the size_t cast keeps y * Width from overflowing int on
    // large pictures.
    uint32_t At(int x, int y) const { return Pixels[std::size_t(y) * Width + x]; }
};

inline std::optional<TDecodedPicture> DecodePicture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    // Twelve bytes is the longest signature looked at (RIFF, four size bytes, WEBP), so the
    // indexing below stays in range; a missing file reads as zero bytes and ends here too.
    if (bytes.size() < 12)
        return std::nullopt;
    TDecodedPicture picture;
    std::vector<unsigned char> rgb;
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        picture.Format = "jpg";
        // Destroyed on both paths below before any return.
        tjhandle handle = tjInitDecompress();
        int sub = 0, space = 0;
        bool ok = tjDecompressHeader3(handle, bytes.data(), bytes.size(), &picture.Width, &picture.Height,
                                      &sub, &space) == 0;
        if (ok) {
            // Three bytes per pixel; the pitch argument 0 below means rows are packed at Width * 3
            // bytes.
            rgb.resize(std::size_t(picture.Width) * picture.Height * 3);
            ok = tjDecompress2(handle, bytes.data(), bytes.size(), rgb.data(), picture.Width, 0,
                               picture.Height, TJPF_RGB, TJFLAG_ACCURATEDCT) == 0;
        }
        tjDestroy(handle);
        if (!ok)
            return std::nullopt;
    } else if (png_sig_cmp(bytes.data(), 0, 8) == 0) {
        picture.Format = "png";
        // Zero-filled with its version set, as libpng's simplified reading API requires before
        // begin_read.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            return std::nullopt;
        // Chosen after the header is read and before finish_read; PNG_IMAGE_SIZE depends on it, so
        // it must come first.
        image.format = PNG_FORMAT_RGB;
        picture.Width = int(image.width);
        picture.Height = int(image.height);
        rgb.resize(PNG_IMAGE_SIZE(image));
        // Row stride 0 means packed rows; no background is given.
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
            return std::nullopt;
    } else if (std::string(bytes.begin(), bytes.begin() + 4) == "RIFF" &&
               std::string(bytes.begin() + 8, bytes.begin() + 12) == "WEBP") {
        picture.Format = "webp";
        // libwebp allocates the result; it is copied out and freed with WebPFree.
        uint8_t* decoded = WebPDecodeRGB(bytes.data(), bytes.size(), &picture.Width, &picture.Height);
        if (!decoded)
            return std::nullopt;
        rgb.assign(decoded, decoded + std::size_t(picture.Width) * picture.Height * 3);
        WebPFree(decoded);
    } else {
        return std::nullopt;
    }
    // Packs each R, G, B triple as 0x00RRGGBB, for example bytes 0x12, 0x34, 0x56 give 0x00123456.
    picture.Pixels.resize(std::size_t(picture.Width) * picture.Height);
    for (std::size_t i = 0; i < picture.Pixels.size(); ++i)
        picture.Pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return picture;
}
