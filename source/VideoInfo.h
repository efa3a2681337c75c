#pragma once
// TVideoInfo: what an open video is, as the loader reads it from decoder.so once per open. A plain
// value: copied freely, owned by whoever holds it, read from any thread.

#include <cstddef>
#include <cstdint>

struct TVideoInfo {
    int32_t FrameWidth = 0; // the decoded picture: the size of a frame buffer
    int32_t FrameHeight = 0;
    int32_t DisplayWidth = 0; // after rotation and pixel aspect
    int32_t DisplayHeight = 0;
    double FrameRate = 0; // the file's own rate
    double AspectRatio = 0;
    int32_t Duration = 0; // whole seconds

    // The duration as a clock shows it.
    int32_t DurationHours() const { return Duration / 3600; }
    int32_t DurationMinutes() const { return Duration / 60 % 60; }
    int32_t DurationSeconds() const { return Duration % 60; }
    // Words in one frame buffer.
    std::size_t FrameWords() const {
        return static_cast<std::size_t>(FrameWidth > 0 ? FrameWidth : 0) *
               static_cast<std::size_t>(FrameHeight > 0 ? FrameHeight : 0);
    }
};
