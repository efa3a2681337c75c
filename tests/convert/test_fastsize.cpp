/*
 * Checks ResizeBilinear against a plain 16.16 fixed-point bilinear formula. Small grey lines give
 * exact values along each axis. Random pictures of mixed sizes must match ReferenceResize byte for
 * byte, and sizes that divide exactly must match ResizeBilinearSampled. An empty source or
 * destination leaves the other bitmap alone.
 */
#include "convert/FastDIB.h"
#include "convert/FastSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The resampling formula written out plainly, one byte at a time.
void ReferenceResize(const TFastDIB& src, TFastDIB& dst) {
    // The steps are source pixels per destination pixel in 16.16 fixed point; a 2 to 4 stretch
    // gives 32768, half a pixel.
    const int32_t sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
    const int32_t xs = (sw * 65536) / dw;
    const int32_t ys = (sh * 65536) / dh;
    // This is the centre of the first destination pixel less half a source pixel, so source
    // centres fall on whole numbers; for 2 to 4 it is 16384 - 32768 = -16384.
    int32_t y = (ys >> 1) - 32768;
    for (int32_t row = 0; row < dh; ++row, y += ys) {
        int32_t iy = 0;
        uint32_t fy = 0, wTop = 65536;
        // A position before the first centre takes the first pixel with no weight on the next.
        if (y >= 0) {
            iy = y >> 16;
            fy = uint32_t(y) & 0xFFFF;
            wTop = 65536 - fy;
        }
        // The last row pairs with itself, so no read goes past the bitmap; ix2 below does the same
        // for the last column.
        const int32_t iy2 = iy < sh - 1 ? iy + 1 : iy;
        int32_t x = (xs >> 1) - 32768;
        for (int32_t col = 0; col < dw; ++col, x += xs) {
            int32_t ix = 0;
            uint32_t fx = 0;
            if (x >= 0) {
                ix = x >> 16;
                fx = uint32_t(x) & 0xFFFF;
            }
            const int32_t ix2 = ix < sw - 1 ? ix + 1 : ix;
            // The four weights sum to wTop + fy, which is 65536 in both branches above, so a flat
            // picture keeps its value.
            const uint32_t w01 = (wTop * fx) >> 16, w00 = wTop - w01;
            const uint32_t w11 = (fy * fx) >> 16, w10 = fy - w11;
            uint32_t pixel = 0;
            // Each byte is weighted on its own and rounded by adding half before the shift.
            for (int byte = 0; byte < 4; ++byte) {
                auto at = [&](int32_t r, int32_t c) { return (src.Row(r)[c] >> (8 * byte)) & 0xFF; };
                const uint32_t v =
                    (at(iy, ix) * w00 + at(iy, ix2) * w01 + at(iy2, ix) * w10 + at(iy2, ix2) * w11 + 32768) >>
                    16;
                pixel |= v << (8 * byte);
            }
            dst.Row(row)[col] = pixel;
        }
    }
}

// Repeats an 8-bit value into all four bytes, e.g. 64 gives 0x40404040, so every channel must come
// out the same.
uint32_t Grey(uint32_t v) {
    return v * 0x01010101u;
}

struct TLineCase {
    std::vector<uint32_t> Source;
    int Length;
    std::vector<uint32_t> Expected;
};

// For 2 to 4 the positions are -16384, 16384, 49152 and 81920: (255 * 16384 + 32768) >> 16 = 64,
// the next gives 191, and the last clamps onto 255. For 4 to 2 each output is the mean of a pair,
// e.g. (10 + 20) / 2 = 15.
const TLineCase LineCases[] = {
    {{0, 255}, 4, {0, 64, 191, 255}}, {{10, 20, 30, 40}, 2, {15, 35}}, {{0, 100, 200}, 2, {25, 175}},
    {{7, 99, 200}, 3, {7, 99, 200}},  {{42}, 3, {42, 42, 42}},
};

} // namespace

TEST(ResizeBilinear, LineSamplesHorizontally) {
    for (const TLineCase& c : LineCases) {
        TFastDIB src, dst;
        src.SetSize(int(c.Source.size()), 1);
        for (std::size_t i = 0; i < c.Source.size(); ++i)
            src.Row(0)[i] = Grey(c.Source[i]);
        dst.SetSize(c.Length, 1);

        ResizeBilinear(src, dst);

        for (int i = 0; i < c.Length; ++i)
            EXPECT_EQ(dst.Row(0)[i], Grey(c.Expected[i]))
                << "case " << c.Source.size() << "->" << c.Length << " pixel " << i;
    }
}

// The same cases in a one-pixel-wide column check that rows are sampled by the same rule.
TEST(ResizeBilinear, LineSamplesVertically) {
    for (const TLineCase& c : LineCases) {
        TFastDIB src, dst;
        src.SetSize(1, int(c.Source.size()));
        for (std::size_t i = 0; i < c.Source.size(); ++i)
            src.Row(int(i))[0] = Grey(c.Source[i]);
        dst.SetSize(1, c.Length);

        ResizeBilinear(src, dst);

        for (int i = 0; i < c.Length; ++i)
            EXPECT_EQ(dst.Row(i)[0], Grey(c.Expected[i]))
                << "case " << c.Source.size() << "->" << c.Length << " row " << i;
    }
}

TEST(ResizeBilinear, MatchesFormulaOnRandomPictures) {
    // A fixed seed keeps every failing round repeatable.
    std::mt19937 random(20240611);
    // The lengths mix one, odd and even sizes, so rounds shrink, enlarge and keep each side.
    const int lengths[] = {1, 2, 3, 7, 16, 33, 64, 101, 240};
    std::uniform_int_distribution<int> pick(0, int(std::size(lengths)) - 1);
    for (int round = 0; round < 60; ++round) {
        const int sw = lengths[pick(random)], sh = lengths[pick(random)];
        const int dw = lengths[pick(random)], dh = lengths[pick(random)];
        TFastDIB src, actual, expected;
        src.SetSize(sw, sh);
        for (std::size_t i = 0; i < src.PixelCount(); ++i)
            src.Bits()[i] = random();
        actual.SetSize(dw, dh);
        expected.SetSize(dw, dh);

        ResizeBilinear(src, actual);
        ReferenceResize(src, expected);

        for (std::size_t i = 0; i < expected.PixelCount(); ++i) {
            // Only the first differing pixel is reported, so one bad round gives one message.
            if (actual.Bits()[i] != expected.Bits()[i]) {
                ADD_FAILURE() << sw << "x" << sh << " -> " << dw << "x" << dh << ": pixel " << i % dw << ","
                              << i / dw << " is " << std::hex << actual.Bits()[i] << ", formula gives "
                              << expected.Bits()[i];
                break;
            }
        }
    }
}

// Sizes that divide the source exactly take their own road: pick (odd ratios) or rounded means of
// two neighbours (even ratios) per axis. Every byte must equal the general road's.
TEST(ResizeBilinear, WholeRatiosGiveTheGeneralBytes) {
    struct Case {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {
        {640, 360, 320, 180},
        {1280, 720, 320, 180},
        {1920, 1080, 320, 180},
        {48, 30, 16, 10},
        {45, 27, 15, 9},
        {40, 30, 8, 15},
        {12, 8, 12, 4},
        {30, 20, 10, 20},
        {7, 5, 1, 1},
        {8, 6, 1, 1},
        {64, 64, 64, 64},
        // Even ratios both ways with an odd count per row: the last pixel after the pairs.
        {42, 20, 21, 10},
        {36, 24, 9, 6},
    };
    std::mt19937 random(20261217);
    for (const Case& c : cases) {
        TFastDIB src, actual, expected;
        src.SetSize(c.sw, c.sh);
        // Extremes included: the means must neither overflow nor lose the rounding carry.
        for (std::size_t i = 0; i < src.PixelCount(); ++i)
            src.Bits()[i] = i % 7 == 0 ? 0xFFFFFFFFu : i % 7 == 1 ? 0u : uint32_t(random());
        actual.SetSize(c.dw, c.dh);
        expected.SetSize(c.dw, c.dh);

        ResizeBilinear(src, actual);
        // The reference is computed over a plain view of the same source pixels.
        ResizeBilinearSampled(TPixelView{src.Bits(), c.sw, c.sh}, expected);

        for (std::size_t i = 0; i < expected.PixelCount(); ++i) {
            if (actual.Bits()[i] != expected.Bits()[i]) {
                ADD_FAILURE() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << ": pixel "
                              << i % c.dw << "," << i / c.dw << " is " << std::hex << actual.Bits()[i]
                              << ", general " << expected.Bits()[i];
                break;
            }
        }
    }
}

TEST(ResizeBilinear, EmptyBitmapTouchesNothing) {
    TFastDIB full, empty;
    full.SetSize(4, 3);
    for (std::size_t i = 0; i < full.PixelCount(); ++i)
        full.Bits()[i] = 0x12345678;
    // Either side at zero, used as source or as destination, must leave the full bitmap's pixels
    // as they were.
    for (auto [w, h] : {std::pair{0, 3}, std::pair{4, 0}}) {
        empty.SetSize(w, h);
        ResizeBilinear(empty, full);
        ResizeBilinear(full, empty);
        for (std::size_t i = 0; i < full.PixelCount(); ++i)
            ASSERT_EQ(full.Bits()[i], 0x12345678u);
    }
}
