// decoder.so's deinterlacing through its handles: interlaced clips come out without combing at
// their moving bar unless told never to, progressive ones untouched unless told always to, one
// picture per frame from the open and after an exact seek, and the setting waits for the next open.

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

// Two seconds, keyframes at 0 and 25, B-frames where the codec has them.
TVideoRecipe Clip(TCodec codec, bool interlaced) {
    return TVideoRecipe{.Codec = codec,
                        .Width = 320,
                        .Height = 240,
                        .Frames = 50,
                        .KeyframeInterval = 25,
                        .BFrames = 2,
                        .Interlaced = interlaced};
}

// How much more adjacent rows differ than rows two apart in the moving bar's strip, per pixel (the
// bar is white on black, so green stands for the level): a woven frame's fields show the bar
// kMovingBarStep pixels apart and comb there; about 0 where the two fields agree.
double Combing(const TDecoderLibrary::THandle& video, const TVideoRecipe& recipe) {
    const testvideo::TBand band = testvideo::MovingBarBand(recipe);
    const int width = video.Info().FrameWidth;
    const auto level = [&](int x, int y) {
        return static_cast<int>(video.Pixels()[static_cast<size_t>(y) * width + x] >> 8 & 0xFF);
    };
    int64_t adjacent = 0, sameField = 0;
    for (int y = band.Y0; y + 2 < band.Y1; ++y)
        for (int x = band.X0; x < band.X1; ++x) {
            adjacent += std::abs(level(x, y) - level(x, y + 1));
            sameField += std::abs(level(x, y) - level(x, y + 2));
        }
    return static_cast<double>(adjacent - sameField) /
           (static_cast<double>(band.X1 - band.X0) * (band.Y1 - band.Y0 - 2));
}

// Woven frames comb by 5 levels of luma or more (test_testvideo), 5.8 in full-range RGB.
constexpr double kWoven = 5;
constexpr double kDeinterlaced = 1;

enum class TLook {
    Deinterlaced,     // no combing at the bar
    Woven,            // combing at the bar
    AsNever,          // the very pixels of kDeinterlaceNever
    ChangedFromNever, // other pixels than kDeinterlaceNever's
};

struct TModeCase {
    const char* Name;
    TVideoRecipe Recipe;
    int32_t Mode;
    int32_t Picture; // the info's flags
    TLook Look;
    // The second group of pictures' keyframe in display order: 25 for H.264; MPEG-2 shows the two
    // B-frames coded after the I-frame before it, at 27.
    int Keyframe = 25;
};

void PrintTo(const TModeCase& c, std::ostream* out) {
    *out << c.Name;
}

// The clip opened with the case's mode, and beside it with kDeinterlaceNever, to compare with.
class DecoderDeinterlaceTest : public ::testing::TestWithParam<TModeCase> {
protected:
    void SetUp() override {
        const std::string path = testvideo::CachedVideo(GetParam().Recipe);
        ASSERT_EQ(lib.qvdSetDeinterlace(video.Video(), GetParam().Mode), 0);
        ASSERT_EQ(lib.qvdSetDeinterlace(never.Video(), kDeinterlaceNever), 0);
        ASSERT_EQ(video.Open(path), kOpenDone) << path;
        ASSERT_EQ(never.Open(path), kOpenDone) << path;
    }

    // Both handles' frames from `first` to the last, then the end: each frame once, looking as the
    // mode says.
    void ReadToTheEnd(int first) {
        const TModeCase& c = GetParam();
        for (int i = first; i < c.Recipe.Frames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            ASSERT_EQ(video.Next(), kNextFrame);
            ASSERT_EQ(never.Next(), kNextFrame);
            ASSERT_EQ(video.Index(), i);
            ASSERT_EQ(never.Index(), i);
            const int64_t us = int64_t{i} * c.Recipe.RateDen * 1000000 / c.Recipe.RateNum;
            EXPECT_EQ(lib.qvdFrameTime(video.Video()), us);
            EXPECT_EQ(video.Timestamp(), us / 1000000);
            switch (c.Look) {
            case TLook::Deinterlaced:
                EXPECT_LT(Combing(video, c.Recipe), kDeinterlaced);
                break;
            case TLook::Woven:
                EXPECT_GT(Combing(video, c.Recipe), kWoven);
                break;
            case TLook::AsNever:
                EXPECT_EQ(video.Pixels(), never.Pixels());
                break;
            case TLook::ChangedFromNever:
                EXPECT_NE(video.Pixels(), never.Pixels());
                break;
            }
        }
        EXPECT_EQ(video.Next(), kNextEnded) << "a frame after the last one";
    }

    TDecoderLibrary lib;
    TDecoderLibrary::THandle video{lib};
    TDecoderLibrary::THandle never{lib};
};

TEST_P(DecoderDeinterlaceTest, EveryFrameOnceFromTheOpen) {
    EXPECT_EQ(video.Info().Picture, GetParam().Picture);
    EXPECT_EQ(never.Info().Picture, 0);
    ReadToTheEnd(0);
}

// Seeks into the middle of a group of pictures, forwards and back: an exact seek's deinterlacer sees
// the frames around the target, which it interpolates from, and hands out the target first; a
// keyframe seek's starts at the keyframe.
TEST_P(DecoderDeinterlaceTest, EveryFrameOnceAfterASeek) {
    const TVideoRecipe& recipe = GetParam().Recipe;
    const struct {
        int32_t How;
        int Frame;   // the time: this frame's start
        int Landing; // the frame landed on; -1: the keyframe before it
    } seeks[] = {{kSeekExact, 30, 30}, {kSeekExact, 12, 12}, {kSeekKeyframe, 37, -1}, {kSeekExact, 37, 37}};
    for (const auto& seek : seeks) {
        SCOPED_TRACE(std::string(seek.How == kSeekExact ? "exact" : "keyframe") + " seek to frame " +
                     std::to_string(seek.Frame));
        const int64_t us = int64_t{seek.Frame} * recipe.RateDen * 1000000 / recipe.RateNum;
        ASSERT_EQ(lib.qvdSeekTime(video.Video(), us, seek.How), 0);
        ASSERT_EQ(lib.qvdSeekTime(never.Video(), us, seek.How), 0);
        ReadToTheEnd(seek.Landing < 0 ? GetParam().Keyframe : seek.Landing);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DecoderDeinterlaceTest,
    ::testing::Values(
        TModeCase{"Mpeg2Ps_Auto", Clip(TCodec::Mpeg2Ps, true), kDeinterlaceAuto, kPictureInterlaced,
                  TLook::Deinterlaced, 27},
        TModeCase{"H264Mkv_Auto", Clip(TCodec::H264Mkv, true), kDeinterlaceAuto, kPictureInterlaced,
                  TLook::Deinterlaced},
        TModeCase{"H264Ts_Auto", Clip(TCodec::H264Ts, true), kDeinterlaceAuto, kPictureInterlaced,
                  TLook::Deinterlaced},
        TModeCase{"H264Ts_Always", Clip(TCodec::H264Ts, true), kDeinterlaceAlways, kPictureInterlaced,
                  TLook::Deinterlaced},
        TModeCase{"Mpeg2Ps_Never", Clip(TCodec::Mpeg2Ps, true), kDeinterlaceNever, 0, TLook::Woven, 27},
        TModeCase{"Progressive_Auto", Clip(TCodec::H264Mkv, false), kDeinterlaceAuto, 0, TLook::AsNever},
        TModeCase{"Progressive_Always", Clip(TCodec::H264Mkv, false), kDeinterlaceAlways, kPictureInterlaced,
                  TLook::ChangedFromNever}),
    [](const auto& info) { return std::string(info.param.Name); });

// The setting belongs to the next open: the open file keeps deinterlacing, the next one does not.
TEST(DecoderDeinterlaceSetting, TakesEffectAtTheNextOpen) {
    TDecoderLibrary lib;
    TDecoderLibrary::THandle video(lib);
    const TVideoRecipe recipe = Clip(TCodec::Mpeg2Ps, true);
    const std::string path = testvideo::CachedVideo(recipe);
    ASSERT_EQ(video.Open(path), kOpenDone);
    ASSERT_EQ(lib.qvdSetDeinterlace(video.Video(), kDeinterlaceNever), 0);
    TDecoderVideoInfo info{};
    ASSERT_EQ(lib.qvdGetInfo(video.Video(), &info), 0);
    EXPECT_EQ(info.Picture, kPictureInterlaced);
    ASSERT_EQ(lib.qvdSeekTime(video.Video(), 1000000, kSeekExact), 0);
    ASSERT_EQ(video.Next(), kNextFrame);
    EXPECT_LT(Combing(video, recipe), kDeinterlaced);

    ASSERT_EQ(video.Open(path), kOpenDone);
    EXPECT_EQ(video.Info().Picture, 0);
    ASSERT_EQ(video.Next(), kNextFrame);
    EXPECT_GT(Combing(video, recipe), kWoven);
}

} // namespace
