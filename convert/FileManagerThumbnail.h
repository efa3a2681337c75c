#pragma once
// A file manager's thumbnail of one video, as the freedesktop thumbnail standard has it: a PNG of a
// representative frame (the middle of the video, past dull frames, at a keyframe: quick) no larger than
// the size asked on its long side, with the Thumb:: facts of the video in text chunks. Owns the decoder
// of its last Make until it is destroyed (a process that ends straight after it then never unloads
// decoder.so); one thread at a time.

#include "convert/SaveFileBytes.h"
#include "convert/ThumbnailerPng.h"
#include "source/VideoInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDecoder;

class TFileManagerThumbnail {
public:
    TFileManagerThumbnail();
    ~TFileManagerThumbnail();
    TFileManagerThumbnail(const TFileManagerThumbnail&) = delete;
    TFileManagerThumbnail& operator=(const TFileManagerThumbnail&) = delete;

    // How far from the middle a dull frame gives way to one that shows something.
    static constexpr int64_t ClearWindowUs = 4'000'000;

    // The picture's size for a video of displayWidth x displayHeight: its long side at most
    // longSide, the aspect kept, never larger than the video; each side at least 1.
    static void FitSize(int displayWidth, int displayHeight, int longSide, int& width, int& height);

    // Decodes and encodes the thumbnail of the video at path into memory; writes nothing. Throws
    // EMPEG2Error when the decoder refuses the file, Exception (with the file's name) otherwise.
    void Make(const std::string& path, int longSide);

    // Writes the PNG Make made, whole or not at all.
    [[nodiscard]] TSaveResult Save(const std::string& pngPath) const;

    // The facts of the last Make; the display size is the one the thumbnail keeps the shape of.
    const TVideoInfo& Video() const { return FVideo; }
    int DisplayWidth() const { return FDisplayWidth; }
    int DisplayHeight() const { return FDisplayHeight; }
    int64_t FrameTimeUs() const { return FFrameTimeUs; }
    const std::vector<TPngText>& Texts() const { return FTexts; }

private:
    std::unique_ptr<TDecoder> FDecoder;
    TThumbnailerPng FPng;
    TVideoInfo FVideo;
    int FDisplayWidth = 0;
    int FDisplayHeight = 0;
    int64_t FFrameTimeUs = 0;
    std::vector<TPngText> FTexts;
};
