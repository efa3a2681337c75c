#pragma once
// A 32-bit bitmap of 0x00RRGGBB words with a table of row pointers in memory order; rows are packed
// (stride width x 4 bytes), so the whole picture is one block starting at row 0.
// Owns its pixel block and row table; not copyable. Used by one thread at a time, no locking.

#include "convert/PixelView.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TFastDIB {
public:
    TFastDIB() = default;
    TFastDIB(const TFastDIB&) = delete;
    TFastDIB& operator=(const TFastDIB&) = delete;

    // Reallocates for the new size; the pixel contents afterwards are unspecified. A width or height
    // below 1 leaves the bitmap empty (no block, 0 x 0). Only 32 bits per pixel are supported.
    void SetSize(int width, int height, int bpp = 32);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FPixels.empty(); }
    // Bytes from one row to the next.
    std::size_t Stride() const { return static_cast<std::size_t>(FWidth) * 4; }
    std::size_t PixelCount() const { return FPixels.size(); }

    // Null when empty.
    uint32_t* Bits() { return Empty() ? nullptr : FPixels.data(); }
    const uint32_t* Bits() const { return Empty() ? nullptr : FPixels.data(); }
    TPixelView View() const { return TPixelView{Bits(), FWidth, FHeight}; }
    // Row y in memory order; 0 <= y < Height().
    uint32_t* Row(int y) { return FRows[static_cast<std::size_t>(y)]; }
    const uint32_t* Row(int y) const { return FRows[static_cast<std::size_t>(y)]; }

private:
    int FWidth = 0;
    int FHeight = 0;
    std::vector<uint32_t> FPixels;
    std::vector<uint32_t*> FRows;
};
