// libFuzzer entry: any bytes go through openFile as a file, then a bounded read, one seek and a
// second bounded read; then through a quick open's handle, a keyframe seek and a bounded read on from
// it. AddressSanitizer watches every pixel read at the edges of each frame and every one written.

#include "decoder/DecoderApi.h"
#include "decoder/DecoderContract.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" {
int32_t openFile(const char* fileName, int32_t param1, int32_t param2);
TDecoderFileInfo* getFileInfo();
TDecoderFrameInfo* getFrameInfo();
TDecoderFrame* getNextFrame();
int32_t seek(int32_t second);
}

namespace {

constexpr int kFramesBeforeSeek = 40;
constexpr int kFramesAfterSeek = 10;

uint32_t ReadFrames(int count) {
    const TDecoderFileInfo* info = getFileInfo();
    const size_t words = static_cast<size_t>(info->FrameWidth) * static_cast<size_t>(info->FrameHeight);
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        const TDecoderFrame* frame = getNextFrame();
        if (!frame)
            break;
        // The first and the last word of the promised size must be readable.
        sum += frame->Pixels[0] + frame->Pixels[words - 1];
        sum += static_cast<uint32_t>(getFrameInfo()->Timestamp);
    }
    return sum;
}

// As a file manager's thumbnail opens the file, and reading on past its landing.
void QuickPass(const std::string& path, uint8_t where) {
    TDecoderVideo* const video = qvdCreate();
    if (!video)
        return;
    TDecoderVideoInfo info{};
    if (qvdSetQuickOpen(video, 1) == 0 && qvdOpen(video, path.c_str()) == kOpenDone &&
        qvdGetInfo(video, &info) == 0) {
        // Half the passes ask for a small picture, as the thumbnail does, so that the scaled road
        // keeps to its size too. It counts from a seek that succeeds.
        const bool scaled = where & 8;
        int32_t width = info.FrameWidth;
        int32_t height = info.FrameHeight;
        if (scaled) {
            width = std::max(width / 5, 1);
            height = std::max(height / 5, 1);
            if (qvdSetPictureSize(video, width, height) != 0)
                __builtin_trap();
        }
        // Exactly the promised size, so that a word written beyond it is caught.
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
        int64_t timestamp = 0;
        const bool landed = qvdSeekTime(video, info.DurationUs / 8 * (where % 8), kSeekKeyframe) == 0;
        if (landed || !scaled)
            for (int i = 0; i < kFramesAfterSeek && qvdNextFrame(video, pixels.data(), &timestamp) > 0; ++i) {
            }
    }
    qvdDestroy(video);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A file of its own for every input: the library keeps the previous one open until it is replaced.
    const int fd = memfd_create("qv-decoder-fuzz", 0);
    if (fd < 0)
        return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (openFile(path.c_str(), 0, 0) == 0) {
        const TDecoderFileInfo* info = getFileInfo();
        if (info->FrameWidth <= 0 || info->FrameHeight <= 0)
            __builtin_trap();
        volatile uint32_t sink = ReadFrames(kFramesBeforeSeek);
        seek(size > 0 ? data[size / 2] % 8 - 1 : 0);
        sink = sink + ReadFrames(kFramesAfterSeek);
    }
    QuickPass(path, size > 0 ? data[size / 3] : 0);
    close(fd);
    return 0;
}
