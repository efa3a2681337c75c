#pragma once
// Pictures for the panel tests: frames made of exactly representable colours, and reading pixels back.

#include "decoder/DecoderContract.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

// The colours that survive a trip through SDL's 8-bit dummy screen (its 3-3-2 palette) unchanged.
inline uint32_t PaletteColour(int index) {
    const uint32_t i = static_cast<uint32_t>(index) & 0xFF;
    const uint32_t r3 = i >> 5, g3 = (i >> 2) & 7, b2 = i & 3;
    const uint32_t r = (r3 << 5) | (r3 << 2) | (r3 >> 1);
    const uint32_t g = (g3 << 5) | (g3 << 2) | (g3 >> 1);
    const uint32_t b = b2 * 0x55;
    return (r << 16) | (g << 8) | b;
}

// Neighbouring pixels always differ, so a mapping off by one shows. Entry 255 stays out (see
// UseMappedPaletteBlit).
inline uint32_t PatternColour(int x, int y) {
    return PaletteColour(1 + (x * 7 + y * 13) % 254);
}

// SDL 1.2.15 blits 32-bit pixels onto an 8-bit screen with the identity palette by repeating the first
// pixel of each row; with any other palette it maps every pixel. Moving entry 255 a little off white
// leaves entries 0 to 254 exact and takes the mapped path.
inline void UseMappedPaletteBlit(SDL_Surface* screen) {
    if (screen != nullptr && screen->format->BitsPerPixel == 8) {
        SDL_Color offWhite{254, 254, 254, 0};
        SDL_SetColors(screen, &offWhite, 255, 1);
    }
}

struct TTestFrame {
    std::vector<uint32_t> Pixels;
    TDecoderFrame Frame{};
    int Width = 0, Height = 0;

    TTestFrame(int width, int height)
        : Pixels(static_cast<size_t>(width) * height), Width(width), Height(height) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                Pixels[static_cast<size_t>(y) * width + x] = PatternColour(x, y);
        Frame.Pixels = Pixels.data();
    }
    TTestFrame(int width, int height, uint32_t colour)
        : Pixels(static_cast<size_t>(width) * height, colour), Width(width), Height(height) {
        Frame.Pixels = Pixels.data();
    }
};

// The pixel at (x, y) as 0x00RRGGBB, whatever the surface's depth.
inline uint32_t ReadPixel(SDL_Surface* surface, int x, int y) {
    SDL_LockSurface(surface);
    const uint8_t* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch +
                       x * surface->format->BytesPerPixel;
    Uint32 value = 0;
    switch (surface->format->BytesPerPixel) {
    case 1:
        value = *p;
        break;
    case 2:
        value = *reinterpret_cast<const Uint16*>(p);
        break;
    case 3:
        value = p[0] | (p[1] << 8) | (p[2] << 16);
        break;
    default:
        value = *reinterpret_cast<const Uint32*>(p);
        break;
    }
    SDL_UnlockSurface(surface);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// The source index the nearest-neighbour scaling takes for destination index d of a target of
// length target from a source of length source: the source pixel nearest to d * source / target,
// halves up, never past the last one.
inline int NearestSource(int d, int source, int target) {
    const int64_t s = (2 * int64_t(d) * source + target) / (2 * int64_t(target));
    return static_cast<int>(s < source - 1 ? s : source - 1);
}
