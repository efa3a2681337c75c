#pragma once
// A private folder per test, and reading back what the pipeline wrote.

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Temp.Made()); }

    TTempFolder Temp{"qv-convert"};
    const std::string Folder = Temp.Path; // with a trailing "/"
};

inline std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A JPEG file decoded: 0x00RRGGBB words, top row first, and how its colour was subsampled.
struct TDecodedJpeg {
    int Width = 0;
    int Height = 0;
    int Subsampling = -1; // TJSAMP_*
    std::vector<uint32_t> Pixels;
    uint32_t At(int x, int y) const { return Pixels[std::size_t(y) * Width + x]; }
};

// nullopt when the file is no JPEG the library can read.
inline std::optional<TDecodedJpeg> DecodeJpeg(const std::string& path) {
    std::vector<char> bytes = FileBytes(path);
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return std::nullopt;
    TDecodedJpeg picture;
    int colourspace = 0;
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    bool ok = tjDecompressHeader3(handle, data, bytes.size(), &picture.Width, &picture.Height,
                                  &picture.Subsampling, &colourspace) == 0;
    if (ok) {
        picture.Pixels.resize(std::size_t(picture.Width) * picture.Height);
        ok = tjDecompress2(handle, data, bytes.size(),
                           reinterpret_cast<unsigned char*>(picture.Pixels.data()), picture.Width,
                           picture.Width * 4, picture.Height, TJPF_BGRX, TJFLAG_ACCURATEDCT) == 0;
        for (uint32_t& pixel : picture.Pixels)
            pixel &= 0xFFFFFF;
    }
    tjDestroy(handle);
    if (!ok)
        return std::nullopt;
    return picture;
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
