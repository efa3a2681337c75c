#pragma once
// The largest pictures the library takes. Every picture becomes buffers of 4 bytes a pixel (two
// in the reader, more in the program), so a forged size must not decide how much memory a file
// takes: 8K UHD is the most pixels accepted, 16384 the longest side.

#include <cstdint>

inline constexpr int kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{7680} * 4320;

// Pictures of more pixels than 4K UHD keep fewer frames decoded ahead: speed gives way to memory.
inline constexpr int64_t kLargePicturePixels = int64_t{3840} * 2160;

// Each of a codec's frame threads holds a picture of its own in flight (and tables in proportion):
// the threads' pictures together stay within one 8K picture, whatever the number of cores, so that
// 4K decodes on 4 threads and 8K, or a header that claims it, on one.
inline constexpr int64_t kThreadedPicturePixels = kMaxPicturePixels;

inline bool PictureSizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           int64_t{width} * height <= kMaxPicturePixels;
}
