// A stand-in for decoder.so: three 3x2 frames one second apart, whose pixels tell which file and which
// frame they come from. Names containing "bad" are refused. Each loaded module keeps its own state.

#include <cstring>

#include "decoder/DecoderContract.h"

namespace {

constexpr int Width = 3;
constexpr int Height = 2;
constexpr int FrameCount = 3;

TDecoderFileInfo OpenInfo;
TDecoderFileInfo NoFileInfo;
TDecoderFileInfo* CurrentInfo = &NoFileInfo;

uint32_t Pixels[FrameCount][Width * Height];
TDecoderFrame Frames[FrameCount];
// One record per frame plus the end of the stream (Timestamp -1), so a stale pointer shows.
TDecoderFrameInfo FrameInfos[FrameCount + 1];
TDecoderFrameInfo* LastInfo = &FrameInfos[0];
int Position = 0;

} // namespace

extern "C" {

int32_t openFile(const char* fileName, int32_t, int32_t) {
    Position = 0;
    if (std::strstr(fileName, "bad")) {
        // Like a library that drops the previous file before it fails.
        CurrentInfo = &NoFileInfo;
        return 1;
    }
    if (std::strstr(fileName, "huge"))
        return 2; // pictures beyond the library's limits
    // Pixel 0x00SSFFII: S the file name's first byte, F the frame, I the pixel.
    const uint32_t seed = static_cast<unsigned char>(fileName[0]);
    for (int f = 0; f < FrameCount; ++f) {
        for (int i = 0; i < Width * Height; ++i)
            Pixels[f][i] = seed << 16 | static_cast<uint32_t>(f) << 8 | static_cast<uint32_t>(i);
        Frames[f].Pixels = Pixels[f];
        FrameInfos[f].Timestamp = f;
    }
    FrameInfos[FrameCount].Timestamp = -1;
    OpenInfo = TDecoderFileInfo{};
    OpenInfo.FrameWidth = Width;
    OpenInfo.FrameHeight = Height;
    OpenInfo.DisplayWidth = Width;
    OpenInfo.DisplayHeight = Height;
    OpenInfo.FrameRate = 25.0;
    OpenInfo.AspectRatio = 1.5;
    OpenInfo.Duration = FrameCount;
    CurrentInfo = &OpenInfo;
    LastInfo = &FrameInfos[0];
    return 0;
}

TDecoderFileInfo* getFileInfo() {
    return CurrentInfo;
}

TDecoderFrameInfo* getFrameInfo() {
    return LastInfo;
}

TDecoderFrame* getFrame() {
    return Position < FrameCount ? &Frames[Position] : nullptr;
}

TDecoderFrame* getNextFrame() {
    LastInfo = &FrameInfos[Position];
    return Position < FrameCount ? &Frames[Position++] : nullptr;
}

int32_t seek(int32_t second) {
    Position = second < 0 ? 0 : second > FrameCount ? FrameCount : second;
    return 0;
}

// Whole frames are always a valid answer.
int32_t setWantedRows(const uint8_t*, int32_t) {
    return 0;
}

int32_t setDecodeThreads(int32_t threads) {
    return threads < 0 ? 1 : 0;
}

#ifndef FAKE_WITHOUT_CONVERT
int32_t convert() {
    return 0;
}
#endif
}
