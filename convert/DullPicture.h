#pragma once
// Whether a picture says nothing: nearly all black, or nearly one flat colour (a fade, a title
// card's background, a blank between scenes). Such frames make poor thumbnails. Stateless; any thread.

#include <cstdint>
#include <vector>

// `pixels`: width x height 0x00RRGGBB words, top row first; `rows`: one entry per row, nonzero for
// the rows that hold the picture (the others may hold anything), or empty for all of them.
bool IsDullPicture(const uint32_t* pixels, int width, int height, const std::vector<uint8_t>& rows);
