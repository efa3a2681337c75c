#pragma once
// Bilinear resampling of 32-bit pictures in 16.16 fixed point, all four bytes of a pixel alike.
// Reads the source, writes only the destination; each thread keeps its own column tables, so calls
// on different threads need no locking.

#include "convert/PixelView.h"

#include <cstdint>
#include <vector>

class TFastDIB;

// Fills destination with source resampled to destination's size, sample positions centre-aligned,
// rows in memory order. Does nothing when either picture is empty. Sizes that divide the source's
// exactly take a shorter road to the same bytes.
void ResizeBilinear(const TPixelView& source, TFastDIB& destination);
void ResizeBilinear(const TFastDIB& source, TFastDIB& destination);

// The general road for every ratio; what the shorter one must match.
void ResizeBilinearSampled(const TPixelView& source, TFastDIB& destination);

// The source rows ResizeBilinear reads when it makes destinationHeight rows of sourceHeight: one
// entry per source row, 1 where it is read, 0 where it is not.
std::vector<uint8_t> RowsRead(int sourceHeight, int destinationHeight);
