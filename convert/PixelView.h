#pragma once
// A picture read without being owned: packed rows of Width 32-bit words, top row first. Whoever
// makes one keeps the pixels alive while it is read.

#include <cstdint>

struct TPixelView {
    const uint32_t* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    bool Empty() const { return !Pixels || Width < 1 || Height < 1; }
};
