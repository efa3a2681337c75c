// decoder.so through its C exports: file information, frames in order with their timestamps,
// exact seeks, the end of the stream, replacing the open file and damaged input.

#include "DecoderLibrary.h"
#include "TestSupport.h"
#include "TestVideo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace testvideo {
// Readable test names in failure reports.
void PrintTo(const TVideoRecipe& recipe, std::ostream* out) {
    *out << "codec " << static_cast<int>(recipe.Codec) << ", " << recipe.Width << "x" << recipe.Height << ", "
         << recipe.RateNum << "/" << recipe.RateDen << " fps, " << recipe.Frames << " frames";
}
} // namespace testvideo

using testvideo::TCodec;
using testvideo::TVideoRecipe;

namespace {

const char* CodecName(TCodec codec) {
    switch (codec) {
    case TCodec::Flv1:
        return "FLV1";
    case TCodec::H264Flv:
        return "H.264 FLV";
    case TCodec::H264Mp4:
        return "F4V";
    default: // the other containers have a table of their own
        return "?";
    }
}

TVideoRecipe SmallVideo(TCodec codec, int frames, int gop = 25) {
    TVideoRecipe recipe{
        .Codec = codec, .Width = 160, .Height = 120, .Frames = frames, .KeyframeInterval = gop};
    return recipe;
}

class DecoderLibraryTest : public ::testing::Test {
protected:
    void Open(const TVideoRecipe& recipe) {
        const std::string path = testvideo::CachedVideo(recipe);
        ASSERT_EQ(lib.openFile(path.c_str(), 0, 0), 0) << path;
    }

    TDecoderLibrary lib;
};

TEST_F(DecoderLibraryTest, ExportsAreHarmlessBeforeAnyFile) {
    EXPECT_EQ(lib.getNextFrame(), nullptr);
    lib.seek(3);
    EXPECT_EQ(lib.getNextFrame(), nullptr);
    ASSERT_NE(lib.getFileInfo(), nullptr);
    EXPECT_EQ(lib.getFileInfo()->FrameWidth, 0);
    ASSERT_NE(lib.getFrameInfo(), nullptr);
    EXPECT_EQ(lib.getFrame(), nullptr);
    EXPECT_EQ(lib.convert(), 0);
}

struct TInfoCase {
    const char* Name;
    TVideoRecipe Recipe;
    double FrameRate;
    double AspectRatio;
    int Duration;
};

void PrintTo(const TInfoCase& c, std::ostream* out) {
    *out << c.Name;
}

class DecoderLibraryInfoTest : public DecoderLibraryTest, public ::testing::WithParamInterface<TInfoCase> {};

TEST_P(DecoderLibraryInfoTest, DescribesTheFile) {
    const TInfoCase& c = GetParam();
    Open(c.Recipe);
    const TDecoderFileInfo* info = lib.getFileInfo();
    EXPECT_EQ(info->FrameWidth, c.Recipe.Width);
    EXPECT_EQ(info->FrameHeight, c.Recipe.Height);
    EXPECT_EQ(info->DisplayWidth, c.Recipe.Width);
    EXPECT_EQ(info->DisplayHeight, c.Recipe.Height);
    EXPECT_NEAR(info->FrameRate, c.FrameRate, 0.01);
    EXPECT_NEAR(info->AspectRatio, c.AspectRatio, 0.01);
    EXPECT_EQ(info->Duration, c.Duration);
    EXPECT_EQ(info->DurationHours * 3600 + info->DurationMinutes * 60 + info->DurationSeconds,
              info->Duration);
    EXPECT_EQ(lib.getFrameInfo()->Timestamp, 0);
}

TVideoRecipe InfoRecipe(TCodec codec, int width, int height, int rateNum, int rateDen, int frames,
                        int sarNum = 1, int sarDen = 1) {
    TVideoRecipe recipe = SmallVideo(codec, frames);
    recipe.Width = width;
    recipe.Height = height;
    recipe.RateNum = rateNum;
    recipe.RateDen = rateDen;
    recipe.SarNum = sarNum;
    recipe.SarDen = sarDen;
    return recipe;
}

// Lengths of 2.4 s keep the whole-second floor clear of any rounding of the container's duration.
INSTANTIATE_TEST_SUITE_P(
    Files, DecoderLibraryInfoTest,
    ::testing::Values(
        TInfoCase{"Flv1_25", InfoRecipe(TCodec::Flv1, 160, 120, 25, 1, 60), 25, 4.0 / 3, 2},
        TInfoCase{"Flv1_12_5", InfoRecipe(TCodec::Flv1, 176, 144, 25, 2, 30), 12.5, 176.0 / 144, 2},
        TInfoCase{"H264_29_97", InfoRecipe(TCodec::H264Flv, 160, 120, 30000, 1001, 72), 29.97, 4.0 / 3, 2},
        TInfoCase{"H264_Sar4_3", InfoRecipe(TCodec::H264Flv, 160, 120, 25, 1, 60, 4, 3), 25, 16.0 / 9, 2},
        TInfoCase{"F4V_Sar16_11", InfoRecipe(TCodec::H264Mp4, 176, 144, 25, 1, 85, 16, 11), 25,
                  176.0 * 16 / 11 / 144, 3}),
    [](const auto& info) { return std::string(info.param.Name); });

class DecoderLibraryStreamTest : public DecoderLibraryTest,
                                 public ::testing::WithParamInterface<TVideoRecipe> {};

TEST_P(DecoderLibraryStreamTest, EveryFrameInOrderWithItsSecond) {
    const TVideoRecipe& recipe = GetParam();
    Open(recipe);
    for (int i = 0; i < recipe.Frames; ++i) {
        TDecoderFrame* frame = lib.getNextFrame();
        ASSERT_NE(frame, nullptr) << "frame " << i;
        const TDecoderFileInfo* info = lib.getFileInfo();
        if (i == 0) {
            // The unused top byte of every word is 0.
            for (int p = 0; p < info->FrameWidth * info->FrameHeight; ++p)
                ASSERT_EQ(frame->Pixels[p] >> 24, 0u) << "pixel " << p;
        }
        EXPECT_EQ(
            testvideo::ReadFrameIndex(frame->Pixels, info->FrameWidth, info->FrameHeight, info->FrameWidth),
            i);
        EXPECT_EQ(lib.getFrameInfo()->Timestamp, static_cast<int64_t>(i) * recipe.RateDen / recipe.RateNum)
            << "frame " << i;
    }
    EXPECT_EQ(lib.getNextFrame(), nullptr);
    EXPECT_EQ(lib.getNextFrame(), nullptr) << "the end stays the end";
}

TVideoRecipe StreamRecipe(TCodec codec, int rateNum, int rateDen, int frames) {
    TVideoRecipe recipe = SmallVideo(codec, frames);
    recipe.RateNum = rateNum;
    recipe.RateDen = rateDen;
    return recipe;
}

INSTANTIATE_TEST_SUITE_P(Files, DecoderLibraryStreamTest,
                         ::testing::Values(StreamRecipe(TCodec::Flv1, 25, 1, 60),
                                           StreamRecipe(TCodec::H264Flv, 30000, 1001, 75),
                                           StreamRecipe(TCodec::H264Mp4, 25, 2, 40)),
                         [](const auto& info) {
                             std::string name = std::string(CodecName(info.param.Codec)) + "_" +
                                                std::to_string(info.param.RateNum) + "_" +
                                                std::to_string(info.param.RateDen);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

struct TSeekCase {
    const char* Name;
    TCodec Codec;
    int Gop;
    int BFrames;
    int Second;
    int Expected; // frame index; -1 = end of stream
};

void PrintTo(const TSeekCase& c, std::ostream* out) {
    *out << c.Name;
}

class DecoderLibrarySeekTest : public DecoderLibraryTest, public ::testing::WithParamInterface<TSeekCase> {};

// Five seconds at 25 fps: second s starts with frame 25 s.
TEST_P(DecoderLibrarySeekTest, LandsOnTheFirstFrameOfTheSecond) {
    const TSeekCase& c = GetParam();
    TVideoRecipe recipe = SmallVideo(c.Codec, 125, c.Gop);
    recipe.BFrames = c.BFrames;
    Open(recipe);
    // Start from somewhere else than the beginning.
    for (int i = 0; i < 30; ++i)
        ASSERT_NE(lib.getNextFrame(), nullptr);

    lib.seek(c.Second);
    if (c.Expected < 0) {
        EXPECT_EQ(lib.getNextFrame(), nullptr);
        return;
    }
    ASSERT_EQ(lib.NextIndex(), c.Expected);
    EXPECT_EQ(lib.getFrameInfo()->Timestamp, c.Expected / 25);
    // Nothing is lost or repeated after the landing.
    for (int i = c.Expected + 1; i < recipe.Frames; ++i)
        ASSERT_EQ(lib.NextIndex(), i);
    EXPECT_EQ(lib.getNextFrame(), nullptr);
}

// Keyframes every 49 frames fall on 0, 49, 98; every 51 frames on 0, 51, 102; every 100 on 0, 100.
INSTANTIATE_TEST_SUITE_P(Targets, DecoderLibrarySeekTest,
                         ::testing::Values(TSeekCase{"H264_Start", TCodec::H264Flv, 49, 2, 0, 0},
                                           TSeekCase{"H264_Negative", TCodec::H264Flv, 49, 2, -5, 0},
                                           TSeekCase{"H264_InsideFirstGop", TCodec::H264Flv, 49, 2, 1, 25},
                                           TSeekCase{"H264_JustAfterKeyframe", TCodec::H264Flv, 49, 2, 2, 50},
                                           TSeekCase{"H264_JustBeforeKeyframe", TCodec::H264Flv, 51, 2, 2,
                                                     50},
                                           TSeekCase{"H264_OnKeyframe", TCodec::H264Flv, 25, 3, 2, 50},
                                           TSeekCase{"H264_LastSecond", TCodec::H264Flv, 51, 3, 4, 100},
                                           TSeekCase{"H264_LongGop", TCodec::H264Flv, 100, 3, 3, 75},
                                           TSeekCase{"H264_PastTheEnd", TCodec::H264Flv, 49, 2, 6, -1},
                                           TSeekCase{"Flv1_Start", TCodec::Flv1, 49, 0, 0, 0},
                                           TSeekCase{"Flv1_InsideFirstGop", TCodec::Flv1, 49, 0, 1, 25},
                                           TSeekCase{"Flv1_JustAfterKeyframe", TCodec::Flv1, 49, 0, 2, 50},
                                           TSeekCase{"Flv1_JustBeforeKeyframe", TCodec::Flv1, 51, 0, 4, 100},
                                           TSeekCase{"Flv1_LastSecond", TCodec::Flv1, 100, 0, 4, 100},
                                           TSeekCase{"Flv1_PastTheEnd", TCodec::Flv1, 49, 0, 5, -1},
                                           TSeekCase{"F4V_JustBeforeKeyframe", TCodec::H264Mp4, 51, 2, 2, 50},
                                           TSeekCase{"F4V_JustAfterKeyframe", TCodec::H264Mp4, 49, 2, 4, 100},
                                           TSeekCase{"F4V_Start", TCodec::H264Mp4, 49, 2, 0, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TScriptCase {
    const char* Name;
    TCodec Codec;
    // Steps run in order: "sN" seeks to second N, "N" reads a frame and expects index N (with its
    // second as timestamp), "end" expects the end of the stream, "tN" expects timestamp N.
    std::vector<std::string> Steps;
};

void PrintTo(const TScriptCase& c, std::ostream* out) {
    *out << c.Name;
}

class DecoderLibraryScriptTest : public DecoderLibraryTest,
                                 public ::testing::WithParamInterface<TScriptCase> {};

// Reads and seeks mixed the way the play manager and the thumbnail jobs mix them: the frame
// decoded ahead of the caller must never show up after a seek, nor change the reported second.
TEST_P(DecoderLibraryScriptTest, FollowsTheCallsExactly) {
    const TScriptCase& c = GetParam();
    Open(SmallVideo(c.Codec, 125, 49));
    for (size_t i = 0; i < c.Steps.size(); ++i) {
        const std::string& step = c.Steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + step);
        if (step[0] == 's') {
            EXPECT_EQ(lib.seek(std::stoi(step.substr(1))), 0);
        } else if (step == "end") {
            ASSERT_EQ(lib.getNextFrame(), nullptr);
        } else if (step[0] == 't') {
            EXPECT_EQ(lib.getFrameInfo()->Timestamp, std::stoi(step.substr(1)));
        } else {
            const int index = std::stoi(step);
            ASSERT_EQ(lib.NextIndex(), index);
            EXPECT_EQ(lib.getFrameInfo()->Timestamp, index / 25);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DecoderLibraryScriptTest,
    ::testing::Values(
        TScriptCase{"PreviewThenPlay", TCodec::H264Flv, {"0", "1", "2", "3", "4"}},
        TScriptCase{"SeekRightAfterOpen", TCodec::H264Flv, {"s2", "50", "51", "52"}},
        TScriptCase{
            "PiecesOneFrameEach", TCodec::H264Flv, {"s1", "25", "s3", "75", "s0", "0", "s4", "100", "101"}},
        TScriptCase{"SeekBackAfterReadingOn", TCodec::H264Flv, {"0", "1", "2", "s0", "0", "1", "2", "3"}},
        TScriptCase{"SeekTwiceWithoutReading", TCodec::H264Mp4, {"0", "1", "2", "s4", "s1", "25", "26"}},
        TScriptCase{"PastTheEndKeepsTheLastSecond",
                    TCodec::H264Flv,
                    {"s2", "50", "51", "52", "s9", "end", "t2", "end"}},
        TScriptCase{
            "EndThenSeekIntoIt", TCodec::Flv1, {"s4", "100", "101", "s6", "end", "s3", "75", "76", "77"}},
        TScriptCase{"Flv1Pieces", TCodec::Flv1, {"0", "1", "s2", "50", "s1", "25", "26", "27", "s4", "100"}},
        // Targets ahead with no keyframe in between are decoded forward, not sought.
        TScriptCase{
            "ForwardInsideAGop", TCodec::H264Flv, {"s0", "0", "s1", "25", "26", "s1", "25", "s3", "75"}},
        TScriptCase{
            "ForwardAfterReadingOn", TCodec::H264Flv, {"0", "1", "2", "3", "s1", "25", "26", "s0", "0"}},
        TScriptCase{"ForwardInTheLastGop", TCodec::H264Mp4, {"s2", "50", "s3", "75", "76", "s4", "100"}},
        TScriptCase{"Flv1Forward", TCodec::Flv1, {"s0", "0", "s1", "25", "s2", "50", "51", "s4", "100"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A frame stays as handed out through the next two calls, until the one after them, while the
// library already works on the frames after it: a caller may read two frames while it takes the next.
TEST_F(DecoderLibraryTest, FrameStaysIntactUntilTheThirdCallAfterIt) {
    Open(SmallVideo(TCodec::H264Flv, 60));
    const TDecoderFileInfo* info = lib.getFileInfo();
    const size_t words = static_cast<size_t>(info->FrameWidth) * static_cast<size_t>(info->FrameHeight);
    struct THandedOut {
        const uint32_t* Pixels;
        std::vector<uint32_t> Copy;
    };
    std::deque<THandedOut> earlier; // the last two frames, oldest first
    for (int i = 0; i < 60; ++i) {
        const TDecoderFrame* frame = lib.getNextFrame();
        ASSERT_NE(frame, nullptr) << "frame " << i;
        const std::vector<uint32_t> copy(frame->Pixels, frame->Pixels + words);
        // Reading the index takes a while: time for a stray write into any of them to land.
        ASSERT_EQ(
            testvideo::ReadFrameIndex(frame->Pixels, info->FrameWidth, info->FrameHeight, info->FrameWidth),
            i);
        ASSERT_TRUE(std::equal(copy.begin(), copy.end(), frame->Pixels)) << "frame " << i << " changed";
        for (size_t k = 0; k < earlier.size(); ++k) {
            ASSERT_TRUE(std::equal(earlier[k].Copy.begin(), earlier[k].Copy.end(), earlier[k].Pixels))
                << "frame " << i - static_cast<int>(earlier.size() - k) << " changed by the call for frame "
                << i;
        }
        earlier.push_back({frame->Pixels, copy});
        if (earlier.size() > 2)
            earlier.pop_front();
    }
}

// A caller that reads only some rows says so; from the next seek on those rows are exact (the
// others may hold anything), and after every row is asked for again, whole frames come back.
TEST_F(DecoderLibraryTest, WantedRowsTakeEffectAtTheNextSeek) {
    TDecoderLibrary::THandle video(lib);
    EXPECT_EQ(lib.qvdSetWantedRows(video.Video(), nullptr, 0), 1) << "no file is open";
    ASSERT_EQ(video.Open(testvideo::CachedVideo(SmallVideo(TCodec::H264Flv, 30))), kOpenDone);
    const auto width = static_cast<size_t>(video.Info().FrameWidth);
    const auto height = static_cast<size_t>(video.Info().FrameHeight);
    constexpr int Frames = 8;
    std::vector<std::vector<uint32_t>> whole;
    for (int i = 0; i < Frames; ++i) {
        ASSERT_EQ(video.Next(), kNextFrame);
        whole.push_back(video.Pixels());
    }
    // Pairs as a 1:6 reduction reads them, one odd row alone, and the last row.
    std::vector<uint8_t> rows(height, 0);
    for (size_t y = 0; y < height; ++y)
        rows[y] = y % 6 == 2 || y % 6 == 3 || y == 41 || y == height - 1;
    EXPECT_EQ(lib.qvdSetWantedRows(video.Video(), rows.data(), static_cast<int32_t>(height - 1)), 1)
        << "a list too short";
    EXPECT_STRNE(lib.qvdLastError(video.Video()), "");
    ASSERT_EQ(lib.qvdSetWantedRows(video.Video(), rows.data(), static_cast<int32_t>(height)), 0);
    for (const bool everyRow : {false, true}) {
        if (everyRow) {
            ASSERT_EQ(lib.qvdSetWantedRows(video.Video(), nullptr, 0), 0);
        }
        ASSERT_EQ(lib.qvdSeek(video.Video(), 0), 0);
        for (int i = 0; i < Frames; ++i) {
            ASSERT_EQ(video.Next(), kNextFrame);
            const uint32_t* pixels = video.Pixels().data();
            for (size_t y = 0; y < height; ++y)
                if (everyRow || rows[y]) {
                    ASSERT_TRUE(std::equal(pixels + y * width, pixels + (y + 1) * width,
                                           whole[static_cast<size_t>(i)].begin() + y * width))
                        << "frame " << i << ", row " << y
                        << (everyRow ? " after every row was asked for" : "");
                }
        }
    }
}

// The decoding threads a caller asks for change where the time goes, never a frame: from the open
// (asked before it) or from the next seek on, one thread, two (the codec's frame threads) and the
// library's own choice decode the same pictures, landing on the same frame.
TEST_F(DecoderLibraryTest, DecodeThreadsLeaveTheFramesAsTheyAre) {
    TDecoderLibrary::THandle video(lib);
    EXPECT_EQ(lib.qvdSetDecodeThreads(video.Video(), 2), 0) << "kept for the open";
    ASSERT_EQ(video.Open(testvideo::CachedVideo(SmallVideo(TCodec::H264Flv, 60))), kOpenDone);
    std::vector<std::vector<uint32_t>> fromTheOpen;
    while (video.Next() == kNextFrame)
        fromTheOpen.push_back(video.Pixels());
    ASSERT_EQ(fromTheOpen.size(), 60u);
    EXPECT_EQ(lib.qvdSetDecodeThreads(video.Video(), -1), 1);
    const auto framesFromSecondOne = [&] {
        std::vector<std::vector<uint32_t>> frames;
        EXPECT_EQ(lib.qvdSeek(video.Video(), 1), 0);
        while (video.Next() == kNextFrame)
            frames.push_back(video.Pixels());
        return frames;
    };
    const std::vector<std::vector<uint32_t>> expected = framesFromSecondOne();
    ASSERT_EQ(expected.size(), 35u);
    for (const int32_t threads : {2, 1, 0}) {
        ASSERT_EQ(lib.qvdSetDecodeThreads(video.Video(), threads), 0);
        EXPECT_TRUE(framesFromSecondOne() == expected) << threads << " threads";
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), fromTheOpen.end() - 35))
        << "opened on two threads";
}

TEST_F(DecoderLibraryTest, SeeksBackAfterTheEnd) {
    Open(SmallVideo(TCodec::H264Flv, 60));
    while (lib.getNextFrame()) {
    }
    lib.seek(1);
    EXPECT_EQ(lib.NextIndex(), 25);
    while (lib.getNextFrame()) {
    }
    lib.seek(0);
    EXPECT_EQ(lib.NextIndex(), 0);
    EXPECT_EQ(lib.getFrameInfo()->Timestamp, 0);
}

TEST_F(DecoderLibraryTest, SecondOpenReplacesTheFile) {
    Open(SmallVideo(TCodec::Flv1, 60));
    for (int i = 0; i < 40; ++i)
        ASSERT_NE(lib.getNextFrame(), nullptr);

    TVideoRecipe other = SmallVideo(TCodec::H264Mp4, 30);
    other.Width = 176;
    other.Height = 144;
    Open(other);
    EXPECT_EQ(lib.getFileInfo()->FrameWidth, 176);
    EXPECT_EQ(lib.getFileInfo()->FrameHeight, 144);
    EXPECT_EQ(lib.getFrameInfo()->Timestamp, 0);
    EXPECT_EQ(lib.NextIndex(), 0);
}

TEST_F(DecoderLibraryTest, FailedOpenKeepsTheOpenFile) {
    Open(SmallVideo(TCodec::H264Flv, 60));
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(lib.getNextFrame(), nullptr);
    const TDecoderFileInfo* info = lib.getFileInfo();

    EXPECT_NE(lib.openFile("/nonexistent/folder/clip.flv", 0, 0), 0);
    EXPECT_NE(lib.openFile("", 0, 0), 0);
    EXPECT_NE(lib.openFile(nullptr, 0, 0), 0);

    EXPECT_EQ(lib.getFileInfo(), info);
    EXPECT_EQ(info->FrameWidth, 160);
    EXPECT_EQ(lib.NextIndex(), 10);
}

struct TBrokenCase {
    const char* Name;
    testvideo::TBroken Kind;
    bool Opens;
};

void PrintTo(const TBrokenCase& c, std::ostream* out) {
    *out << c.Name;
}

class DecoderLibraryBrokenTest : public DecoderLibraryTest,
                                 public ::testing::WithParamInterface<TBrokenCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.Made());
        FPath = Folder.Path + GetParam().Name + ".flv";
        ASSERT_EQ(testvideo::WriteBroken(FPath, GetParam().Kind), "");
    }

    TTempFolder Folder{"qv-decoder"};
    std::string FPath;
};

// Whatever the damage, the file is refused or its stream ends; reading and seeking stay safe.
TEST_P(DecoderLibraryBrokenTest, FailsOrEndsCleanly) {
    const int result = lib.openFile(FPath.c_str(), 0, 0);
    if (!GetParam().Opens) {
        EXPECT_NE(result, 0);
        EXPECT_EQ(lib.getNextFrame(), nullptr);
        return;
    }
    ASSERT_EQ(result, 0);
    const TDecoderFileInfo* info = lib.getFileInfo();
    EXPECT_GT(info->FrameWidth, 0);
    EXPECT_GT(info->FrameHeight, 0);
    int frames = 0;
    while (lib.getNextFrame())
        ASSERT_LT(++frames, 100000);
    EXPECT_GT(frames, 0);
    lib.seek(1);
    while (lib.getNextFrame())
        ASSERT_LT(++frames, 200000);
    lib.seek(0);
    EXPECT_NE(lib.getNextFrame(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecoderLibraryBrokenTest,
                         ::testing::Values(TBrokenCase{"Empty", testvideo::TBroken::Empty, false},
                                           TBrokenCase{"Garbage", testvideo::TBroken::Garbage, false},
                                           TBrokenCase{"HeaderOnly", testvideo::TBroken::HeaderOnly, false},
                                           TBrokenCase{"Truncated", testvideo::TBroken::Truncated, true},
                                           TBrokenCase{"Corrupted", testvideo::TBroken::Corrupted, true},
                                           TBrokenCase{"AudioWithCover", testvideo::TBroken::AudioWithCover,
                                                       false}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TSizeChangeCase {
    const char* Name;
    TVideoRecipe Recipe;
    int Width; // the file's frame size the library settles on
    int Height;
    int FirstReadable; // a 2 x 2 picture scaled up shows no index
};

void PrintTo(const TSizeChangeCase& c, std::ostream* out) {
    *out << c.Name;
}

TVideoRecipe SizeChangeRecipe(int firstWidth, int firstHeight, bool everyFrame) {
    TVideoRecipe recipe = SmallVideo(TCodec::Flv1, 50);
    recipe.FirstWidth = firstWidth;
    recipe.FirstHeight = firstHeight;
    recipe.EveryFrameResized = everyFrame;
    return recipe;
}

class DecoderLibrarySizeChangeTest : public DecoderLibraryTest,
                                     public ::testing::WithParamInterface<TSizeChangeCase> {
protected:
    // Reads up to `count` frames from the position, each as a whole picture of the file's size.
    void ExpectFramesFrom(int first, int count) {
        const TSizeChangeCase& c = GetParam();
        const size_t words = static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height);
        for (int i = first; i < first + count; ++i) {
            const TDecoderFrame* frame = lib.getNextFrame();
            ASSERT_NE(frame, nullptr) << "frame " << i;
            // The last word of the promised size is there (AddressSanitizer checks the read).
            EXPECT_EQ(frame->Pixels[words - 1] >> 24, 0u) << "frame " << i;
            if (i >= c.FirstReadable) {
                EXPECT_EQ(testvideo::ReadFrameIndex(frame->Pixels, c.Width, c.Height, c.Width), i);
            }
        }
    }
};

// Every frame comes at the file's frame size, whatever size its own picture has, read in a row or
// after a seek; the buffers then go with the next open, which is where a write past them shows.
TEST_P(DecoderLibrarySizeChangeTest, EveryFrameAtTheFileSize) {
    const TSizeChangeCase& c = GetParam();
    Open(c.Recipe);
    const TDecoderFileInfo* info = lib.getFileInfo();
    ASSERT_EQ(info->FrameWidth, c.Width);
    ASSERT_EQ(info->FrameHeight, c.Height);
    EXPECT_EQ(info->DisplayWidth, c.Width);
    EXPECT_EQ(info->DisplayHeight, c.Height);
    ExpectFramesFrom(0, c.Recipe.Frames);
    EXPECT_EQ(lib.getNextFrame(), nullptr);
    lib.seek(0);
    ExpectFramesFrom(0, 3);
    lib.seek(1);
    ExpectFramesFrom(25, 3);
    Open(SmallVideo(TCodec::Flv1, 10));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DecoderLibrarySizeChangeTest,
    ::testing::Values(TSizeChangeCase{"FirstSmaller", SizeChangeRecipe(2, 2, false), 160, 120, 1},
                      TSizeChangeCase{"FirstNarrow", SizeChangeRecipe(2, 120, false), 160, 120, 1},
                      TSizeChangeCase{"FirstLarger", SizeChangeRecipe(640, 480, false), 160, 120, 0},
                      TSizeChangeCase{"FirstHuge", SizeChangeRecipe(7680, 4320, false), 160, 120, 0},
                      // Three different sizes open the file: the first one's is taken.
                      TSizeChangeCase{"EveryFrame", SizeChangeRecipe(0, 0, true), 128, 104, 0},
                      TSizeChangeCase{"EveryFrameAfterSmallFirst", SizeChangeRecipe(2, 2, true), 2, 2, 50}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TTooLargeCase {
    const char* Name;
    TVideoRecipe Recipe;
};

void PrintTo(const TTooLargeCase& c, std::ostream* out) {
    *out << c.Name;
}

TVideoRecipe TooLargeRecipe(TCodec codec, int firstWidth, int firstHeight, int spsWidth, int spsHeight) {
    TVideoRecipe recipe = SmallVideo(codec, 10);
    recipe.FirstWidth = firstWidth;
    recipe.FirstHeight = firstHeight;
    recipe.SpsWidth = spsWidth;
    recipe.SpsHeight = spsHeight;
    return recipe;
}

class DecoderLibraryTooLargeTest : public DecoderLibraryTest,
                                   public ::testing::WithParamInterface<TTooLargeCase> {};

// A picture beyond the limits, or an H.264 or MPEG-2 header declaring a size its own level forbids,
// refuses the file with its own result before any buffer of that size exists; the file open before
// stays open.
TEST_P(DecoderLibraryTooLargeTest, RefusesTheFile) {
    Open(SmallVideo(TCodec::Flv1, 10));
    const std::string path = testvideo::CachedVideo(GetParam().Recipe);
    EXPECT_EQ(lib.openFile(path.c_str(), 0, 0), kOpenTooLarge);
    EXPECT_EQ(lib.getFileInfo()->FrameWidth, 160);
    EXPECT_EQ(lib.NextIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, DecoderLibraryTooLargeTest,
    ::testing::Values(TTooLargeCase{"Wide", TooLargeRecipe(TCodec::Flv1, 16386, 16, 0, 0)},
                      TTooLargeCase{"Tall", TooLargeRecipe(TCodec::Flv1, 16, 16386, 0, 0)},
                      TTooLargeCase{"Sps8K", TooLargeRecipe(TCodec::H264Flv, 0, 0, 7680, 4320)},
                      TTooLargeCase{"Sps4KInF4v", TooLargeRecipe(TCodec::H264Mp4, 0, 0, 3840, 2160)},
                      // Main level is at most 720x576.
                      TTooLargeCase{"Mpeg2MainLevel4095", TooLargeRecipe(TCodec::Mpeg2Ps, 0, 0, 4095, 4095)}),
    [](const auto& info) { return std::string(info.param.Name); });

// Encoders do write too low a level for ordinary sizes: up to 1080p the header's size is taken.
TEST_F(DecoderLibraryTest, LevelTooLowForAnOrdinarySizeStillOpens) {
    struct TCase {
        TCodec Codec;
        int Width;
        int Height;
    };
    for (const TCase c : {TCase{TCodec::H264Flv, 1280, 720}, TCase{TCodec::Mpeg2Ps, 1920, 1088}}) {
        SCOPED_TRACE(c.Width);
        Open(TooLargeRecipe(c.Codec, 0, 0, c.Width, c.Height));
        EXPECT_EQ(lib.getFileInfo()->FrameWidth, c.Width);
        EXPECT_EQ(lib.getFileInfo()->FrameHeight, c.Height);
        EXPECT_NE(lib.getNextFrame(), nullptr);
    }
}

// The cut loses the packets decoded last; with B-frames that can be a frame shown before the last
// complete one, so indices rise but need not be contiguous.
TEST_F(DecoderLibraryTest, TruncatedFileGivesItsFramesInOrderAndEnds) {
    const TTempFolder folder("qv-decoder-t");
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.Path + "cut.flv";
    ASSERT_EQ(testvideo::WriteBroken(path, testvideo::TBroken::Truncated), "");
    ASSERT_EQ(lib.openFile(path.c_str(), 0, 0), 0);
    std::optional<int> first = lib.NextIndex();
    EXPECT_EQ(first, 0);
    int last = first.value_or(-1);
    while (auto index = lib.NextIndex()) {
        EXPECT_GT(*index, last);
        last = *index;
    }
    EXPECT_GT(last, 10);
    EXPECT_LT(last, 59) << "the second half is gone";
}

} // namespace
