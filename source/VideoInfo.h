#pragma once
// TVideoInfo: the facts of an open video, as the decoder gives them. One value read by the player,
// the status line and the jobs; a plain value, any thread.

#include <cstdint>

struct TVideoInfo {
    int32_t FrameWidth = 0; // the decoded picture, the size of a frame buffer
    int32_t FrameHeight = 0;
    int32_t DisplayWidth = 0; // as shown: turned and with square pixels
    int32_t DisplayHeight = 0;
    double FrameRate = 0; // the file's own rate
    double AspectRatio = 0;
    int32_t Duration = 0; // whole seconds
};
