#pragma once
// The first C contract of decoder.so: the records its seven exports hand out and their
// signatures, all acting on one default video of the library. Plain C layout; records and frames
// belong to the library. Programs of our own use the handles of DecoderApi.h instead.

#include <cstddef>
#include <cstdint>

extern "C" {

struct TDecoderFileInfo {
    uint8_t Reserved1[8];
    int32_t FrameWidth;
    int32_t FrameHeight;
    int32_t DisplayWidth;
    int32_t DisplayHeight;
    double FrameRate;
    double AspectRatio;
    int32_t DurationHours;
    int32_t DurationMinutes;
    int32_t DurationSeconds;
    int32_t Reserved2;
    int32_t Duration;
    int32_t Reserved3; // pads the record to a multiple of 8; never read
};

struct TDecoderFrameInfo {
    int64_t Timestamp;
};

struct TDecoderFrame {
    // Rows of 32-bit 0x00RRGGBB words, top row first, no row padding. They stay as handed out until
    // the third getNextFrame after the one that gave them (an openFile ends them at once), so a
    // caller may still read two frames while it takes the next; the record itself changes each call.
    uint32_t* Pixels;
};

// What openFile returns: 0 opened, anything else a refusal; kOpenTooLarge says why.
enum : int32_t {
    kOpenDone = 0,
    kOpenFailed = 1,
    kOpenTooLarge = 2, // pictures beyond 16384 on a side, 8K UHD in all, or the H.264 or MPEG-2 level
};

using TOpenFile = int32_t (*)(const char* fileName, int32_t param1, int32_t param2);
using TGetFileInfo = TDecoderFileInfo* (*)();
using TGetFrameInfo = TDecoderFrameInfo* (*)();
using TGetFrame = TDecoderFrame* (*)();
using TGetNextFrame = TDecoderFrame* (*)();
using TSeek = int32_t (*)(int32_t second);
using TConvert = int32_t (*)();
}

static_assert(offsetof(TDecoderFileInfo, FrameWidth) == 8);
static_assert(offsetof(TDecoderFileInfo, FrameHeight) == 12);
static_assert(offsetof(TDecoderFileInfo, DisplayWidth) == 16);
static_assert(offsetof(TDecoderFileInfo, DisplayHeight) == 20);
static_assert(offsetof(TDecoderFileInfo, FrameRate) == 24);
static_assert(offsetof(TDecoderFileInfo, AspectRatio) == 32);
static_assert(offsetof(TDecoderFileInfo, DurationHours) == 40);
static_assert(offsetof(TDecoderFileInfo, DurationMinutes) == 44);
static_assert(offsetof(TDecoderFileInfo, DurationSeconds) == 48);
static_assert(offsetof(TDecoderFileInfo, Reserved2) == 52);
static_assert(offsetof(TDecoderFileInfo, Duration) == 56);
static_assert(offsetof(TDecoderFrameInfo, Timestamp) == 0);
static_assert(offsetof(TDecoderFrame, Pixels) == 0);
