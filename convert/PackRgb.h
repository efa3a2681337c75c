#pragma once
// The 0x00RRGGBB words of a picture as packed R, G, B bytes, rows top first without padding: what
// the PNG and WebP encoders take. Pure function; any thread.

#include "convert/PixelView.h"

#include <vector>

// Resizes rgb to Width x Height x 3 bytes and fills it.
void PackRgb(const TPixelView& picture, std::vector<unsigned char>& rgb);
