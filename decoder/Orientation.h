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

    bool Upright() const { return FA == 1 && FB == 0 && FC == 0 && FD == 1; }
    // Width and height trade places (90 and 270 degrees).
    bool SwapsSides() const { return FA == 0; }

    // Writes the stored picture `from` (width x height words, no row padding) turned into `to`
    // (height x width words when SwapsSides, else width x height). The two must not overlap.
    void Turn(const uint32_t* from, int width, int height, uint32_t* to) const;

private:
    TOrientation(int a, int b, int c, int d) : FA(a), FB(b), FC(c), FD(d) {}

    // The display point of stored point (x, y), about the picture's centre with y pointing down, is
    // (a x + c y, b x + d y).
    int FA = 1, FB = 0, FC = 0, FD = 1;
};
