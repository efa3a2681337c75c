// The converter's band-by-band road straight into the caller's rows against one whole-picture call
// of the scaler into a padded picture, copied out: the words must be the same, whatever the source
// format and size, with the spare byte of each one 0.

#include "ColourDetails.h"
#include "FrameConverter.h"
#include "ScaledWords.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

struct TConverterCase {
    AVPixelFormat Format;
    int Width, Height;
};

// A frame of that format and size filled with noise, so every row and plane counts.
TFramePtr NoiseFrame(const TConverterCase& c, unsigned seed) {
    TFramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = c.Format;
    frame->width = c.Width;
    frame->height = c.Height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    std::mt19937 random(seed);
    for (AVBufferRef* buffer : frame->buf)
        if (buffer)
            for (size_t i = 0; i < buffer->size; ++i)
                buffer->data[i] = static_cast<uint8_t>(random());
    return frame;
}

// The whole picture in one scaler call, as the converter did for every frame before.
std::vector<uint32_t> Reference(const AVFrame& frame) {
    return ScaledWords(frame, [&frame](SwsContext* scaler) { MatchColourDetails(scaler, frame); });
}

class FrameConverterTest : public ::testing::TestWithParam<TConverterCase> {};

// Every row, then only some: rows nobody reads may be skipped, but the rows asked for stay exact,
// whichever road the size takes and however they fall on the shared chroma rows.
TEST_P(FrameConverterTest, WritesTheWholePictureCallsWordsInTheRowsAskedFor) {
    const TConverterCase c = GetParam();
    std::vector<uint8_t> some(static_cast<size_t>(c.Height), 0);
    for (int y = 0; y < c.Height; ++y)
        some[static_cast<size_t>(y)] = y % 6 == 2 || y % 6 == 3 || y % 11 == 7;
    for (const bool everyRow : {true, false}) {
        TFrameConverter converter(c.Width, c.Height);
        if (!everyRow)
            converter.SetWantedRows(some);
        // Twice: the second frame goes through the scaler the first one left set up.
        for (unsigned seed : {1u, 2u}) {
            const TFramePtr frame = NoiseFrame(c, seed);
            ASSERT_TRUE(frame);
            const std::vector<uint32_t> expected = Reference(*frame);
            ASSERT_FALSE(expected.empty());
            std::vector<uint32_t> words(expected.size(), 0xFFFFFFFFu);
            ASSERT_TRUE(converter.Convert(*frame, words.data()));
            for (int y = 0; y < c.Height; ++y) {
                const auto row = static_cast<size_t>(y) * static_cast<size_t>(c.Width);
                if (everyRow || some[static_cast<size_t>(y)]) {
                    ASSERT_TRUE(std::equal(words.begin() + row, words.begin() + row + c.Width,
                                           expected.begin() + row))
                        << (everyRow ? "every row" : "some rows") << ", frame " << seed << ": row " << y
                        << " differs";
                }
            }
        }
    }
}

// A damaged stream may carry colour numbers beyond FFmpeg's enumerations: they convert as an
// unknown colour space and range do, and (under the sanitizers) without reading an invalid value.
TEST(FrameConverterColours, NumbersBeyondTheEnumerationsCountAsUnknown) {
    const TConverterCase c{AV_PIX_FMT_YUV420P, 64, 32};
    const TFramePtr unknown = NoiseFrame(c, 5);
    const TFramePtr damaged = NoiseFrame(c, 5);
    ASSERT_TRUE(unknown && damaged);
    unknown->colorspace = AVCOL_SPC_UNSPECIFIED;
    unknown->color_range = AVCOL_RANGE_UNSPECIFIED;
    const int beyond = 35;
    std::memcpy(&damaged->colorspace, &beyond, sizeof beyond);
    std::memcpy(&damaged->color_range, &beyond, sizeof beyond);
    std::vector<uint32_t> expected(64 * 32), words(64 * 32);
    TFrameConverter first(c.Width, c.Height), second(c.Width, c.Height);
    ASSERT_TRUE(first.Convert(*unknown, expected.data()));
    ASSERT_TRUE(second.Convert(*damaged, words.data()));
    EXPECT_EQ(words, expected);
}

// Widths the band road takes (multiples of 16) and the padded one's, even and odd heights, the
// usual 4:2:0 formats, full range, other samplings, 10 bits and semi-planar.
INSTANTIATE_TEST_SUITE_P(
    FormatsAndSizes, FrameConverterTest,
    ::testing::Values(
        TConverterCase{AV_PIX_FMT_YUV420P, 320, 180}, TConverterCase{AV_PIX_FMT_YUV420P, 1280, 720},
        TConverterCase{AV_PIX_FMT_YUV420P, 160, 33}, TConverterCase{AV_PIX_FMT_YUV420P, 100, 60},
        TConverterCase{AV_PIX_FMT_YUVJ420P, 176, 144}, TConverterCase{AV_PIX_FMT_YUV422P, 160, 90},
        TConverterCase{AV_PIX_FMT_YUV444P, 160, 90}, TConverterCase{AV_PIX_FMT_YUV420P10LE, 160, 90},
        TConverterCase{AV_PIX_FMT_NV12, 160, 90}, TConverterCase{AV_PIX_FMT_RGB24, 48, 17}),
    [](const auto& info) {
        std::string name = std::string(av_get_pix_fmt_name(info.param.Format)) + "_" +
                           std::to_string(info.param.Width) + "x" + std::to_string(info.param.Height);
        for (char& ch : name)
            if (ch != '_' && !std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
