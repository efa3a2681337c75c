#include "convert/FileManagerThumbnail.h"

#include "convert/FileUri.h"
#include "convert/FrameGrabber.h"
#include "convert/JobDefaults.h"
#include "convert/VideoMimeType.h"
#include "platform/Exception.h"
#include "source/DecoderLoader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

TFileManagerThumbnail::TFileManagerThumbnail() = default;
TFileManagerThumbnail::~TFileManagerThumbnail() = default;

void TFileManagerThumbnail::FitSize(int displayWidth, int displayHeight, int longSide, int& width,
                                    int& height) {
    width = std::max(displayWidth, 1);
    height = std::max(displayHeight, 1);
    const int longest = std::max(width, height);
    if (longest <= longSide)
        return;
    const double scale = static_cast<double>(longSide) / longest;
    width = std::clamp(static_cast<int>(std::lround(width * scale)), 1, longSide);
    height = std::clamp(static_cast<int>(std::lround(height * scale)), 1, longSide);
}

void TFileManagerThumbnail::Make(const std::string& path, int longSide) {
    FTexts.clear();
    struct stat facts {};
    if (stat(path.c_str(), &facts) != 0)
        throw Exception("Cannot read \"" + path + "\": " + std::strerror(errno));

    FDecoder.reset();
    FDecoder = std::make_unique<TDecoder>("");
    TDecoder& decoder = *FDecoder;
    // One frame is wanted: a single decoding thread starts at once, where the codec's threads
    // would first each take a frame of their own; from the open on, whose first frames count too.
    decoder.SetDecodeThreads(1);
    decoder.SetQuickOpen(true);
    decoder.Open(path);
    FVideo = decoder.Info();
    // The shape of the program's own thumbnails at the video's size: non-square pixels change the
    // height, as the sizes a user picks do.
    FDisplayWidth = FVideo.DisplayWidth;
    FDisplayHeight = ThumbHeightFor(FVideo.DisplayWidth, FVideo.DisplayHeight, FVideo.AspectRatio);
    int width = 0;
    int height = 0;
    FitSize(FDisplayWidth, FDisplayHeight, longSide, width, height);
    // The decoder scales the frame as it converts it: the full frame's memory, whose pages cost more
    // to fault in than the scaling does, is never touched, and the picture is filtered, not sampled.
    TFrameGrabber grabber(decoder, width, height, TGrabScaling::Decoder);
    const int64_t middle = FVideo.LengthUs() / 2;
    if (!grabber.GrabClear(middle, TSeekMode::Keyframe, std::min(ClearWindowUs, middle)))
        throw Exception("No frame of \"" + path + "\" could be read");
    FFrameTimeUs = grabber.TimeUs();

    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    FTexts = {
        {"Thumb::URI", FileUriOf(absolute)},
        {"Thumb::MTime", std::to_string(facts.st_mtime)},
        {"Thumb::Size", std::to_string(facts.st_size)},
    };
    if (const std::string type = VideoMimeType(path); !type.empty())
        FTexts.push_back({"Thumb::Mimetype", type});
    FTexts.push_back({"Thumb::Image::Width", std::to_string(FDisplayWidth)});
    FTexts.push_back({"Thumb::Image::Height", std::to_string(FDisplayHeight)});
    FTexts.push_back({"Thumb::Movie::Length", std::to_string(FVideo.Duration)});
    FPng.Encode(grabber.Picture().View(), FTexts);
}

TSaveResult TFileManagerThumbnail::Save(const std::string& pngPath) const {
    return SaveFileBytes(pngPath, FPng.Bytes().data(), FPng.Bytes().size());
}
