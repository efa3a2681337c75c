// decoder.so's picture size (qvdSetPictureSize): from the next seek on, frames come scaled to the
// size asked for, turned as the full frames are, with wanted rows no longer counting, and never a
// word written past the picture; before that seek and after 0 x 0, the full frames as usual.

#include "DecoderLibrary.h"
#include "TestVideo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

using testvideo::TCodec;
using testvideo::TVideoRecipe;

namespace {

struct TPictureSizeCase {
    const char* Name;
    TVideoRecipe Recipe;
    int Width; // the picture asked for
    int Height;
    bool Quick;
};

void PrintTo(const TPictureSizeCase& c, std::ostream* out) {
    *out << c.Name;
}

TVideoRecipe Clip(TCodec codec, int rotation = 0, bool mirror = false) {
    return TVideoRecipe{.Codec = codec,
                        .Width = 320,
                        .Height = 192,
                        .Frames = 50,
                        .KeyframeInterval = 12,
                        .Rotation = rotation,
                        .Mirror = mirror};
}

constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr int kFrame = 30;
constexpr int64_t kFrameTimeUs = kFrame * 40'000; // 25 fps

// The mean difference of each colour byte between `picture` and the full frame sampled at the
// centres of the picture's pixels: a few steps for a picture of the same frame, ten times that for
// one turned or shifted wrong.
double MeanDifference(const std::vector<uint32_t>& picture, int width, int height,
                      const std::vector<uint32_t>& frame, int frameWidth, int frameHeight) {
    double total = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int fx = static_cast<int>((x + 0.5) * frameWidth / width);
            const int fy = static_cast<int>((y + 0.5) * frameHeight / height);
            const uint32_t a = picture[static_cast<size_t>(y) * width + x];
            const uint32_t b = frame[static_cast<size_t>(fy) * frameWidth + fx];
            for (int shift : {0, 8, 16})
                total +=
                    std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        }
    return total / (3.0 * width * height);
}

class DecoderPictureSizeTest : public ::testing::TestWithParam<TPictureSizeCase> {
protected:
    TDecoderLibrary lib;
};

TEST_P(DecoderPictureSizeTest, ScalesFromTheNextSeekOn) {
    const TPictureSizeCase& c = GetParam();
    const std::string path = testvideo::CachedVideo(c.Recipe);

    // The frame at full size, from a handle of its own.
    TDecoderLibrary::THandle full(lib);
    ASSERT_EQ(full.Open(path), kOpenDone) << path;
    ASSERT_EQ(lib.qvdSeekTime(full.Video(), kFrameTimeUs, kSeekExact), 0);
    ASSERT_EQ(full.Next(), kNextFrame);
    ASSERT_EQ(full.Index(), kFrame);

    TDecoderLibrary::THandle video(lib);
    ASSERT_EQ(lib.qvdSetQuickOpen(video.Video(), c.Quick ? 1 : 0), 0);
    ASSERT_EQ(video.Open(path), kOpenDone);
    const TDecoderVideoInfo& info = video.Info();
    ASSERT_EQ(lib.qvdSetPictureSize(video.Video(), c.Width, c.Height), 0) << lib.qvdLastError(video.Video());
    // Rows wanted at the full size do not count for a scaled picture, which reads them all.
    std::vector<uint8_t> rows(static_cast<size_t>(info.FrameHeight), 0);
    rows[0] = 1;
    ASSERT_EQ(lib.qvdSetWantedRows(video.Video(), rows.data(), static_cast<int32_t>(rows.size())), 0);

    ASSERT_EQ(video.Next(), kNextFrame);
    EXPECT_EQ(video.Index(), 0) << "the full frame until the next seek";

    const size_t words = static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height);
    std::vector<uint32_t> picture(words + static_cast<size_t>(info.FrameWidth) * info.FrameHeight,
                                  kUntouched);
    for (const int32_t how : {kSeekExact, kSeekKeyframe}) {
        SCOPED_TRACE(how == kSeekExact ? "exact seek" : "keyframe seek");
        ASSERT_EQ(lib.qvdSeekTime(video.Video(), kFrameTimeUs, how), 0);
        ASSERT_EQ(lib.qvdNextFrame(video.Video(), picture.data(), nullptr), kNextFrame);
        const int expected = how == kSeekExact ? kFrame : kFrame / 12 * 12;
        EXPECT_EQ(testvideo::ReadFrameIndex(picture.data(), c.Width, c.Height, c.Width), expected);
        size_t written = words;
        while (written < picture.size() && picture[written] == kUntouched)
            ++written;
        EXPECT_EQ(written, picture.size()) << "a word written past the picture";
        if (how == kSeekExact) {
            EXPECT_LT(
                MeanDifference(picture, c.Width, c.Height, full.Pixels(), info.FrameWidth, info.FrameHeight),
                12.0);
        }
    }

    // 0 x 0 goes back to the full frames, again from the next seek on, where wanted rows count.
    ASSERT_EQ(lib.qvdSetPictureSize(video.Video(), 0, 0), 0);
    ASSERT_EQ(lib.qvdSetWantedRows(video.Video(), nullptr, 0), 0);
    ASSERT_EQ(lib.qvdSeekTime(video.Video(), kFrameTimeUs, kSeekExact), 0);
    ASSERT_EQ(video.Next(), kNextFrame);
    EXPECT_EQ(video.Index(), kFrame);
    EXPECT_EQ(video.Pixels(), full.Pixels());
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, DecoderPictureSizeTest,
    ::testing::Values(TPictureSizeCase{"Smaller_Mp4", Clip(TCodec::H264Mp4), 80, 48, false},
                      TPictureSizeCase{"SmallerQuick_Webm", Clip(TCodec::Vp9Webm), 120, 72, true},
                      TPictureSizeCase{"OtherShape_Mp4", Clip(TCodec::H264Mp4), 96, 96, false},
                      TPictureSizeCase{"Larger_Mp4", Clip(TCodec::H264Mp4), 480, 288, false},
                      TPictureSizeCase{"Rotated90_Mp4", Clip(TCodec::H264Mp4, 90), 80, 48, true},
                      TPictureSizeCase{"Rotated270Mirrored_Mp4", Clip(TCodec::H264Mp4, 270, true), 160, 96,
                                       false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DecoderPictureSize, RefusesSizesBeyondThePictureLimits) {
    TDecoderLibrary lib;
    TDecoderLibrary::THandle video(lib);
    ASSERT_EQ(video.Open(testvideo::CachedVideo(Clip(TCodec::H264Mp4))), kOpenDone);
    const struct {
        int32_t Width;
        int32_t Height;
        int32_t Expected;
    } sizes[] = {{0, 0, 0}, {1, 1, 0}, {-1, 48, 1}, {0, 48, 1}, {80, 0, 1}, {16385, 16, 1}, {8000, 8000, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
        EXPECT_EQ(lib.qvdSetPictureSize(video.Video(), size.Width, size.Height), size.Expected);
        EXPECT_EQ(std::string(lib.qvdLastError(video.Video())).empty(), size.Expected == 0);
    }
}

} // namespace
