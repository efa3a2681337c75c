#pragma once
// Turns decoded frames into 32-bit 0x00RRGGBB words, top row first, no row padding, always of the
// size given at construction (other sizes are scaled into it). Owns the scaler and its padded
// picture, not the pictures it writes; one thread at a time.

#include "FfmpegPtr.h"

#include <cstdint>
#include <utility>
#include <vector>

class TFrameConverter {
public:
    TFrameConverter(int width, int height);

    TFrameConverter(const TFrameConverter&) = delete;
    TFrameConverter& operator=(const TFrameConverter&) = delete;

    // Writes `frame` into `pixels` (width x height words). false for a frame the scaler cannot
    // take or one beyond the picture limits; `pixels` then holds nothing to show.
    bool Convert(const AVFrame& frame, uint32_t* pixels);

    // Rows the caller will read, one entry per row (nonzero: read); empty means every row. Frames
    // that go straight into the caller's rows then skip the others, which keep whatever they held.
    void SetWantedRows(std::vector<uint8_t> rows) { FWantedRows = std::move(rows); }

private:
    int FWidth;
    int FHeight;
    TSwsPtr FScaler;
    // The scaler's vector code writes whole blocks, past the end of a row of a few pixels: it
    // writes into this frame's padded rows, never into the caller's packed ones.
    TFramePtr FScaled;
    std::vector<uint8_t> FWantedRows;
    // The alpha plane of one band, all zeros, for sources read as 4:2:0 with alpha.
    std::vector<uint8_t> FZeroBand;

    // Whether any of the `count` rows from `first` on is wanted.
    bool AnyWanted(int first, int count) const;
};
