#pragma once
// The largest pictures the library takes. Every picture becomes buffers of 4 bytes a pixel (two
// in the reader, more in the program), so a forged size must not decide how much memory a file
// takes: 8K UHD is the most pixels accepted, 16384 the longest side.

#include <cstdint>

inline constexpr int kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{7680} * 4320;

inline bool PictureSizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           int64_t{width} * height <= kMaxPicturePixels;
}
