#pragma once
// Turns decoded frames into 32-bit 0x00RRGGBB words, top row first, no row padding, always of the
// size given at construction (other sizes are scaled into it). Owns only the scaler, not the
// pictures it writes; one thread at a time.

#include "FfmpegPtr.h"

#include <cstdint>

class TFrameConverter {
public:
    TFrameConverter(int width, int height);

    TFrameConverter(const TFrameConverter&) = delete;
    TFrameConverter& operator=(const TFrameConverter&) = delete;

    // Writes `frame` into `pixels` (width x height words). false for a frame the scaler cannot
    // take; `pixels` is then untouched.
    bool Convert(const AVFrame& frame, uint32_t* pixels);

private:
    int width_;
    int height_;
    TSwsPtr scaler_;
};
