#pragma once
// The YUV matrix and range a frame is converted to RGB with. Stateless; any thread.

#include "FfmpegPtr.h"

// Sets the scaler's source matrix and range for `frame`, converting to full-range RGB: the matrix the
// frame declares (BT.601, BT.709, BT.2020, FCC, SMPTE 240M), else BT.709 for pictures of 720 rows and
// more and BT.601 below, as players guess; full range when declared or for the yuvj formats, else
// limited. Leaves RGB and palette sources alone, and the scaler when it already is so.
void MatchColourDetails(SwsContext* scaler, const AVFrame& frame);
