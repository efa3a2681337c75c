// decoder.so's tone mapping through its handles: PQ and HLG pictures come out as FFmpeg's reference
// pipeline maps them to BT.709, grey patch by grey patch, from the open and after a seek; SDR
// pictures, 10-bit BT.2020 ones too, never go near the tone mapper and come out byte for byte as one
// plain scaler call makes them.

#include "DecoderLibrary.h"
#include "ScaledWords.h"
#include "TestVideo.h"
#include "decoder/FfmpegPtr.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using testvideo::TCodec;
using testvideo::TTransfer;
using testvideo::TVideoRecipe;

namespace {

struct TGraphFreer {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct TInOutFreer {
    void operator()(AVFilterInOut* inOut) const { avfilter_inout_free(&inOut); }
};
using TGraphPtr = std::unique_ptr<AVFilterGraph, TGraphFreer>;
using TInOutPtr = std::unique_ptr<AVFilterInOut, TInOutFreer>;

// FFmpeg's reference from PQ or HLG to SDR: linear light with 100 cd/m2 as 1.0, BT.709 primaries,
// Hable's curve without desaturation, BT.709 limited range. zscale takes the input's colours from
// the frame's own tags.
constexpr const char* kReferenceChain = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                                        "tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

// The library runs the same chain and matches the reference to the level on these clips. A PQ
// picture left unmapped misses it by up to 61 levels; a reference white of 203 cd/m2, or Reinhard's
// or Mobius's curve, by 30 or more, PQ and HLG alike. HLG is made to show acceptably as SDR: left
// unmapped, its greys stay within 5 levels, so the PQ clips are the ones a skipped mapper fails.
constexpr int kToneMapTolerance = 10;

// Every frame of the video in display order, decoded by libavcodec on one thread.
std::vector<TFramePtr> DecodeAll(const std::string& path) {
    std::vector<TFramePtr> frames;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        return frames;
    const TFormatPtr format(opened);
    const AVCodec* codec = nullptr;
    const int stream = avformat_find_stream_info(format.get(), nullptr) < 0
                           ? -1
                           : av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return frames;
    const TCodecContextPtr decoder(avcodec_alloc_context3(codec));
    const TPacketPtr packet(av_packet_alloc());
    if (!decoder || !packet ||
        avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0)
        return frames;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return frames;
    const auto receive = [&] {
        for (;;) {
            TFramePtr frame(av_frame_alloc());
            if (!frame || avcodec_receive_frame(decoder.get(), frame.get()) < 0)
                return;
            frames.push_back(std::move(frame));
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            receive();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    return frames;
}

// The frame through the reference chain: a yuv420p frame, or null when the chain fails.
TFramePtr ReferenceToneMapped(const AVFrame& frame) {
    TGraphPtr graph(avfilter_graph_alloc());
    if (!graph)
        return nullptr;
    const std::string source = "video_size=" + std::to_string(frame.width) + "x" +
                               std::to_string(frame.height) + ":pix_fmt=" + std::to_string(frame.format) +
                               ":time_base=1/25:pixel_aspect=1/1";
    AVFilterContext* in = nullptr;
    AVFilterContext* out = nullptr;
    if (avfilter_graph_create_filter(&in, avfilter_get_by_name("buffer"), "in", source.c_str(), nullptr,
                                     graph.get()) < 0 ||
        avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph.get()) < 0)
        return nullptr;
    TInOutPtr outputs(avfilter_inout_alloc());
    TInOutPtr inputs(avfilter_inout_alloc());
    if (!outputs || !inputs)
        return nullptr;
    outputs->name = av_strdup("in");
    outputs->filter_ctx = in;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = out;
    AVFilterInOut* open = outputs.release();
    AVFilterInOut* closed = inputs.release();
    const int parsed = avfilter_graph_parse_ptr(graph.get(), kReferenceChain, &closed, &open, nullptr);
    avfilter_inout_free(&open);
    avfilter_inout_free(&closed);
    TFramePtr mapped(av_frame_alloc());
    if (parsed < 0 || avfilter_graph_config(graph.get(), nullptr) < 0 || !mapped ||
        av_buffersrc_add_frame_flags(in, const_cast<AVFrame*>(&frame), AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersink_get_frame(out, mapped.get()) < 0)
        return nullptr;
    return mapped;
}

// The frame in 0x00RRGGBB words, as the library hands pictures out, through one call of the scaler
// from limited-range YUV of the matrix given (SWS_CS_...).
std::vector<uint32_t> PlainRgb(const AVFrame& frame, int matrix) {
    return ScaledWords(frame, [matrix](SwsContext* scaler) {
        sws_setColorspaceDetails(scaler, sws_getCoefficients(matrix), 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                 1, 0, 1 << 16, 1 << 16);
    });
}

std::vector<testvideo::TColour> PatchesOf(const std::vector<uint32_t>& pixels, int width, int height) {
    return testvideo::ReadPatchColours(pixels.data(), width, height, width);
}

struct TToneCase {
    const char* Name;
    TVideoRecipe Recipe;
    int32_t Picture; // the info's flags
    int Matrix;      // of the YUV the pictures handed out come from (SWS_CS_...): BT.709 once mapped
};

void PrintTo(const TToneCase& c, std::ostream* out) {
    *out << c.Name;
}

// Two seconds at 320x240, 10 bits, grey patches at known codes.
TVideoRecipe Grey(TCodec codec, TTransfer transfer) {
    return TVideoRecipe{.Codec = codec,
                        .Width = 320,
                        .Height = 240,
                        .Frames = 50,
                        .KeyframeInterval = 25,
                        .BFrames = 2,
                        .BitDepth = 10,
                        .Transfer = transfer,
                        .GreyPatches = true};
}

// An SDR BT.2020 clip of 10 bits, tagged with the BT.2020 transfer: only PQ and HLG are HDR.
TVideoRecipe Sdr2020() {
    TVideoRecipe recipe = Grey(TCodec::HevcMp4, TTransfer::Sdr);
    recipe.Matrix = testvideo::TMatrix::Bt2020;
    return recipe;
}

TVideoRecipe Sdr8Bit() {
    return TVideoRecipe{.Codec = TCodec::H264Mp4,
                        .Width = 320,
                        .Height = 240,
                        .Frames = 50,
                        .KeyframeInterval = 25,
                        .BFrames = 2,
                        .ColourPatches = true};
}

// The clip opened, and every frame of it decoded beside by libavcodec.
class DecoderToneMapTest : public ::testing::TestWithParam<TToneCase> {
protected:
    void SetUp() override {
        const std::string path = testvideo::CachedVideo(GetParam().Recipe);
        ASSERT_EQ(video.Open(path), kOpenDone) << path;
        reference = DecodeAll(path);
        ASSERT_EQ(static_cast<int>(reference.size()), GetParam().Recipe.Frames);
    }

    // Frames 0 from the open and 30 after an exact seek: each has its index and is handed to `check`.
    template <typename CheckType> void ForFramesFromOpenAndSeek(CheckType&& check) {
        for (const int frame : {0, 30}) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            if (frame > 0) {
                ASSERT_EQ(lib.qvdSeekTime(video.Video(), int64_t{frame} * 1000000 / 25, kSeekExact), 0);
            }
            ASSERT_EQ(video.Next(), kNextFrame);
            ASSERT_EQ(video.Index(), frame);
            check(*reference[static_cast<size_t>(frame)]);
        }
    }

    TDecoderLibrary lib;
    TDecoderLibrary::THandle video{lib};
    std::vector<TFramePtr> reference;
};

class DecoderHdrTest : public DecoderToneMapTest {};

TEST_P(DecoderHdrTest, GreyPatchesLandWhereFfmpegsReferenceMapsThem) {
    EXPECT_EQ(video.Info().Picture, GetParam().Picture);
    const int width = video.Info().FrameWidth;
    const int height = video.Info().FrameHeight;
    ForFramesFromOpenAndSeek([&](const AVFrame& decoded) {
        const TFramePtr mapped = ReferenceToneMapped(decoded);
        ASSERT_TRUE(mapped);
        const std::vector<testvideo::TColour> want =
            PatchesOf(PlainRgb(*mapped, GetParam().Matrix), width, height);
        const std::vector<testvideo::TColour> got = PatchesOf(video.Pixels(), width, height);
        ASSERT_EQ(want.size(), static_cast<size_t>(testvideo::kGreyPatches));
        ASSERT_EQ(got.size(), want.size());
        for (size_t p = 0; p < want.size(); ++p) {
            SCOPED_TRACE("patch " + std::to_string(p));
            EXPECT_NEAR(got[p].R, want[p].R, kToneMapTolerance);
            EXPECT_NEAR(got[p].G, want[p].G, kToneMapTolerance);
            EXPECT_NEAR(got[p].B, want[p].B, kToneMapTolerance);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, DecoderHdrTest,
    ::testing::Values(TToneCase{"HevcPq", Grey(TCodec::HevcMp4, TTransfer::Pq), kPictureHdr, SWS_CS_ITU709},
                      TToneCase{"HevcHlg", Grey(TCodec::HevcMp4, TTransfer::Hlg), kPictureHdr, SWS_CS_ITU709},
                      TToneCase{"Vp9WebmPq", Grey(TCodec::Vp9Webm, TTransfer::Pq), kPictureHdr,
                                SWS_CS_ITU709}),
    [](const auto& info) { return std::string(info.param.Name); });

class DecoderSdrTest : public DecoderToneMapTest {};

// Any filter on the way would change bytes: the tone mapper's round trip through linear light
// changes most of them. The 8-bit clip is untagged and below 720 rows: BT.601, as players guess.
TEST_P(DecoderSdrTest, PicturesAreThePlainConversionByteForByte) {
    EXPECT_EQ(video.Info().Picture, GetParam().Picture);
    ForFramesFromOpenAndSeek(
        [&](const AVFrame& decoded) { EXPECT_EQ(video.Pixels(), PlainRgb(decoded, GetParam().Matrix)); });
}

INSTANTIATE_TEST_SUITE_P(Sdr, DecoderSdrTest,
                         ::testing::Values(TToneCase{"Hevc10BitBt2020", Sdr2020(), 0, SWS_CS_BT2020},
                                           TToneCase{"H264_8Bit", Sdr8Bit(), 0, SWS_CS_ITU601}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
