#pragma once
// Bilinear resampling between 32-bit TFastDIBs in 16.16 fixed point, all four bytes of a pixel alike.
// Reads the source, writes only the destination; each thread keeps its own column tables, so calls
// on different threads need no locking.

class TFastDIB;

// Fills destination with source resampled to destination's size, sample positions centre-aligned,
// rows in memory order. Does nothing when either bitmap is empty.
void ResizeBilinear(const TFastDIB& source, TFastDIB& destination);
