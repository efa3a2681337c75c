#pragma once
// How a stream's pictures are turned for display: a quarter-turn rotation, possibly mirrored, read
// from the display matrix the container keeps for the stream. A plain value; any thread.

#include "FfmpegPtr.h"

#include <cstdint>

class TOrientation {
public:
    // Upright: the pictures are shown as stored.
    TOrientation() = default;
    // The stream's display matrix; matrices that are no quarter turn (shears, scales, odd angles) are
    // taken as upright.
    static TOrientation OfStream(const AVStream& stream);

    bool Upright() const { return a_ == 1 && b_ == 0 && c_ == 0 && d_ == 1; }
    // Width and height trade places (90 and 270 degrees).
    bool SwapsSides() const { return a_ == 0; }

    // Writes the stored picture `from` (width x height words, no row padding) turned into `to`
    // (height x width words when SwapsSides, else width x height). The two must not overlap.
    void Turn(const uint32_t* from, int width, int height, uint32_t* to) const;

private:
    TOrientation(int a, int b, int c, int d) : a_(a), b_(b), c_(c), d_(d) {}

    // The display point of stored point (x, y), about the picture's centre with y pointing down, is
    // (a x + c y, b x + d y).
    int a_ = 1, b_ = 0, c_ = 0, d_ = 1;
};
