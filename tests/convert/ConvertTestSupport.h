#pragma once
// A private folder per test, and reading back what the pipeline wrote.

#include "TestSupport.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Temp.Made()); }

    TTempFolder Temp{"qv-convert"};
    const std::string Folder = Temp.Path; // with a trailing "/"
};

struct FreeImageUnload {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImagePtr = std::unique_ptr<FIBITMAP, FreeImageUnload>;

inline FreeImagePtr LoadJpeg(const std::string& path) {
    return FreeImagePtr(FreeImage_Load(FIF_JPEG, path.c_str(), 0));
}

// The colour at (x, y) counted from the top row of the picture, as 0x00RRGGBB.
inline uint32_t PixelFromTop(FIBITMAP* bitmap, int x, int y) {
    RGBQUAD colour{};
    const unsigned height = FreeImage_GetHeight(bitmap);
    EXPECT_TRUE(FreeImage_GetPixelColor(bitmap, x, height - 1 - y, &colour));
    return uint32_t(colour.rgbRed) << 16 | uint32_t(colour.rgbGreen) << 8 | colour.rgbBlue;
}

inline std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Largest difference of the three colour bytes.
inline int ColourDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}
