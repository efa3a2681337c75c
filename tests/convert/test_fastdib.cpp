/*
 * Checks the bitmap's sizing and the word copy: a 32-bit bitmap holds packed rows of uint32 pixels
 * laid end to end, so row y starts y times width pixels into the bits; any side below one gives an
 * empty bitmap with null bits, and other depths throw.
 */
#include "convert/FastDIB.h"
#include "platform/WordCopy.h"

#include <gtest/gtest.h>

#include <vector>

TEST(FastDIB, SizingBuildsPackedRowsInMemoryOrder) {
    TFastDIB dib;
    dib.SetSize(3, 4, 32);
    EXPECT_EQ(dib.Width(), 3);
    EXPECT_EQ(dib.Height(), 4);
    // Three pixels of four bytes make twelve bytes per row, with no padding.
    EXPECT_EQ(dib.Stride(), 12u);
    EXPECT_EQ(dib.PixelCount(), 12u);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(dib.Row(y), dib.Bits() + y * 3);

    dib.SetSize(5, 2);
    EXPECT_EQ(dib.Width(), 5);
    EXPECT_EQ(dib.Row(1), dib.Bits() + 5);
}

TEST(FastDIB, SizeBelowOneGivesEmptyBitmap) {
    const std::pair<int, int> sizes[] = {{0, 5}, {5, 0}, {0, 0}, {-1, 3}, {3, -7}};
    for (auto [w, h] : sizes) {
        TFastDIB dib;
        dib.SetSize(4, 4);
        dib.SetSize(w, h);
        EXPECT_TRUE(dib.Empty()) << w << "x" << h;
        EXPECT_EQ(dib.Width(), 0);
        EXPECT_EQ(dib.Height(), 0);
        EXPECT_EQ(dib.Bits(), nullptr);
        EXPECT_EQ(dib.PixelCount(), 0u);
    }
}

TEST(FastDIB, OtherDepthsAreRefused) {
    TFastDIB dib;
    EXPECT_ANY_THROW(dib.SetSize(2, 2, 24));
}

TEST(CopyWords, CopiesExactlyCountWords) {
    const std::vector<uint32_t> source = {1, 2, 3, 4};
    std::vector<uint32_t> destination(5, 0xDEADBEEF);
    CopyWords(source.data(), destination.data(), 3);
    EXPECT_EQ(destination, (std::vector<uint32_t>{1, 2, 3, 0xDEADBEEF, 0xDEADBEEF}));
    // A zero count must be accepted even with null pointers.
    CopyWords(nullptr, nullptr, 0);
}
