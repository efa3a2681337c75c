#pragma once
// Turns decoded frames into the library's one frame buffer: 32-bit 0x00RRGGBB words, top row
// first, no row padding, always of the size given at construction (other sizes are scaled into
// it). Owns the buffer and the scaler; single-threaded.

#include "FfmpegPtr.h"

#include <cstdint>
#include <vector>

class TFrameConverter {
public:
    TFrameConverter(int width, int height);

    TFrameConverter(const TFrameConverter&) = delete;
    TFrameConverter& operator=(const TFrameConverter&) = delete;

    // Converts `frame` into the buffer and returns it. A frame the scaler cannot take leaves the
    // previous picture in place.
    uint32_t* Convert(const AVFrame& frame);

private:
    int width_;
    int height_;
    std::vector<uint32_t> pixels_;
    TSwsPtr scaler_;
};
