#pragma once
// In-place effects on a TFastDIB. They work on the caller's bitmap only and keep no state.

class TFastDIB;

// Reverses the order of the bitmap's rows in place (top first becomes bottom first, as FreeImage
// stores pictures). An empty bitmap is left alone.
void FlipRows(TFastDIB& bitmap);
