// A stand-in for decoder.so's handles: three 3x2 frames one second apart, whose pixels tell which
// file and which frame they come from. Names containing "bad" are refused, "huge" ones as too large,
// "nostream" and "gone" ones with the texts the real library gives for a file without a video
// stream and for one that is not there. A picture size counts from the next seek, as the library's
// does: the frames are then that many pixels of the same values.
// Every handle keeps its own file and position.

#include <cstdint>
#include <cstring>
#include <string>

#include "decoder/DecoderApi.h"

#ifndef FAKE_API_VERSION
#define FAKE_API_VERSION kDecoderApiVersion
#endif

namespace {

constexpr int Width = 3;
constexpr int Height = 2;
constexpr int FrameCount = 3;

} // namespace

struct TDecoderVideo {
    bool Opened = false;
    uint32_t Seed = 0;
    int Position = 0;
    int Pixels = Width * Height;     // what qvdNextFrame writes
    int NextPixels = Width * Height; // from the next seek on
    std::string LastError;
};

extern "C" {

int32_t qvdApiVersion(void) {
    return FAKE_API_VERSION;
}

TDecoderVideo* qvdCreate(void) {
    return new TDecoderVideo;
}

void qvdDestroy(TDecoderVideo* video) {
    delete video;
}

int32_t qvdOpen(TDecoderVideo* video, const char* path) {
    video->LastError.clear();
    if (std::strstr(path, "bad")) {
        video->LastError = "the fake refuses it";
        return kOpenFailed;
    }
    if (std::strstr(path, "nostream")) {
        video->LastError = std::string("no decodable video stream in ") + path;
        return kOpenFailed;
    }
    if (std::strstr(path, "gone")) {
        video->LastError = std::string("cannot open ") + path + ": No such file or directory";
        return kOpenFailed;
    }
    if (std::strstr(path, "huge")) {
        video->LastError = "its pictures are too large";
        return kOpenTooLarge;
    }
    // Pixel 0x00SSFFII: S the file name's first byte, F the frame, I the pixel.
    video->Seed = static_cast<unsigned char>(path[0]);
    video->Position = 0;
    video->Pixels = video->NextPixels = Width * Height;
    video->Opened = true;
    return kOpenDone;
}

int32_t qvdGetInfo(const TDecoderVideo* video, TDecoderVideoInfo* info) {
    if (!video->Opened)
        return 1;
    *info = TDecoderVideoInfo{.FrameWidth = Width,
                              .FrameHeight = Height,
                              .DisplayWidth = Width,
                              .DisplayHeight = Height,
                              .FrameRate = 25.0,
                              .AspectRatio = 1.5,
                              .Duration = FrameCount,
                              .Picture = 0,
                              .DurationUs = int64_t{FrameCount} * 1000000,
                              .VideoCodec = "fake",
                              .AudioCodec = ""};
    return 0;
}

int32_t qvdSeek(TDecoderVideo* video, int32_t second) {
    if (!video->Opened)
        return 1;
    video->Position = second < 0 ? 0 : second > FrameCount ? FrameCount : second;
    video->Pixels = video->NextPixels;
    return 0;
}

// One frame a second: a time seeks to its second.
int32_t qvdSeekTime(TDecoderVideo* video, int64_t microseconds, int32_t) {
    return qvdSeek(video, static_cast<int32_t>(microseconds / 1000000));
}

int64_t qvdFrameTime(const TDecoderVideo* video) {
    return video->Opened && video->Position > 0 ? int64_t{video->Position - 1} * 1000000 : -1;
}

int32_t qvdSetDeinterlace(TDecoderVideo*, int32_t mode) {
    return mode >= 0 && mode <= 2 ? 0 : 1;
}

#ifndef FAKE_WITHOUT_NEXT_FRAME
int32_t qvdNextFrame(TDecoderVideo* video, uint32_t* pixels, int64_t* timestamp) {
    if (!video->Opened)
        return kNextFailed;
    if (video->Position >= FrameCount)
        return kNextEnded;
    const auto frame = static_cast<uint32_t>(video->Position);
    for (uint32_t i = 0; i < static_cast<uint32_t>(video->Pixels); ++i)
        pixels[i] = video->Seed << 16 | frame << 8 | i;
    *timestamp = video->Position++;
    return kNextFrame;
}
#endif

// Whole frames are always a valid answer.
int32_t qvdSetWantedRows(TDecoderVideo* video, const uint8_t*, int32_t) {
    return video->Opened ? 0 : 1;
}

int32_t qvdSetDecodeThreads(TDecoderVideo*, int32_t threads) {
    return threads >= 0 ? 0 : 1;
}

// Its frames are the same either way.
int32_t qvdSetQuickOpen(TDecoderVideo*, int32_t quick) {
    return quick == 0 || quick == 1 ? 0 : 1;
}

int32_t qvdSetPictureSize(TDecoderVideo* video, int32_t width, int32_t height) {
    if (!video->Opened || width < 0 || height < 0 || (width == 0) != (height == 0) || width * height > 64)
        return 1;
    video->NextPixels = width ? width * height : Width * Height;
    return 0;
}

const char* qvdLastError(const TDecoderVideo* video) {
    return video->LastError.c_str();
}
}
