// decoder.so's seeks to any microsecond through its handles: exact ones land on the first frame at
// or after the time and give its time to the microsecond, keyframe ones on the keyframe at or before
// it and never on a frame after the time; the length, the end, and variable frame rates; program
// streams whose frames mostly carry no time.

#include "DecoderLibrary.h"
#include "TestVideo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

using testvideo::TCodec;
using testvideo::TVideoRecipe;

namespace {

struct TSeekCase {
    const char* Name;
    TVideoRecipe Recipe;
    // The container has an index of its keyframes, so a keyframe seek finds the nearest one.
    bool Indexed;
};

void PrintTo(const TSeekCase& c, std::ostream* out) {
    *out << c.Name;
}

// Keyframes every 12 frames, B-frames between them; 29.97 fps where the container stores its times
// exactly (a frame then starts a fraction of a microsecond after a whole one), 25 in Matroska, whose
// milliseconds hold 40 ms frames exactly.
TVideoRecipe SeekClip(TCodec codec, int rateNum, int rateDen) {
    return TVideoRecipe{.Codec = codec,
                        .Width = 320,
                        .Height = 240,
                        .RateNum = rateNum,
                        .RateDen = rateDen,
                        .Frames = 75,
                        .KeyframeInterval = 12,
                        .BFrames = 2};
}

// 2 s at 25 fps, then 2 s at 12.5 fps.
TVideoRecipe VariableClip(TCodec codec) {
    TVideoRecipe recipe = SeekClip(codec, 25, 1);
    recipe.Frames = 50;
    recipe.VariableRate = true;
    return recipe;
}

class DecoderTimeSeekTest : public ::testing::TestWithParam<TSeekCase> {
protected:
    void SetUp() override {
        const std::string path = testvideo::CachedVideo(Recipe());
        ASSERT_EQ(video.Open(path), kOpenDone) << path;
    }

    const TVideoRecipe& Recipe() const { return GetParam().Recipe; }

    // Frame `index`'s time in microseconds as a fraction: FramePts periods of RateDen / RateNum s.
    double FrameUs(int index) const {
        return static_cast<double>(testvideo::FramePts(Recipe(), index)) * Recipe().RateDen * 1e6 /
               Recipe().RateNum;
    }

    // Frame `index`'s time and `us` compared in whole numbers: FramePts * RateDen * 10^6 against
    // us * RateNum.
    int64_t Scaled(int index) const {
        return testvideo::FramePts(Recipe(), index) * Recipe().RateDen * 1000000;
    }
    bool StartsBefore(int index, int64_t us) const { return Scaled(index) < us * Recipe().RateNum; }
    bool StartsAfter(int index, int64_t us) const { return Scaled(index) > us * Recipe().RateNum; }

    // The first frame at or after `us` (ceil(us * rate) at a constant rate); Frames when none is.
    int FirstAtOrAfter(int64_t us) const {
        int index = 0;
        while (index < Recipe().Frames && StartsBefore(index, us))
            ++index;
        return index;
    }

    // The last frame at or before `us`.
    int LastAtOrBefore(int64_t us) const {
        int index = 0;
        while (index + 1 < Recipe().Frames && !StartsAfter(index + 1, us))
            ++index;
        return index;
    }

    // A second after the end of the last frame.
    int64_t PastTheEnd() const { return static_cast<int64_t>(FrameUs(Recipe().Frames)) + 1000000; }

    int32_t SeekTime(int64_t us, int32_t how) { return lib.qvdSeekTime(video.Video(), us, how); }

    // Takes the next frame and says which it is: -1 at the end, -2 for a picture that is no frame of
    // ours, -3 for a failure.
    int NextIndex() {
        const int32_t result = video.Next();
        if (result != kNextFrame)
            return result == kNextEnded ? -1 : -3;
        return video.Index().value_or(-2);
    }

    // The frame just taken is frame `index`: its time within a microsecond, its whole seconds.
    void ExpectTimeOf(int index) {
        EXPECT_NEAR(static_cast<double>(lib.qvdFrameTime(video.Video())), FrameUs(index), 1.0)
            << "frame " << index;
        EXPECT_EQ(video.Timestamp(), static_cast<int64_t>(FrameUs(index) / 1e6)) << "frame " << index;
    }

    TDecoderLibrary lib;
    TDecoderLibrary::THandle video{lib};
};

TEST_P(DecoderTimeSeekTest, EveryFrameTellsItsTime) {
    EXPECT_EQ(lib.qvdFrameTime(video.Video()), -1) << "before any frame";
    for (int i = 0; i < Recipe().Frames; ++i) {
        ASSERT_EQ(NextIndex(), i);
        ExpectTimeOf(i);
    }
    EXPECT_EQ(video.Next(), kNextEnded);
}

// The length runs to the end of the last frame, within a frame.
TEST_P(DecoderTimeSeekTest, KnowsItsLength) {
    const int frames = Recipe().Frames;
    const double lastFrameUs = FrameUs(frames) - FrameUs(frames - 1);
    EXPECT_NEAR(static_cast<double>(video.Info().DurationUs), FrameUs(frames), lastFrameUs);
}

// Times a microsecond before, at and after frames' starts, forwards within a group of pictures,
// across keyframes and back: each lands on the first frame at or after it, and the frames after it
// follow in order.
TEST_P(DecoderTimeSeekTest, ExactSeeksLandOnTheFirstFrameAtOrAfterTheTime) {
    const int last = Recipe().Frames - 1;
    for (const int frame : {37, 39, 12, last / 2 + 10, 1, 13, last, 0}) {
        const auto start = static_cast<int64_t>(FrameUs(frame));
        for (const int64_t us : {start - 1, start, start + 1}) {
            if (us < 0)
                continue;
            SCOPED_TRACE("seek to " + std::to_string(us) + " us");
            ASSERT_EQ(SeekTime(us, kSeekExact), 0) << lib.qvdLastError(video.Video());
            const int expected = FirstAtOrAfter(us);
            if (expected > last) {
                EXPECT_EQ(video.Next(), kNextEnded) << "past the last frame";
                continue;
            }
            ASSERT_EQ(NextIndex(), expected);
            ExpectTimeOf(expected);
            EXPECT_EQ(NextIndex(), expected < last ? expected + 1 : -1);
        }
    }
}

// Past the last frame and past the end the stream ends, until a seek back.
TEST_P(DecoderTimeSeekTest, SeeksPastTheEndEnd) {
    const int last = Recipe().Frames - 1;
    for (const int64_t us :
         {static_cast<int64_t>(FrameUs(last)) + 1, video.Info().DurationUs, PastTheEnd()}) {
        SCOPED_TRACE("seek to " + std::to_string(us) + " us");
        ASSERT_EQ(SeekTime(us, kSeekExact), 0);
        EXPECT_EQ(video.Next(), kNextEnded);
        EXPECT_EQ(video.Next(), kNextEnded);
    }
    ASSERT_EQ(SeekTime(0, kSeekExact), 0);
    EXPECT_EQ(NextIndex(), 0);
}

// A keyframe seek lands on a keyframe at or before the time (with an index, the last one), or, when
// frames after the one taken last lie at or before the time with no keyframe among them, on one of
// those: never on a frame after the time, nor on one already passed. Frames of 29.97 fps start a
// fraction of a microsecond after a whole one: a microsecond before the start, rounded up, is
// before the frame in every container.
TEST_P(DecoderTimeSeekTest, KeyframeSeeksLandOnAKeyframeAtOrBeforeTheTime) {
    const struct {
        int From;     // the frame taken before the seek; -1: the stream had ended
        int At;       // the time: the start of this frame, rounded up to a microsecond...
        int OffsetUs; // ...plus this
    } seeks[] = {{-1, 30, 10000}, {-1, 24, 0},  {-1, 24, -1},    {-1, 0, 10000},
                 {-1, 47, 10000}, {-1, 40, 0},  {40, 30, 10000}, {13, 20, 10000},
                 {13, 14, 0},     {13, 14, -1}, {13, 25, 10000}, {38, 38, 10000}};
    const int interval = Recipe().KeyframeInterval;
    for (const auto& seek : seeks) {
        const int64_t us = static_cast<int64_t>(std::ceil(FrameUs(seek.At))) + seek.OffsetUs;
        SCOPED_TRACE("from frame " + std::to_string(seek.From) + " to " + std::to_string(us) + " us");
        if (seek.From < 0) {
            ASSERT_EQ(SeekTime(PastTheEnd(), kSeekExact), 0);
            ASSERT_EQ(video.Next(), kNextEnded);
        } else {
            ASSERT_EQ(SeekTime(static_cast<int64_t>(FrameUs(seek.From)), kSeekExact), 0);
            ASSERT_EQ(NextIndex(), seek.From);
        }
        ASSERT_EQ(SeekTime(us, kSeekKeyframe), 0) << lib.qvdLastError(video.Video());
        const int landed = NextIndex();
        const int lastBefore = LastAtOrBefore(us);
        ASSERT_GE(landed, 0);
        EXPECT_LE(landed, lastBefore) << "a frame after the time";
        const bool keyframeBetween = seek.From < 0 || lastBefore / interval * interval > seek.From;
        if (keyframeBetween || lastBefore == seek.From) {
            EXPECT_EQ(landed % interval, 0) << "not a keyframe";
            if (GetParam().Indexed) {
                EXPECT_EQ(landed, lastBefore / interval * interval);
            }
        } else {
            EXPECT_TRUE(landed % interval == 0 || landed > seek.From) << landed;
        }
        ExpectTimeOf(landed);
        EXPECT_EQ(NextIndex(), landed + 1) << "the frames after it follow";
    }
}

// A program stream whose muxer stamps only every twelfth frame with a time (MPEG allows 0.7 s
// between stamps) and starts at 0.54 s: a seek lands on a packet whose frame starts before it, and
// counting on from there put frames a frame or more off their times.
using DecoderFewTimesSeekTest = DecoderTimeSeekTest;

TVideoRecipe FewTimes(TVideoRecipe recipe) {
    recipe.Frames = 250;
    recipe.TimedEvery = 12;
    return recipe;
}

TEST_P(DecoderFewTimesSeekTest, FramesBetweenStampsTellTheirTimes) {
    for (int i = 0; i < Recipe().Frames; ++i) {
        ASSERT_EQ(NextIndex(), i);
        ExpectTimeOf(i);
    }
}

// Every second, and times around frames on both sides of keyframes, backwards and forwards.
TEST_P(DecoderFewTimesSeekTest, ExactSeeksLandOnTheirFrame) {
    const int seconds = static_cast<int>(FrameUs(Recipe().Frames - 1) / 1e6);
    for (int second = 0; second <= seconds; ++second) {
        SCOPED_TRACE("second " + std::to_string(second));
        ASSERT_EQ(lib.qvdSeek(video.Video(), second), 0);
        const int expected = FirstAtOrAfter(int64_t{second} * 1000000);
        ASSERT_EQ(NextIndex(), expected);
        ExpectTimeOf(expected);
        EXPECT_EQ(NextIndex(), expected + 1);
    }
    for (const int frame : {75, 74, 160, 47, 48, 49, 100, 101, 13, 230}) {
        const auto start = static_cast<int64_t>(FrameUs(frame));
        for (const int64_t us : {start - 1, start + 1}) {
            SCOPED_TRACE("seek to " + std::to_string(us) + " us");
            ASSERT_EQ(SeekTime(us, kSeekExact), 0);
            const int expected = FirstAtOrAfter(us);
            ASSERT_EQ(NextIndex(), expected);
            ExpectTimeOf(expected);
        }
    }
}

TEST_P(DecoderFewTimesSeekTest, KeyframeSeeksLandAtOrBeforeTheTime) {
    for (const int frame : {75, 160, 30, 120}) {
        const auto us = static_cast<int64_t>(FrameUs(frame)) + 10000;
        SCOPED_TRACE("seek to " + std::to_string(us) + " us");
        ASSERT_EQ(SeekTime(us, kSeekKeyframe), 0);
        const int landed = NextIndex();
        ASSERT_GE(landed, 0);
        EXPECT_LE(landed, LastAtOrBefore(us));
        ExpectTimeOf(landed);
        EXPECT_EQ(NextIndex(), landed + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProgramStreams, DecoderFewTimesSeekTest,
    ::testing::Values(TSeekCase{"Gop50", FewTimes({.Codec = TCodec::Mpeg2Ps, .KeyframeInterval = 50}), false},
                      TSeekCase{"Interlaced_29_97",
                                FewTimes({.Codec = TCodec::Mpeg2Ps,
                                          .RateNum = 30000,
                                          .RateDen = 1001,
                                          .KeyframeInterval = 12,
                                          .Interlaced = true}),
                                false}),
    [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Containers, DecoderTimeSeekTest,
                         ::testing::Values(TSeekCase{"Mp4", SeekClip(TCodec::H264Mp4, 30000, 1001), true},
                                           TSeekCase{"Mkv", SeekClip(TCodec::H264Mkv, 25, 1), true},
                                           TSeekCase{"Ts", SeekClip(TCodec::H264Ts, 30000, 1001), false},
                                           TSeekCase{"VariableRate_Mp4", VariableClip(TCodec::H264Mp4), true},
                                           TSeekCase{"VariableRate_Mkv", VariableClip(TCodec::H264Mkv),
                                                     true}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
