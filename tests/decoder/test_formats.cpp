// decoder.so on every container and codec the generator writes, through the same C exports: the
// turned size, every frame in order with its second, exact seeks, the end, and the colours of
// saturated patches after the YUV to RGB conversion; damaged copies end or fail cleanly.

#include "DecoderLibrary.h"
#include "TestVideo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using testvideo::TChroma;
using testvideo::TCodec;
using testvideo::TMatrix;
using testvideo::TVideoRecipe;

namespace {

// Saturated colours after lossy coding, chroma subsampling and an 8-bit conversion stay within 6
// levels in every format here; a wrong matrix moves some component by 20 levels or more, a wrong
// range by 16 or more.
constexpr int kColourTolerance = 8;

struct TFormatCase {
    const char* Name;
    TVideoRecipe Recipe;
};

void PrintTo(const TFormatCase& c, std::ostream* out) {
    *out << c.Name;
}

// Five seconds at 25 fps with keyframes every 49 frames (0, 49, 98): seconds 1 and 4 start inside a
// group of pictures, second 2 just after a keyframe.
TVideoRecipe Clip(TCodec codec, int bFrames = 2) {
    TVideoRecipe recipe{.Codec = codec,
                        .Width = 160,
                        .Height = 120,
                        .Frames = 125,
                        .KeyframeInterval = 49,
                        .BFrames = bFrames,
                        .ColourPatches = true};
    return recipe;
}

// Twelve seconds, for streams without an index: the last second lies beyond what an index built
// while reading reaches at first, and beyond one step back from a seek by timestamp.
TVideoRecipe Long(TVideoRecipe recipe) {
    recipe.Frames = 300;
    return recipe;
}

TVideoRecipe FullRange(TVideoRecipe recipe) {
    recipe.FullRange = true;
    return recipe;
}

// Stored pixels a third wider than tall.
TVideoRecipe WidePixels(TVideoRecipe recipe) {
    recipe.SarNum = 4;
    recipe.SarDen = 3;
    return recipe;
}

// A cover picture larger than the video: still the video's frames and size.
TVideoRecipe WithCover(TVideoRecipe recipe) {
    recipe.Cover = true;
    return recipe;
}

// 2.48 s at 25 fps, then 5 s at 12.5 fps: seconds follow each frame's own time, not its index.
TVideoRecipe Variable(TCodec codec) {
    TVideoRecipe recipe = Clip(codec);
    recipe.VariableRate = true;
    return recipe;
}

TVideoRecipe Turned(TCodec codec, int rotation, bool mirror) {
    TVideoRecipe recipe = Clip(codec);
    recipe.Width = 160;
    recipe.Height = 96;
    recipe.Rotation = rotation;
    recipe.Mirror = mirror;
    return recipe;
}

TVideoRecipe Colours(TMatrix matrix, bool fullRange, int width = 160, int height = 120) {
    TVideoRecipe recipe = Clip(TCodec::H264Mp4);
    recipe.Width = width;
    recipe.Height = height;
    recipe.Matrix = matrix;
    recipe.FullRange = fullRange;
    return recipe;
}

TVideoRecipe Samples(TCodec codec, int depth, TChroma chroma, TMatrix matrix = TMatrix::Bt709) {
    TVideoRecipe recipe = Colours(matrix, false);
    recipe.Codec = codec;
    recipe.BitDepth = depth;
    recipe.Chroma = chroma;
    return recipe;
}

class DecoderFormatTest : public ::testing::TestWithParam<TFormatCase> {
protected:
    void SetUp() override {
        const TVideoRecipe& recipe = GetParam().Recipe;
        std::string path;
        try {
            path = testvideo::CachedVideo(recipe);
        } catch (const std::exception& e) {
            GTEST_SKIP() << "this FFmpeg cannot write the video: " << e.what();
        }
        ASSERT_EQ(lib.openFile(path.c_str(), 0, 0), 0) << path;
    }

    // The whole second frame `index` (or, for the frame count, the end of the video) falls in.
    int Second(int index) const {
        const TVideoRecipe& recipe = GetParam().Recipe;
        return static_cast<int>(testvideo::FramePts(recipe, index) * recipe.RateDen / recipe.RateNum);
    }

    // The first frame at or after `second`; Frames when there is none.
    int FirstFrameOf(int second) const {
        const TVideoRecipe& recipe = GetParam().Recipe;
        int index = 0;
        while (index < recipe.Frames && testvideo::FramePts(recipe, index) * recipe.RateDen <
                                            static_cast<int64_t>(second) * recipe.RateNum)
            ++index;
        return index;
    }

    TDecoderLibrary lib;
};

TEST_P(DecoderFormatTest, ReportsTheUprightSize) {
    const TVideoRecipe& recipe = GetParam().Recipe;
    const TDecoderFileInfo* info = lib.getFileInfo();
    EXPECT_EQ(info->FrameWidth, recipe.Width);
    EXPECT_EQ(info->FrameHeight, recipe.Height);
    EXPECT_EQ(info->DisplayWidth, recipe.Width);
    EXPECT_EQ(info->DisplayHeight, recipe.Height);
    // The stored pixels' shape; a quarter turn makes wide pixels tall.
    const double sar = recipe.Rotation % 180 ? static_cast<double>(recipe.SarDen) / recipe.SarNum
                                             : static_cast<double>(recipe.SarNum) / recipe.SarDen;
    EXPECT_NEAR(info->AspectRatio, recipe.Width * sar / recipe.Height, 0.01);
    if (!recipe.VariableRate) {
        EXPECT_NEAR(info->FrameRate, static_cast<double>(recipe.RateNum) / recipe.RateDen, 0.01);
    }
    EXPECT_EQ(info->Duration, Second(recipe.Frames));
}

TEST_P(DecoderFormatTest, EveryFrameInOrderWithItsSecond) {
    const TVideoRecipe& recipe = GetParam().Recipe;
    for (int i = 0; i < recipe.Frames; ++i) {
        ASSERT_EQ(lib.NextIndex(), i) << "frame " << i;
        ASSERT_EQ(lib.getFrameInfo()->Timestamp, Second(i)) << "frame " << i;
    }
    EXPECT_EQ(lib.getNextFrame(), nullptr) << "a frame after the last one";
}

// Second s starts with the first frame at or after it: frame 25 s at 25 fps (with a variable rate,
// the first frame whose own time is at least s).
TEST_P(DecoderFormatTest, SeeksLandOnTheFirstFrameOfTheSecond) {
    const TVideoRecipe& recipe = GetParam().Recipe;
    const int seconds = Second(recipe.Frames - 1);
    for (int second : {2, 4, 1, 0, seconds}) {
        SCOPED_TRACE("second " + std::to_string(second));
        ASSERT_EQ(lib.seek(second), 0);
        const int first = FirstFrameOf(second);
        ASSERT_EQ(lib.NextIndex(), first);
        EXPECT_EQ(lib.getFrameInfo()->Timestamp, second);
        EXPECT_EQ(lib.NextIndex(), first + 1 < recipe.Frames ? std::optional<int>(first + 1) : std::nullopt);
    }
    // From the last second on to the end: the last frame, then nothing.
    lib.seek(seconds);
    int last = -1;
    while (auto index = lib.NextIndex())
        last = *index;
    EXPECT_EQ(last, recipe.Frames - 1);
    lib.seek(seconds + 2);
    EXPECT_EQ(lib.getNextFrame(), nullptr);
}

TEST_P(DecoderFormatTest, PatchesKeepTheirColours) {
    for (int second : {0, 2}) {
        lib.seek(second);
        const TDecoderFrame* frame = lib.getNextFrame();
        ASSERT_NE(frame, nullptr);
        const TDecoderFileInfo* info = lib.getFileInfo();
        const std::vector<testvideo::TColour> colours =
            testvideo::ReadPatchColours(frame->Pixels, info->FrameWidth, info->FrameHeight, info->FrameWidth);
        ASSERT_EQ(colours.size(), std::size(testvideo::kPatchColours));
        for (size_t p = 0; p < colours.size(); ++p) {
            const testvideo::TColour& want = testvideo::kPatchColours[p];
            SCOPED_TRACE("second " + std::to_string(second) + ", patch " + std::to_string(p));
            EXPECT_NEAR(colours[p].R, want.R, kColourTolerance);
            EXPECT_NEAR(colours[p].G, want.G, kColourTolerance);
            EXPECT_NEAR(colours[p].B, want.B, kColourTolerance);
        }
    }
}

// One demuxer per container family: MOV and MP4 share one, as do WebM and Matroska, so each codec
// appears in one of them.
INSTANTIATE_TEST_SUITE_P(
    Formats, DecoderFormatTest,
    ::testing::Values(
        TFormatCase{"H264_Mp4", Clip(TCodec::H264Mp4)}, TFormatCase{"H264_Mov", Clip(TCodec::H264Mov)},
        TFormatCase{"H264_Mkv", Clip(TCodec::H264Mkv)}, TFormatCase{"H264_M2ts", Clip(TCodec::H264M2ts)},
        TFormatCase{"Mpeg4_Mp4", Clip(TCodec::Mpeg4Mp4)}, TFormatCase{"Mpeg4_Avi", Clip(TCodec::Mpeg4Avi, 0)},
        TFormatCase{"Mpeg4_AviWithoutIndex", Long(Clip(TCodec::Mpeg4AviNoIndex, 0))},
        TFormatCase{"Mpeg2_Ps", Long(Clip(TCodec::Mpeg2Ps))},
        TFormatCase{"H264_Ts", Long(Clip(TCodec::H264Ts))}, TFormatCase{"Mpeg4_3gp", Clip(TCodec::Mpeg4_3gp)},
        TFormatCase{"Hevc_Mp4", Clip(TCodec::HevcMp4)}, TFormatCase{"Vp8_Webm", Clip(TCodec::Vp8Webm, 0)},
        TFormatCase{"Vp9_Mkv", Clip(TCodec::Vp9Mkv, 0)}, TFormatCase{"Av1_Mkv", Clip(TCodec::Av1Mkv, 0)},
        TFormatCase{"Wmv2_Asf", Clip(TCodec::Wmv2Asf, 0)},
        TFormatCase{"Theora_Ogv", Clip(TCodec::TheoraOgv, 0)},
        TFormatCase{"H264_MkvWithCover", WithCover(Clip(TCodec::H264Mkv))},
        TFormatCase{"VariableRate_Mp4", Variable(TCodec::H264Mp4)},
        TFormatCase{"VariableRate_Mkv", Variable(TCodec::H264Mkv)},
        TFormatCase{"VariableRate_Webm", Variable(TCodec::Vp9Webm)},
        TFormatCase{"VariableRate_Flv", Variable(TCodec::H264Flv)},
        TFormatCase{"Rotated90_Mp4", Turned(TCodec::H264Mp4, 90, false)},
        TFormatCase{"Rotated180_Mov", Turned(TCodec::H264Mov, 180, false)},
        TFormatCase{"Rotated270_Mp4", Turned(TCodec::Mpeg4Mp4, 270, false)},
        TFormatCase{"Rotated90WidePixels_Mp4", WidePixels(Turned(TCodec::H264Mp4, 90, false))},
        TFormatCase{"Mirrored_Mp4", Turned(TCodec::H264Mp4, 0, true)},
        TFormatCase{"Rotated90Mirrored_Mov", Turned(TCodec::H264Mov, 90, true)},
        TFormatCase{"Bt601_Limited", Colours(TMatrix::Bt601, false)},
        TFormatCase{"Bt709_Limited", Colours(TMatrix::Bt709, false)},
        TFormatCase{"Bt709_Full", Colours(TMatrix::Bt709, true)},
        TFormatCase{"Bt2020_Limited", Colours(TMatrix::Bt2020, false)},
        TFormatCase{"Unspecified_Sd", Colours(TMatrix::Unspecified, false)},
        TFormatCase{"Unspecified_Hd", Colours(TMatrix::Unspecified, false, 1280, 720)},
        TFormatCase{"H264_10bit", Samples(TCodec::H264Mp4, 10, TChroma::Yuv420)},
        TFormatCase{"H264_422", Samples(TCodec::H264Mp4, 8, TChroma::Yuv422)},
        TFormatCase{"H264_444_10bit", Samples(TCodec::H264Mp4, 10, TChroma::Yuv444)},
        TFormatCase{"Vp9_10bit_Bt2020", Samples(TCodec::Vp9Mkv, 10, TChroma::Yuv420, TMatrix::Bt2020)},
        TFormatCase{"Hevc_10bit", Samples(TCodec::HevcMp4, 10, TChroma::Yuv420)},
        TFormatCase{"ProRes_Mov", Samples(TCodec::ProresMov, 10, TChroma::Yuv422)},
        TFormatCase{"Mjpeg_Avi", FullRange(Clip(TCodec::MjpegAvi, 0))}),
    [](const auto& info) { return std::string(info.param.Name); });

enum class TDamage { Truncated, Overwritten };

struct TDamageCase {
    const char* Name;
    TCodec Codec;
};

// A copy of a clip cut off after 60% of its bytes, or with 4 KiB of pseudo-random bytes written over
// it at 30% and 60%: a download that broke off, a bad sector.
class DecoderDamagedFormatTest : public ::testing::TestWithParam<std::tuple<TDamageCase, TDamage>> {
protected:
    void SetUp() override {
        const auto& [format, damage] = GetParam();
        std::string source;
        try {
            source = testvideo::CachedVideo(Clip(format.Codec));
        } catch (const std::exception& e) {
            GTEST_SKIP() << "this FFmpeg cannot write the video: " << e.what();
        }
        folder_ = std::filesystem::temp_directory_path() / ("qv-damaged-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / std::filesystem::path(source).filename()).string();
        std::filesystem::copy_file(source, path_, std::filesystem::copy_options::overwrite_existing);
        const auto size = std::filesystem::file_size(path_);
        if (damage == TDamage::Truncated) {
            std::filesystem::resize_file(path_, size * 6 / 10);
            return;
        }
        std::fstream io(path_, std::ios::binary | std::ios::in | std::ios::out);
        uint32_t state = 2463534242u;
        for (const auto at : {size * 3 / 10, size * 6 / 10}) {
            std::vector<char> run(4096);
            for (char& c : run) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                c = static_cast<char>(state);
            }
            io.seekp(static_cast<std::streamoff>(at));
            io.write(run.data(), static_cast<std::streamsize>(run.size()));
        }
        ASSERT_TRUE(io.good());
    }
    void TearDown() override {
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    std::string path_;
    TDecoderLibrary lib;
};

// The file is refused, or its frames come and end; reading and seeking anywhere stay safe.
TEST_P(DecoderDamagedFormatTest, FailsOrEndsCleanly) {
    if (lib.openFile(path_.c_str(), 0, 0) != 0) {
        EXPECT_EQ(lib.getNextFrame(), nullptr);
        return;
    }
    const TDecoderFileInfo* info = lib.getFileInfo();
    EXPECT_GT(info->FrameWidth, 0);
    EXPECT_GT(info->FrameHeight, 0);
    int frames = 0;
    while (lib.getNextFrame())
        ASSERT_LT(++frames, 10000);
    EXPECT_GT(frames, 0);
    for (int second : {3, 1, 0, 9}) {
        lib.seek(second);
        for (int i = 0; i < 30 && lib.getNextFrame(); ++i) {
        }
    }
    lib.seek(0);
    EXPECT_NE(lib.getNextFrame(), nullptr) << "the first frame was there before";
}

INSTANTIATE_TEST_SUITE_P(
    Copies, DecoderDamagedFormatTest,
    ::testing::Combine(
        ::testing::Values(TDamageCase{"H264_Mp4", TCodec::H264Mp4}, TDamageCase{"H264_Mov", TCodec::H264Mov},
                          TDamageCase{"H264_Mkv", TCodec::H264Mkv}, TDamageCase{"H264_Ts", TCodec::H264Ts},
                          TDamageCase{"Mpeg4_Avi", TCodec::Mpeg4Avi},
                          TDamageCase{"Mpeg4_AviWithoutIndex", TCodec::Mpeg4AviNoIndex},
                          TDamageCase{"Mpeg4_3gp", TCodec::Mpeg4_3gp},
                          TDamageCase{"Mpeg2_Ps", TCodec::Mpeg2Ps}, TDamageCase{"Hevc_Mp4", TCodec::HevcMp4},
                          TDamageCase{"Vp8_Webm", TCodec::Vp8Webm}, TDamageCase{"Vp9_Mkv", TCodec::Vp9Mkv},
                          TDamageCase{"Av1_Mkv", TCodec::Av1Mkv}, TDamageCase{"Wmv2_Asf", TCodec::Wmv2Asf},
                          TDamageCase{"Theora_Ogv", TCodec::TheoraOgv}),
        ::testing::Values(TDamage::Truncated, TDamage::Overwritten)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).Name) +
               (std::get<1>(info.param) == TDamage::Truncated ? "_Truncated" : "_Overwritten");
    });

} // namespace
