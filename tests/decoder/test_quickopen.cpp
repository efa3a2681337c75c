// decoder.so's quick open (qvdSetQuickOpen): the header alone describes an MP4 or Matroska file, and
// the open and keyframe seeks land without decoding the frames display order waits for; whatever a
// caller does after them, it gets the facts and frames a usual open gives: reading on from a landing,
// an exact seek just after one, the end, interlaced pictures, an open that decodes nothing.

#include "DecoderLibrary.h"
#include "TestVideo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

using testvideo::TCodec;
using testvideo::TVideoRecipe;

namespace {

struct TQuickCase {
    const char* Name;
    TVideoRecipe Recipe;
};

void PrintTo(const TQuickCase& c, std::ostream* out) {
    *out << c.Name;
}

// 25 fps, a keyframe every 12 frames (at 0, 0.48, 0.96 ... 2.88 s), B-frames between them.
TVideoRecipe QuickClip(TCodec codec, bool interlaced = false) {
    return TVideoRecipe{.Codec = codec,
                        .Width = 320,
                        .Height = 240,
                        .Frames = 75,
                        .KeyframeInterval = 12,
                        .BFrames = 2,
                        .Interlaced = interlaced};
}

// Pixels wider than high, which the header states for the open that reads no frame.
TVideoRecipe Anamorphic(TVideoRecipe recipe) {
    recipe.SarNum = 4;
    recipe.SarDen = 3;
    return recipe;
}

TVideoRecipe TenBit(TVideoRecipe recipe) {
    recipe.BitDepth = 10;
    return recipe;
}

enum class TStepKind { Read, Keyframe, Exact };

struct TStep {
    TStepKind Kind;
    int64_t Value; // frames to read, or the seek's microseconds
};

// Each landing followed by what a caller may do next.
const TStep kScript[] = {
    {TStepKind::Read, 3}, // on from the open's frame
    {TStepKind::Keyframe, 1'500'000},
    {TStepKind::Read, 3},
    {TStepKind::Keyframe, 1'000'000},
    {TStepKind::Exact, 1'100'000}, // forward within the landing's group of pictures
    {TStepKind::Read, 2},
    {TStepKind::Keyframe, 1'700'000},
    {TStepKind::Keyframe, 2'000'000}, // a landing straight after another
    {TStepKind::Read, 1},
    {TStepKind::Keyframe, 2'900'000},
    {TStepKind::Read, 5}, // past the end
    {TStepKind::Keyframe, 0},
    {TStepKind::Read, 2},
};

// An exact seek before anything is read, which an open that decoded nothing must place as usual.
const TStep kSeekFirstScript[] = {
    {TStepKind::Exact, 200'000},
    {TStepKind::Read, 2},
    {TStepKind::Keyframe, 1'000'000},
    {TStepKind::Read, 1},
};

class DecoderQuickOpenTest : public ::testing::TestWithParam<TQuickCase> {
protected:
    // The frames the script hands out, one entry per read: the index, -1 at the end, -2 for a
    // picture that is no frame of ours, -3 for a failure.
    std::vector<int> Run(bool quick, std::span<const TStep> script) {
        TDecoderLibrary::THandle video(lib);
        EXPECT_EQ(lib.qvdSetQuickOpen(video.Video(), quick ? 1 : 0), 0);
        const std::string path = testvideo::CachedVideo(GetParam().Recipe);
        EXPECT_EQ(video.Open(path), kOpenDone) << path;
        (quick ? quickInfo : usualInfo) = video.Info();
        std::vector<int> frames;
        for (const TStep& step : script) {
            if (step.Kind == TStepKind::Read) {
                for (int64_t read = 0; read < step.Value; ++read) {
                    const int32_t result = video.Next();
                    frames.push_back(result == kNextFrame   ? video.Index().value_or(-2)
                                     : result == kNextEnded ? -1
                                                            : -3);
                }
            } else {
                EXPECT_EQ(lib.qvdSeekTime(video.Video(), step.Value,
                                          step.Kind == TStepKind::Keyframe ? kSeekKeyframe : kSeekExact),
                          0);
            }
        }
        return frames;
    }

    TDecoderLibrary lib;
    TDecoderVideoInfo usualInfo{};
    TDecoderVideoInfo quickInfo{};
};

TEST_P(DecoderQuickOpenTest, GivesTheFramesOfAUsualOpen) {
    const std::vector<int> usual = Run(false, kScript);
    const std::vector<int> quick = Run(true, kScript);
    EXPECT_EQ(quick, usual);
    EXPECT_EQ(usual.front(), 0);
    EXPECT_EQ(quickInfo.FrameWidth, usualInfo.FrameWidth);
    EXPECT_EQ(quickInfo.FrameHeight, usualInfo.FrameHeight);
    EXPECT_EQ(quickInfo.DisplayWidth, usualInfo.DisplayWidth);
    EXPECT_EQ(quickInfo.DisplayHeight, usualInfo.DisplayHeight);
    EXPECT_EQ(quickInfo.FrameRate, usualInfo.FrameRate);
    EXPECT_EQ(quickInfo.AspectRatio, usualInfo.AspectRatio);
    EXPECT_EQ(quickInfo.Duration, usualInfo.Duration);
    EXPECT_EQ(quickInfo.DurationUs, usualInfo.DurationUs);
    EXPECT_EQ(quickInfo.Picture, usualInfo.Picture);
    EXPECT_STREQ(quickInfo.VideoCodec, usualInfo.VideoCodec);
    EXPECT_STREQ(quickInfo.AudioCodec, usualInfo.AudioCodec);
}

TEST_P(DecoderQuickOpenTest, PlacesASeekBeforeAnyReadAsAUsualOpen) {
    const std::vector<int> usual = Run(false, kSeekFirstScript);
    EXPECT_EQ(Run(true, kSeekFirstScript), usual);
    EXPECT_EQ(usual.front(), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, DecoderQuickOpenTest,
    ::testing::Values(TQuickCase{"H264_Mp4", QuickClip(TCodec::H264Mp4)},
                      TQuickCase{"H264_Mkv", QuickClip(TCodec::H264Mkv)},
                      TQuickCase{"Hevc_Mp4", QuickClip(TCodec::HevcMp4)},
                      TQuickCase{"Vp9_Webm", QuickClip(TCodec::Vp9Webm)},
                      // Opened on the header alone, the first frame decoded
                      // when read.
                      TQuickCase{"Vp8_Webm", QuickClip(TCodec::Vp8Webm)},
                      TQuickCase{"Anamorphic_Vp9_Mkv", Anamorphic(QuickClip(TCodec::Vp9Mkv))},
                      TQuickCase{"TenBit_Vp9_Webm", TenBit(QuickClip(TCodec::Vp9Webm))},
                      TQuickCase{"Anamorphic_H264_Mkv", Anamorphic(QuickClip(TCodec::H264Mkv))},
                      TQuickCase{"Interlaced_H264_Mkv", QuickClip(TCodec::H264Mkv, true)},
                      // Landing as usual: no whole pictures in its packets.
                      TQuickCase{"H264_Ts", QuickClip(TCodec::H264Ts)}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
