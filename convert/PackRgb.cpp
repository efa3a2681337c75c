/*
 * Walks the picture's Width x Height words in order and writes each as three bytes, red first,
 * into the caller's vector, which is resized rather than rebuilt.
 */
#include "convert/PackRgb.h"

#include <cstddef>
#include <cstdint>

void PackRgb(const TPixelView& picture, std::vector<unsigned char>& rgb) {
    const std::size_t count =
        static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height);
    rgb.resize(count * 3);
    const uint32_t* words = picture.Pixels;
    unsigned char* out = rgb.data();
    for (std::size_t i = 0; i < count; ++i) {
        // The top byte is dropped: 0x00112233 becomes 0x11, 0x22, 0x33.
        const uint32_t word = words[i];
        *out++ = static_cast<unsigned char>(word >> 16);
        *out++ = static_cast<unsigned char>(word >> 8);
        *out++ = static_cast<unsigned char>(word);
    }
}
