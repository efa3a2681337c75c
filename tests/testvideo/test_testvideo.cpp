// The test-video generator, checked with FFmpeg directly (not with our decoder library): every frame
// reads back its own index in order and at its regular time, the stream carries the asked frame rate
// and aspect, H.264 in FLV has B-frames and keyframes exactly at the interval, the index survives
// small thumbnails and JPEG, and pictures that are not ours read as nothing. HDR clips carry their
// tags and grey patches at known codes, interlaced ones their field flags and a combing bar, dull
// and flat frames are uniform.

#include "TestSupport.h"
#include "TestVideo.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace testvideo;
namespace fs = std::filesystem;

// ---- FFmpeg, owned ----

struct TInputDeleter {
    // FFmpeg's free functions take the pointer's address and clear it, so each deleter passes its
    // own local copy; these let unique_ptr release each resource on every return path.
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct TCodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TSwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct TBitmapDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using TInputPtr = std::unique_ptr<AVFormatContext, TInputDeleter>;
using TCodecPtr = std::unique_ptr<AVCodecContext, TCodecDeleter>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;
using TSwsPtr = std::unique_ptr<SwsContext, TSwsDeleter>;
using TBitmapPtr = std::unique_ptr<FIBITMAP, TBitmapDeleter>;

// A picture as 0x00RRGGBB words, top row first.
struct TPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
};

struct TDecodedFrame {
    // The frame's best-effort timestamp in seconds, or -1 when FFmpeg has none.
    double Seconds = 0; // best-effort timestamp
    bool Key = false;
    TPicture Picture;
};

struct TPacketInfo {
    // AV_NOPTS_VALUE marks a packet without that timestamp.
    int64_t Pts = AV_NOPTS_VALUE;
    int64_t Dts = AV_NOPTS_VALUE;
    bool Key = false;
};

struct TDecoded {
    // Zero rates and AV_CODEC_ID_NONE stay when Decode stops before reaching the stream.
    AVRational FrameRate{0, 1};
    AVRational Sar{0, 1};
    AVRational TimeBase{0, 1};
    AVCodecID Codec = AV_CODEC_ID_NONE;
    std::vector<TPacketInfo> Packets;  // in file (decode) order
    std::vector<TDecodedFrame> Frames; // in presentation order
};

// AV_PIX_FMT_RGB32 is a native-endian packed word per pixel, so each pixel lands in one uint32
// with red in bits 16 to 23; the scaler also resizes when width and height differ from the
// frame's.
TPicture ToRgb(const AVFrame* frame, int width, int height, int flags = SWS_BILINEAR) {
    TSwsPtr sws(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                               height, AV_PIX_FMT_RGB32, flags, nullptr, nullptr, nullptr));
    // On failure the picture is returned zero-filled at the asked size, so later index checks fail
    // instead of crashing.
    EXPECT_TRUE(sws);
    TPicture pic;
    pic.Width = width;
    pic.Height = height;
    pic.Pixels.resize(static_cast<size_t>(width) * height);
    if (!sws)
        return pic;
    // The scaler writes whole vector blocks past the end of a short row: rows of 64-byte multiples.
    const int stride = (width * 4 + 63) / 64 * 64;
    std::vector<uint8_t> padded(static_cast<size_t>(stride) * height);
    uint8_t* dst[4] = {padded.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    // The source covers all of the frame's rows.
    sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    // Only Width * 4 bytes of each padded row are copied, dropping the padding.
    for (int y = 0; y < height; ++y)
        std::memcpy(pic.Pixels.data() + static_cast<size_t>(y) * width,
                    padded.data() + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
    return pic;
}

// Decodes the whole file; every frame kept as RGB at its own size (or at thumbW x thumbH when given).
TDecoded Decode(const std::string& path, int thumbW = 0, int thumbH = 0, int swsFlags = SWS_BILINEAR) {
    TDecoded out;
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    EXPECT_GE(err, 0) << "cannot open " << path;
    if (err < 0)
        return out;
    // Owned only after a successful open; a failed open has nothing to close.
    TInputPtr in(raw);
    EXPECT_GE(avformat_find_stream_info(in.get(), nullptr), 0);
    const AVCodec* codec = nullptr;
    const int si = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    EXPECT_GE(si, 0) << "no video stream in " << path;
    if (si < 0 || !codec)
        return out;
    AVStream* st = in->streams[si];
    // Taken from the container and stream, not from frames, so the rate and aspect tests see what
    // the file declares.
    out.FrameRate = av_guess_frame_rate(in.get(), st, nullptr);
    out.Sar = av_guess_sample_aspect_ratio(in.get(), st, nullptr);
    out.TimeBase = st->time_base;
    out.Codec = st->codecpar->codec_id;

    TCodecPtr dec(avcodec_alloc_context3(codec));
    EXPECT_GE(avcodec_parameters_to_context(dec.get(), st->codecpar), 0);
    dec->thread_count = 1;
    EXPECT_GE(avcodec_open2(dec.get(), codec, nullptr), 0);
    TFramePtr frame(av_frame_alloc());
    TPacketPtr pkt(av_packet_alloc());

    // Drains every frame the decoder has ready; called after each packet and once more after the
    // flush.
    auto receive = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            TDecodedFrame f;
            const int64_t ts = frame->best_effort_timestamp;
            f.Seconds = ts == AV_NOPTS_VALUE ? -1 : ts * av_q2d(st->time_base);
            f.Key = frame->key_frame != 0;
            f.Picture =
                ToRgb(frame.get(), thumbW ? thumbW : frame->width, thumbH ? thumbH : frame->height, swsFlags);
            out.Frames.push_back(std::move(f));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == si) {
            // Recorded in file (decode) order before decoding, so the keyframe and B-frame tests
            // see the packets as stored.
            out.Packets.push_back({pkt->pts, pkt->dts, (pkt->flags & AV_PKT_FLAG_KEY) != 0});
            EXPECT_GE(avcodec_send_packet(dec.get(), pkt.get()), 0);
            receive();
        }
        av_packet_unref(pkt.get());
    }
    // A null packet flushes the decoder, releasing frames still held back for reordering, so every
    // frame is counted.
    avcodec_send_packet(dec.get(), nullptr);
    receive();
    return out;
}

// The picture's rows are packed, so the stride equals the width.
std::optional<int> Read(const TPicture& pic) {
    return ReadFrameIndex(pic.Pixels.data(), pic.Width, pic.Height, pic.Width);
}

// Returns the path so a caller can save and use it in one expression.
std::string SaveJpeg(const TPicture& pic, const std::string& path, int quality = JPEG_QUALITYNORMAL) {
    TBitmapPtr bmp(FreeImage_Allocate(pic.Width, pic.Height, 24));
    EXPECT_TRUE(bmp);
    for (int y = 0; y < pic.Height; ++y) {
        // Picture row y goes to scanline Height - 1 - y.
        BYTE* row = FreeImage_GetScanLine(bmp.get(), pic.Height - 1 - y); // FreeImage: bottom row first
        for (int x = 0; x < pic.Width; ++x) {
            const uint32_t p = pic.Pixels[static_cast<size_t>(y) * pic.Width + x];
            // FI_RGBA_* give FreeImage's own byte order within a pixel, so colours stay right on
            // either byte order.
            row[3 * x + FI_RGBA_RED] = static_cast<BYTE>(p >> 16);
            row[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(p >> 8);
            row[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(p);
        }
    }
    EXPECT_TRUE(FreeImage_Save(FIF_JPEG, bmp.get(), path.c_str(), quality));
    return path;
}

// ---- Every codec: frames in order, at their times, rate and aspect as asked ----

struct TCase {
    const char* Name;
    TVideoRecipe Recipe;
};

// Every case is 160 x 120; the arguments give codec, rate as a fraction, frame count, keyframe
// interval, B-frames and sample aspect as a fraction.
TVideoRecipe Recipe(TCodec codec, int rateNum, int rateDen, int frames, int gop, int bframes, int sarNum,
                    int sarDen) {
    TVideoRecipe s;
    s.Codec = codec;
    s.Width = 160;
    s.Height = 120;
    s.RateNum = rateNum;
    s.RateDen = rateDen;
    s.Frames = frames;
    s.KeyframeInterval = gop;
    s.BFrames = bframes;
    s.SarNum = sarNum;
    s.SarDen = sarDen;
    return s;
}

class TestVideoCodecs : public ::testing::TestWithParam<TCase> {};

TEST_P(TestVideoCodecs, EveryFrameReadsItsOwnIndexAtItsTime) {
    const TVideoRecipe recipe = GetParam().Recipe;
    const std::string path = CachedVideo(recipe);
    // The cached file's extension must match the codec's container.
    EXPECT_EQ(fs::path(path).extension().string(), Extension(recipe.Codec));
    const TDecoded d = Decode(path);
    // Exactly as many frames as asked, none dropped or duplicated.
    ASSERT_EQ(static_cast<int>(d.Frames.size()), recipe.Frames);
    // For 30000/1001 this is about 29.97, so frame 10 is expected at about 0.3337 s.
    const double rate = static_cast<double>(recipe.RateNum) / recipe.RateDen;
    for (int i = 0; i < recipe.Frames; ++i) {
        const auto index = Read(d.Frames[i].Picture);
        ASSERT_TRUE(index.has_value()) << "frame " << i;
        EXPECT_EQ(*index, i);
        EXPECT_NEAR(d.Frames[i].Seconds, i / rate, 0.0011) << "frame " << i; // FLV keeps milliseconds
    }
}

TEST_P(TestVideoCodecs, StreamHasTheAskedRateAndAspect) {
    const TVideoRecipe recipe = GetParam().Recipe;
    const TDecoded d = Decode(CachedVideo(recipe));
    ASSERT_GT(d.FrameRate.num, 0);
    const double rate = static_cast<double>(recipe.RateNum) / recipe.RateDen;
    // Within 0.2 percent, about 0.06 at 29.97 frames per second.
    EXPECT_NEAR(av_q2d(d.FrameRate), rate, rate * 0.002)
        << "got " << d.FrameRate.num << "/" << d.FrameRate.den;
    EXPECT_EQ(d.Codec, recipe.Codec == TCodec::Flv1 ? AV_CODEC_ID_FLV1 : AV_CODEC_ID_H264);
    if (recipe.Codec != TCodec::Flv1) { // Sorenson H.263 and FLV have no field for it
        // Cross-multiplied, so 8:6 counts as equal to 4:3 without reducing.
        EXPECT_EQ(d.Sar.num * recipe.SarDen, d.Sar.den * recipe.SarNum)
            << "got " << d.Sar.num << ":" << d.Sar.den;
    }
}

TEST_P(TestVideoCodecs, KeyframesExactlyAtTheInterval) {
    const TVideoRecipe recipe = GetParam().Recipe;
    const TDecoded d = Decode(CachedVideo(recipe));
    std::set<int> keys;
    const double rate = static_cast<double>(recipe.RateNum) / recipe.RateDen;
    for (const auto& p : d.Packets)
        if (p.Key)
            keys.insert(static_cast<int>(std::lround(p.Pts * av_q2d(d.TimeBase) * rate)));
    std::set<int> want;
    // Keyframes expected at 0, gop, 2 * gop and so on; with 40 frames and gop 12 that is 0, 12, 24
    // and 36.
    for (int i = 0; i < recipe.Frames; i += recipe.KeyframeInterval)
        want.insert(i);
    EXPECT_EQ(keys, want);
}

TEST_P(TestVideoCodecs, BFramesWhenAsked) {
    const TVideoRecipe recipe = GetParam().Recipe;
    const TDecoded d = Decode(CachedVideo(recipe));
    ASSERT_FALSE(d.Packets.empty());
    int reordered = 0;
    // Each pts lower than the one before marks a frame stored ahead of its display, which B-frames
    // cause.
    for (size_t i = 1; i < d.Packets.size(); ++i)
        if (d.Packets[i].Pts < d.Packets[i - 1].Pts)
            ++reordered;
    if (recipe.Codec == TCodec::Flv1 || recipe.BFrames == 0)
        EXPECT_EQ(reordered, 0);
    else
        EXPECT_GT(reordered, recipe.Frames / (recipe.BFrames + 1) / 2) << "too few B-frames";
    for (const auto& p : d.Packets) {
        // Every packet needs a decode time no later than its presentation time, and decode times
        // must rise strictly.
        EXPECT_NE(p.Dts, AV_NOPTS_VALUE);
        EXPECT_LE(p.Dts, p.Pts);
    }
    for (size_t i = 1; i < d.Packets.size(); ++i)
        EXPECT_GT(d.Packets[i].Dts, d.Packets[i - 1].Dts);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, TestVideoCodecs,
    ::testing::Values(TCase{"Flv1_12_5fps", Recipe(TCodec::Flv1, 25, 2, 30, 10, 0, 1, 1)},
                      TCase{"Flv1_25fps", Recipe(TCodec::Flv1, 25, 1, 40, 12, 0, 1, 1)},
                      TCase{"H264Flv_29_97fps_sar4_3", Recipe(TCodec::H264Flv, 30000, 1001, 48, 12, 2, 4, 3)},
                      TCase{"H264Flv_3Bframes", Recipe(TCodec::H264Flv, 25, 1, 40, 20, 3, 1, 1)},
                      TCase{"H264Flv_LongGop", Recipe(TCodec::H264Flv, 30, 1, 300, 250, 2, 1, 1)},
                      TCase{"H264Flv_NoBframes", Recipe(TCodec::H264Flv, 24, 1, 30, 10, 0, 1, 1)},
                      TCase{"H264Mp4_25fps_sar16_11", Recipe(TCodec::H264Mp4, 25, 1, 40, 10, 2, 16, 11)},
                      TCase{"H264Mp4_29_97fps", Recipe(TCodec::H264Mp4, 30000, 1001, 36, 15, 2, 1, 1)}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

// ---- Thumbnails and JPEG ----

struct TThumb {
    int Width, Height, SwsFlags;
};

class TestVideoThumbnails : public ::testing::TestWithParam<TThumb> {};

TEST_P(TestVideoThumbnails, IndexSurvivesScalingAndJpeg) {
    const TThumb t = GetParam();
    const TTempFolder scratchFolder("qv-testvideo");
    ASSERT_TRUE(scratchFolder.Made());
    const fs::path scratch = scratchFolder.Path;
    for (TCodec codec : {TCodec::Flv1, TCodec::H264Flv, TCodec::H264Mp4}) {
        // Sorenson H.263 gets no B-frames; the H.264 videos get 2.
        const TVideoRecipe recipe = Recipe(codec, 25, 1, 40, 10, codec == TCodec::Flv1 ? 0 : 2, 1, 1);
        const TDecoded d = Decode(CachedVideo(recipe), t.Width, t.Height, t.SwsFlags);
        ASSERT_EQ(static_cast<int>(d.Frames.size()), recipe.Frames);
        for (int i = 0; i < recipe.Frames; ++i) {
            const auto& pic = d.Frames[i].Picture;
            EXPECT_EQ(Read(pic), std::optional<int>(i)) << "frame " << i << " scaled";
            // Names repeat across codecs, so each codec's JPEGs overwrite the last codec's in the
            // same scratch folder.
            const std::string jpeg = (scratch / ("thumb-" + std::to_string(i) + ".jpg")).string();
            SaveJpeg(pic, jpeg);
            // The index must survive both the scaling and the JPEG round trip.
            EXPECT_EQ(ReadFrameIndexFromFile(jpeg), std::optional<int>(i)) << "frame " << i << " as JPEG";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TestVideoThumbnails,
                         ::testing::Values(TThumb{48, 27, SWS_BILINEAR}, TThumb{48, 27, SWS_AREA},
                                           TThumb{48, 27, SWS_BICUBIC}, TThumb{48, 36, SWS_POINT},
                                           TThumb{64, 48, SWS_FAST_BILINEAR}, TThumb{100, 40, SWS_BILINEAR},
                                           TThumb{640, 480, SWS_BICUBIC}),
                         [](const ::testing::TestParamInfo<TThumb>& info) {
                             // The size alone repeats (48 x 27 appears three times with different
                             // flags), so the index keeps each test name unique.
                             return std::to_string(info.param.Width) + "x" +
                                    std::to_string(info.param.Height) + "_" + std::to_string(info.index);
                         });

// A 1280 x 720 frame read at full size, then scaled to 48 x 27 and saved at a lower JPEG quality,
// still reads its index.
TEST(TestVideo, LargeVideoFrameReadsAtFullSizeAndAsSmallJpeg) {
    TVideoRecipe recipe = Recipe(TCodec::H264Flv, 30, 1, 12, 6, 2, 1, 1);
    recipe.Width = 1280;
    recipe.Height = 720;
    const TDecoded d = Decode(CachedVideo(recipe));
    ASSERT_EQ(d.Frames.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Read(d.Frames[i].Picture), std::optional<int>(i));
    const TTempFolder scratchFolder("qv-testvideo");
    ASSERT_TRUE(scratchFolder.Made());
    const fs::path scratch = scratchFolder.Path;
    const TDecoded small = Decode(CachedVideo(recipe), 48, 27);
    for (int i = 0; i < 12; ++i) {
        const std::string jpeg = (scratch / ("large-" + std::to_string(i) + ".jpg")).string();
        SaveJpeg(small.Frames[i].Picture, jpeg, JPEG_QUALITYAVERAGE);
        EXPECT_EQ(ReadFrameIndexFromFile(jpeg), std::optional<int>(i));
    }
}

TEST(TestVideo, StridedPicturesRead) {
    const TDecoded d = Decode(CachedVideo(Recipe(TCodec::H264Flv, 25, 1, 40, 10, 2, 1, 1)));
    ASSERT_FALSE(d.Frames.empty());
    const TPicture& p = d.Frames[17].Picture;
    // 13 extra words per row, filled with a constant, so a reader that took the width as the
    // stride would read the wrong pixels.
    const int stride = p.Width + 13;
    std::vector<uint32_t> padded(static_cast<size_t>(stride) * p.Height, 0x00FF00FFu);
    for (int y = 0; y < p.Height; ++y)
        std::copy_n(&p.Pixels[static_cast<size_t>(y) * p.Width], p.Width,
                    &padded[static_cast<size_t>(y) * stride]);
    EXPECT_EQ(ReadFrameIndex(padded.data(), p.Width, p.Height, stride), std::optional<int>(17));
}

// ---- Pictures that are not ours ----

TPicture Flat(int w, int h, uint32_t rgb) {
    // A w x h picture of one colour.
    return TPicture{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, rgb)};
}

TEST(TestVideo, PicturesNotOursReadAsNothing) {
    for (uint32_t rgb : {0x808080u, 0x000000u, 0xFFFFFFu, 0x3060C0u})
        for (auto [w, h] : {std::pair{48, 27}, std::pair{160, 120}, std::pair{1280, 720}})
            EXPECT_FALSE(Read(Flat(w, h, rgb)).has_value()) << std::hex << rgb << " " << w << "x" << h;

    // A fixed seed makes the noise, and any failure, the same on every run.
    std::mt19937 rng(1234);
    for (auto [w, h] : {std::pair{48, 27}, std::pair{160, 120}, std::pair{320, 240}})
        for (int round = 0; round < 50; ++round) {
            TPicture noise = Flat(w, h, 0);
            for (auto& p : noise.Pixels)
                p = rng() & 0xFFFFFFu;
            EXPECT_FALSE(Read(noise).has_value()) << "noise " << w << "x" << h << " round " << round;
            // Black and white noise, the hardest kind.
            for (auto& p : noise.Pixels)
                p = (rng() & 1) ? 0xFFFFFFu : 0;
            EXPECT_FALSE(Read(noise).has_value()) << "b/w noise " << w << "x" << h << " round " << round;
        }

    // A horizontal gradient and stripes.
    TPicture gradient = Flat(160, 120, 0);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            // Grey level from 0 at column 0 to 255 at column 159.
            const uint32_t g = static_cast<uint32_t>(x * 255 / 159);
            gradient.Pixels[y * 160 + x] = g << 16 | g << 8 | g;
        }
    EXPECT_FALSE(Read(gradient).has_value());

    // A null pixel pointer and a 2 x 2 picture must both read as nothing rather than crash.
    EXPECT_FALSE(ReadFrameIndex(nullptr, 10, 10, 10).has_value());
    EXPECT_FALSE(Read(Flat(2, 2, 0)).has_value());
}

TEST(TestVideo, AFlippedBlockIsCaught) {
    const TDecoded d = Decode(CachedVideo(Recipe(TCodec::H264Flv, 25, 1, 40, 10, 2, 1, 1)));
    ASSERT_GT(d.Frames.size(), 5u);
    const TPicture& p = d.Frames[5].Picture;
    // Invert each block of the 8 x 4 grid (x 6%..94%, y 6%..70%) in turn.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) {
            TPicture q = p;
            // For a 160-pixel width, column 0 spans x 11 to 24: int(9.6) + 2 = 11 and int(27.2) -
            // 2 = 25; the 2-pixel inset keeps clear of the block edges.
            const int x0 = static_cast<int>((0.06 + 0.11 * c) * p.Width) + 2;
            const int x1 = static_cast<int>((0.06 + 0.11 * (c + 1)) * p.Width) - 2;
            const int y0 = static_cast<int>((0.06 + 0.16 * r) * p.Height) + 2;
            const int y1 = static_cast<int>((0.06 + 0.16 * (r + 1)) * p.Height) - 2;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    q.Pixels[static_cast<size_t>(y) * p.Width + x] ^= 0xFFFFFFu;
            // A single inverted block must make the whole picture unreadable, not read as another
            // index.
            EXPECT_FALSE(Read(q).has_value()) << "block " << r << "," << c;
        }
}

TEST(TestVideo, FileThatIsNoPictureReadsAsNothing) {
    const TTempFolder scratchFolder("qv-testvideo");
    ASSERT_TRUE(scratchFolder.Made());
    const fs::path scratch = scratchFolder.Path;
    // A grey JPEG, a missing file and a text file with a .jpg name must all read as nothing.
    const std::string gray = SaveJpeg(Flat(64, 48, 0x808080u), (scratch / "grey.jpg").string());
    EXPECT_FALSE(ReadFrameIndexFromFile(gray).has_value());
    EXPECT_FALSE(ReadFrameIndexFromFile((scratch / "missing.jpg").string()).has_value());
    std::ofstream((scratch / "text.jpg").string()) << "not a picture";
    EXPECT_FALSE(ReadFrameIndexFromFile((scratch / "text.jpg").string()).has_value());
}

// ---- Errors, broken files, the cache ----

// Streams that change size: every frame has the size FrameSizeOf gives, starts a keyframe when its
// size differs from the one before, and still reads its own index (a 2 x 2 picture is too small to
// show one).
TEST(TestVideo, FramesTakeTheSizesTheRecipeAsks) {
    struct TSizeCase {
        int FirstWidth, FirstHeight;
        bool EveryFrame;
    };
    // A tiny first size, a large first size, and a size that changes on every frame.
    for (const TSizeCase& c : {TSizeCase{2, 2, false}, TSizeCase{640, 480, false}, TSizeCase{0, 0, true}}) {
        // Sorenson H.263 is the only codec that may change size; gop 25 exceeds the 12 frames, so
        // only frame 0 and size changes should bring keyframes.
        TVideoRecipe recipe = Recipe(TCodec::Flv1, 25, 1, 12, 25, 0, 1, 1);
        recipe.FirstWidth = c.FirstWidth;
        recipe.FirstHeight = c.FirstHeight;
        recipe.EveryFrameResized = c.EveryFrame;
        const std::string path = CachedVideo(recipe);
        SCOPED_TRACE(path);
        const TDecoded decoded = Decode(path);
        ASSERT_EQ(decoded.Frames.size(), 12u);
        for (int i = 0; i < 12; ++i) {
            // FrameSizeOf gives each frame's expected size from the recipe alone.
            const TFrameSize size = FrameSizeOf(recipe, i);
            const TPicture& picture = decoded.Frames[static_cast<size_t>(i)].Picture;
            EXPECT_EQ(picture.Width, size.Width) << "frame " << i;
            EXPECT_EQ(picture.Height, size.Height) << "frame " << i;
            if (size.Width >= 16) {
                EXPECT_EQ(Read(picture), i);
            }
            // Frame 0 has no predecessor, so the keyframe check starts at frame 1.
            const TFrameSize before = i > 0 ? FrameSizeOf(recipe, i - 1) : TFrameSize{};
            if (i > 0 && (size.Width != before.Width || size.Height != before.Height)) {
                EXPECT_TRUE(decoded.Frames[static_cast<size_t>(i)].Key) << "frame " << i;
            }
        }
    }
}

// A size declared in the SPS, or in MPEG-2's sequence headers, is the size FFmpeg decodes every
// frame at.
TEST(TestVideo, SpsDeclaresTheAskedSize) {
    // 320 x 240 declared while the pictures are the default 160 x 120; the decoded size must be
    // the declared one.
    for (TCodec codec : {TCodec::H264Flv, TCodec::H264Mp4, TCodec::Mpeg2Ps}) {
        TVideoRecipe recipe = Recipe(codec, 25, 1, 6, 25, 2, 1, 1);
        recipe.SpsWidth = 320;
        recipe.SpsHeight = 240;
        const TDecoded decoded = Decode(CachedVideo(recipe));
        ASSERT_FALSE(decoded.Frames.empty());
        for (const TDecodedFrame& frame : decoded.Frames) {
            EXPECT_EQ(frame.Picture.Width, 320);
            EXPECT_EQ(frame.Picture.Height, 240);
        }
    }
}

TEST(TestVideo, BadRecipesGiveAnError) {
    const TTempFolder scratchFolder("qv-testvideo");
    ASSERT_TRUE(scratchFolder.Made());
    const fs::path scratch = scratchFolder.Path;
    const std::string out = (scratch / "bad.flv").string();
    TVideoRecipe odd;
    // An odd width is refused.
    odd.Width = 161;
    // A non-empty string is WriteVideo's error; empty means success.
    EXPECT_NE(WriteVideo(out, odd), "");
    TVideoRecipe noRate;
    noRate.RateNum = 0;
    EXPECT_NE(WriteVideo(out, noRate), "");
    TVideoRecipe noFrames;
    noFrames.Frames = 0;
    EXPECT_NE(WriteVideo(out, noFrames), "");
    TVideoRecipe resizedH264; // only Sorenson H.263 changes size
    resizedH264.EveryFrameResized = true;
    EXPECT_NE(WriteVideo(out, resizedH264), "");
    TVideoRecipe spsFlv1; // Sorenson H.263 has no SPS
    spsFlv1.Codec = TCodec::Flv1;
    spsFlv1.SpsWidth = 320;
    spsFlv1.SpsHeight = 240;
    EXPECT_NE(WriteVideo(out, spsFlv1), "");
    TVideoRecipe spsOdd;
    spsOdd.SpsWidth = 330;
    spsOdd.SpsHeight = 240;
    EXPECT_NE(WriteVideo(out, spsOdd), "");
    // Wider than MPEG-2's 12-bit size field can hold.
    TVideoRecipe sequenceTooWide; // 12 bits
    sequenceTooWide.Codec = TCodec::Mpeg2Ps;
    sequenceTooWide.SpsWidth = 4096;
    sequenceTooWide.SpsHeight = 240;
    EXPECT_NE(WriteVideo(out, sequenceTooWide), "");
    TVideoRecipe oddFirst;
    oddFirst.Codec = TCodec::Flv1;
    oddFirst.FirstWidth = 3;
    oddFirst.FirstHeight = 2;
    EXPECT_NE(WriteVideo(out, oddFirst), "");
    TVideoRecipe ok;
    ok.Width = 64;
    ok.Height = 48;
    ok.Frames = 3;
    // A valid recipe with a folder that does not exist must fail at writing.
    EXPECT_NE(WriteVideo((scratch / "no-such-folder" / "x.flv").string(), ok), "");
    // CachedVideo reports a bad recipe by throwing instead of returning a string.
    EXPECT_THROW(CachedVideo(odd), std::runtime_error);

    // Fields that only some codecs, depths or layouts can carry.
    TVideoRecipe hdr = ok;
    hdr.Codec = TCodec::HevcMp4;
    hdr.BitDepth = 10;
    hdr.Transfer = TTransfer::Pq;
    const std::string mp4 = (scratch / "bad.mp4").string();
    ASSERT_EQ(WriteVideo(mp4, hdr), "");
    const struct {
        const char* Name;
        std::function<void(TVideoRecipe&)> Change;
    } kMismatches[] = {
        {"HDR in H.264", [](TVideoRecipe& s) { s.Codec = TCodec::H264Mp4; }},
        {"8-bit HDR", [](TVideoRecipe& s) { s.BitDepth = 8; }},
        {"full-range HDR", [](TVideoRecipe& s) { s.FullRange = true; }},
        {"HDR with the BT.709 matrix", [](TVideoRecipe& s) { s.Matrix = TMatrix::Bt709; }},
        {"8-bit grey patches",
         [](TVideoRecipe& s) {
             s.Transfer = TTransfer::Sdr;
             s.BitDepth = 8;
             s.GreyPatches = true;
         }},
        {"grey and colour patches",
         [](TVideoRecipe& s) {
             s.GreyPatches = true;
             s.ColourPatches = true;
         }},
        {"interlaced HEVC", [](TVideoRecipe& s) { s.Interlaced = true; }},
        {"interlaced and turned",
         [](TVideoRecipe& s) {
             // Reset to defaults so this case fails only for interlacing with rotation, not for
             // anything HDR.
             s = TVideoRecipe{};
             s.Codec = TCodec::H264Mp4;
             s.Interlaced = true;
             s.Rotation = 90;
         }},
        {"interlaced and too narrow for the bar",
         [](TVideoRecipe& s) {
             // Reset to defaults with MPEG-2 so only the narrow width with interlacing is wrong.
             s = TVideoRecipe{};
             s.Codec = TCodec::Mpeg2Ps;
             s.Interlaced = true;
             s.Width = 48;
         }},
        {"more dull frames than frames", [](TVideoRecipe& s) { s.DullFrames = 4; }},
        {"few times outside a program stream", [](TVideoRecipe& s) { s.TimedEvery = 12; }},
        {"flat frames among the dull ones",
         [](TVideoRecipe& s) {
             // Frame 1 would be both dull and flat.
             s.DullFrames = 2;
             s.FlatFramesFrom = 1;
             s.FlatFramesCount = 1;
         }},
        {"flat frames past the end",
         [](TVideoRecipe& s) {
             // Frames 2 and 3 asked for, but the recipe has only frames 0 to 2.
             s.FlatFramesFrom = 2;
             s.FlatFramesCount = 2;
         }},
    };
    for (const auto& mismatch : kMismatches) {
        TVideoRecipe bad = hdr;
        mismatch.Change(bad);
        EXPECT_NE(WriteVideo(mp4, bad), "") << mismatch.Name;
    }
}

// The whole file as bytes; empty when it cannot be read.
std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts the frames FFmpeg can decode, without checking content; -1 when the file cannot be opened
// or has no decodable video stream, and packets the decoder rejects are skipped.
int DecodableFrames(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    TInputPtr in(raw);
    avformat_find_stream_info(in.get(), nullptr);
    const AVCodec* codec = nullptr;
    const int si = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (si < 0 || !codec)
        return -1;
    TCodecPtr dec(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(dec.get(), in->streams[si]->codecpar);
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return -1;
    TFramePtr frame(av_frame_alloc());
    TPacketPtr pkt(av_packet_alloc());
    int n = 0;
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == si && avcodec_send_packet(dec.get(), pkt.get()) >= 0) {
            while (avcodec_receive_frame(dec.get(), frame.get()) >= 0)
                ++n;
        }
        av_packet_unref(pkt.get());
    }
    avcodec_send_packet(dec.get(), nullptr);
    while (avcodec_receive_frame(dec.get(), frame.get()) >= 0)
        ++n;
    return n;
}

TEST(TestVideo, BrokenFiles) {
    const TTempFolder scratchFolder("qv-testvideo");
    ASSERT_TRUE(scratchFolder.Made());
    const fs::path scratch = scratchFolder.Path;
    auto write = [&](TBroken kind, const char* name) {
        const std::string path = (scratch / name).string();
        EXPECT_EQ(WriteBroken(path, kind), "") << name;
        return path;
    };
    // An empty file of zero bytes.
    EXPECT_EQ(fs::file_size(write(TBroken::Empty, "empty.flv")), 0u);

    const auto garbage = Bytes(write(TBroken::Garbage, "garbage.flv"));
    // At least 1024 bytes that do not start like an FLV file.
    EXPECT_GE(garbage.size(), 1024u);
    EXPECT_NE(std::string(garbage.data(), 3), "FLV");
    // Writing again must give the same bytes.
    EXPECT_EQ(garbage, Bytes(write(TBroken::Garbage, "garbage2.flv"))) << "garbage is deterministic";

    const auto header = Bytes(write(TBroken::HeaderOnly, "header.flv"));
    // The 9-byte FLV header, whose offset field ends in 9 at byte 8, plus the four-byte size of
    // the absent previous tag.
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(std::string(header.data(), 3), "FLV");
    EXPECT_EQ(header[8], 9);

    const std::string truncated = write(TBroken::Truncated, "truncated.flv");
    const auto t = Bytes(truncated);
    EXPECT_EQ(std::string(t.data(), 3), "FLV");
    const int framesLeft = DecodableFrames(truncated);
    // Some frames still decode from the cut file, and fewer than 60.
    EXPECT_GT(framesLeft, 0);
    EXPECT_LT(framesLeft, 60);

    const std::string corrupted = write(TBroken::Corrupted, "corrupted.flv");
    const auto c = Bytes(corrupted);
    EXPECT_EQ(std::string(c.data(), 3), "FLV");
    // The corrupted file is longer than the truncated one and still starts like FLV.
    EXPECT_GT(c.size(), t.size());
}

// ---- What the decoder's format tests rely on ----

TInputPtr OpenInput(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    TInputPtr in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0)
        return nullptr;
    return in;
}

// The stored picture turned by 90 degrees clockwise.
TPicture TurnedClockwise(const TPicture& stored) {
    TPicture out;
    out.Width = stored.Height;
    out.Height = stored.Width;
    out.Pixels.resize(stored.Pixels.size());
    for (int y = 0; y < stored.Height; ++y)
        for (int x = 0; x < stored.Width; ++x)
            out.Pixels[static_cast<size_t>(x) * out.Width + (stored.Height - 1 - y)] =
                stored.Pixels[static_cast<size_t>(y) * stored.Width + x];
    return out;
}

// FFmpeg reads a rotation of -90 degrees (its angles turn counterclockwise) and a stored picture that
// shows the frame only once turned clockwise.
TEST(TestVideo, TurnedVideoIsStoredSidewaysWithItsDisplayMatrix) {
    TVideoRecipe recipe = Recipe(TCodec::H264Mp4, 25, 1, 10, 10, 2, 1, 1);
    recipe.Width = 160;
    recipe.Height = 96;
    recipe.Rotation = 90;
    const std::string path = CachedVideo(recipe);
    TInputPtr in = OpenInput(path);
    ASSERT_TRUE(in);
    const AVStream* st = in->streams[av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)];
    // Asked for 160 x 96 turned by 90 degrees, the stream is stored as 96 x 160.
    EXPECT_EQ(st->codecpar->width, 96);
    EXPECT_EQ(st->codecpar->height, 160);
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    ASSERT_NE(matrix, nullptr);
    // The display matrix angle is read as -90 degrees within 0.01.
    EXPECT_NEAR(av_display_rotation_get(matrix), -90, 0.01);

    const TDecoded d = Decode(path);
    ASSERT_FALSE(d.Frames.empty());
    // Frame 3 reads as nothing as stored, and as 3 once turned clockwise.
    EXPECT_EQ(Read(d.Frames[3].Picture), std::nullopt) << "readable without turning";
    EXPECT_EQ(Read(TurnedClockwise(d.Frames[3].Picture)), 3);
}

TEST(TestVideo, AviWithoutIndexHasNone) {
    const TVideoRecipe indexed = Recipe(TCodec::Mpeg4Avi, 25, 1, 30, 10, 0, 1, 1);
    TVideoRecipe bare = indexed;
    bare.Codec = TCodec::Mpeg4AviNoIndex;
    // The indexed AVI has one index entry per frame; the one without an index has a single entry.
    for (const auto& [recipe, entries] : {std::pair{indexed, 30}, std::pair{bare, 1}}) {
        TInputPtr in = OpenInput(CachedVideo(recipe));
        ASSERT_TRUE(in);
        const AVStream* st = in->streams[0];
        EXPECT_EQ(avformat_index_get_entries_count(st), entries) << Extension(recipe.Codec);
    }
    // All 30 frames still decode from the AVI without an index.
    EXPECT_EQ(static_cast<int>(Decode(CachedVideo(bare)).Frames.size()), 30);
}

// The file holds the times of every twelfth stamped packet only; the demuxer counts the others in,
// and every frame is still there.
TEST(TestVideo, ProgramStreamKeepsFewTimes) {
    TVideoRecipe recipe = Recipe(TCodec::Mpeg2Ps, 25, 1, 120, 12, 2, 1, 1);
    for (const int every : {1, 12}) {
        recipe.TimedEvery = every;
        const std::string path = CachedVideo(recipe);
        AVFormatContext* raw = avformat_alloc_context();
        ASSERT_NE(raw, nullptr);
        // Stops the demuxer from filling in missing timestamps, so the counts below reflect what
        // the file holds.
        raw->flags |= AVFMT_FLAG_NOFILLIN;
        ASSERT_GE(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
        TInputPtr in(raw);
        TPacketPtr packet(av_packet_alloc());
        int packets = 0, timed = 0;
        while (av_read_frame(in.get(), packet.get()) >= 0) {
            ++packets;
            timed += packet->pts != AV_NOPTS_VALUE;
            av_packet_unref(packet.get());
        }
        SCOPED_TRACE("every " + std::to_string(every));
        EXPECT_GE(packets, 120);
        if (every == 1) {
            // Stamping every packet must leave more than half timed; stamping every twelfth leaves
            // at least 2 and at most one in eight, 15 of 120 packets.
            EXPECT_GT(timed, packets / 2);
        } else {
            EXPECT_GE(timed, 2);
            EXPECT_LE(timed, packets / 8);
        }
        // Decoded normally, with filling in allowed, every one of the 120 frames must be there and
        // in order.
        const TDecoded d = Decode(path);
        ASSERT_EQ(static_cast<int>(d.Frames.size()), 120);
        // Every seventh frame is sampled.
        for (int i = 0; i < 120; i += 7)
            EXPECT_EQ(Read(d.Frames[i].Picture), i);
    }
}

TEST(TestVideo, VariableRateFramesAtTheirOwnTimes) {
    TVideoRecipe recipe = Recipe(TCodec::H264Mkv, 25, 1, 20, 10, 2, 1, 1);
    recipe.VariableRate = true;
    const TDecoded d = Decode(CachedVideo(recipe));
    ASSERT_EQ(static_cast<int>(d.Frames.size()), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Read(d.Frames[i].Picture), i);
        // Frames 0 to 10 are 1/25 s apart and later ones 2/25 s apart: frame 15 at (10 + 2 * 5) /
        // 25 = 0.8 s.
        EXPECT_NEAR(d.Frames[i].Seconds, (i <= 10 ? i : 10 + 2 * (i - 10)) / 25.0, 0.0011) << "frame " << i;
    }
}

TEST(TestVideo, CachedVideoIsReusedAndNamedAfterEverything) {
    const TVideoRecipe base = Recipe(TCodec::H264Flv, 25, 1, 10, 5, 2, 1, 1);
    const std::string a = CachedVideo(base);
    EXPECT_TRUE(fs::exists(a));
    // An unchanged write time on the second call shows the cached file was reused, not written
    // again.
    const auto written = fs::last_write_time(a);
    EXPECT_EQ(CachedVideo(base), a);
    EXPECT_EQ(fs::last_write_time(a), written) << "written only once";
    // When QV_TEST_DATA is set, the cache lives directly in that folder.
    if (const char* d = std::getenv("QV_TEST_DATA")) {
        EXPECT_EQ(fs::path(a).parent_path(), fs::path(d));
    }

    std::set<std::string> names{a};
    // Each call changes one field of the base recipe and adds the cached name to the set.
    auto vary = [&](auto change) {
        TVideoRecipe s = base;
        change(s);
        names.insert(CachedVideo(s));
    };
    vary([](TVideoRecipe& s) {
        s.Codec = TCodec::Flv1;
        s.BFrames = 0;
    });
    vary([](TVideoRecipe& s) { s.Codec = TCodec::H264Mp4; });
    vary([](TVideoRecipe& s) { s.Width = 96; });
    vary([](TVideoRecipe& s) { s.Height = 64; });
    vary([](TVideoRecipe& s) { s.RateNum = 24; });
    vary([](TVideoRecipe& s) { s.RateDen = 2; });
    vary([](TVideoRecipe& s) { s.Frames = 11; });
    vary([](TVideoRecipe& s) { s.KeyframeInterval = 4; });
    vary([](TVideoRecipe& s) { s.BFrames = 1; });
    vary([](TVideoRecipe& s) { s.SarNum = 2; });
    vary([](TVideoRecipe& s) { s.SarDen = 2; });
    vary([](TVideoRecipe& s) { s.Interlaced = true; });
    vary([](TVideoRecipe& s) { s.DullFrames = 2; });
    vary([](TVideoRecipe& s) {
        s.FlatFramesFrom = 2;
        s.FlatFramesCount = 3;
    });
    vary([](TVideoRecipe& s) {
        s.FlatFramesFrom = 2;
        s.FlatFramesCount = 4;
    });
    vary([](TVideoRecipe& s) {
        s.Codec = TCodec::Mpeg2Ps;
        s.TimedEvery = 12;
    });
    // Sixteen variations plus the base must give 17 distinct names.
    EXPECT_EQ(names.size(), 17u);
    // Fields at their defaults add nothing, so videos cached before they came keep their names.
    EXPECT_EQ(fs::path(a).filename(), "qv-v1-h264-160x120-r25_1-n10-g5-b2-sar1_1.flv");
    std::set<std::string> hdrNames;
    for (TTransfer transfer : {TTransfer::Sdr, TTransfer::Pq, TTransfer::Hlg})
        for (bool grey : {false, true}) {
            TVideoRecipe s = base;
            s.Codec = TCodec::HevcMp4;
            s.BitDepth = 10;
            s.Transfer = transfer;
            s.GreyPatches = grey;
            hdrNames.insert(CachedVideo(s));
        }
    // Three transfers times grey patches on or off must give six names.
    EXPECT_EQ(hdrNames.size(), 6u);
    EXPECT_EQ(Extension(TCodec::Flv1), ".flv");
    EXPECT_EQ(Extension(TCodec::H264Flv), ".flv");
    EXPECT_EQ(Extension(TCodec::H264Mp4), ".f4v");
}

TEST(TestVideo, CachedVideoIsSafeWhenAskedAtOnce) {
    const TTempFolder scratchFolder("qv-testvideo");
    ASSERT_TRUE(scratchFolder.Made());
    const fs::path scratch = scratchFolder.Path;
    const char* old = std::getenv("QV_TEST_DATA");
    const std::string saved = old ? old : "";
    ::setenv("QV_TEST_DATA", (scratch / "cache").c_str(), 1);
    TVideoRecipe recipe = Recipe(TCodec::H264Flv, 25, 1, 20, 10, 2, 1, 1);
    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async, [&] { return CachedVideo(recipe); }));
    std::set<std::string> paths;
    for (auto& r : runs)
        paths.insert(r.get());
    // Restored only after every run has finished, so none of them sees the old folder.
    if (old)
        ::setenv("QV_TEST_DATA", saved.c_str(), 1);
    else
        ::unsetenv("QV_TEST_DATA");
    ASSERT_EQ(paths.size(), 1u);
    const std::string path = *paths.begin();
    // The one file must be complete, with all 20 frames decodable.
    EXPECT_EQ(DecodableFrames(path), 20);
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(scratch / "cache"))
        ++files;
    // The cache folder must hold only that video.
    EXPECT_EQ(files, 1) << "no temporary files left behind";
}

// ---- HDR, interlaced and dull clips ----

// Hands the video stream to `stream`, then every decoded frame, in presentation order, to `take`.
void DecodeFrames(const std::string& path, const std::function<void(const AVStream&)>& stream,
                  const std::function<void(const AVFrame&)>& take) {
    TInputPtr in = OpenInput(path);
    // An ASSERT in this void function returns from it, so a failure skips both callbacks.
    ASSERT_TRUE(in) << "cannot open " << path;
    const AVCodec* codec = nullptr;
    const int si = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    ASSERT_GE(si, 0);
    // The stream callback runs once, before any frame is decoded.
    stream(*in->streams[si]);
    TCodecPtr dec(avcodec_alloc_context3(codec));
    ASSERT_GE(avcodec_parameters_to_context(dec.get(), in->streams[si]->codecpar), 0);
    dec->thread_count = 1;
    ASSERT_GE(avcodec_open2(dec.get(), codec, nullptr), 0);
    TFramePtr frame(av_frame_alloc());
    TPacketPtr pkt(av_packet_alloc());
    const auto receive = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            take(*frame);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        // Packets the decoder rejects are skipped, as in DecodableFrames.
        if (pkt->stream_index == si && avcodec_send_packet(dec.get(), pkt.get()) >= 0)
            receive();
        av_packet_unref(pkt.get());
    }
    avcodec_send_packet(dec.get(), nullptr);
    receive();
}

// A plane of 8- or 16-bit samples as 16-bit ones, packed.
struct TPlane {
    // Packed rows: the stride equals the width.
    int Width = 0;
    int Height = 0;
    std::vector<uint16_t> Samples;
    int At(int x, int y) const { return Samples[static_cast<size_t>(y) * Width + x]; }
};

// Plane 0 is luma at full size; chroma dimensions are rounded up, so a width of 321 with a chroma
// shift of 1 gives 161.
TPlane PlaneOf(const AVFrame& frame, int plane) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    TPlane out;
    out.Width = plane ? AV_CEIL_RSHIFT(frame.width, desc->log2_chroma_w) : frame.width;
    out.Height = plane ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : frame.height;
    out.Samples.resize(static_cast<size_t>(out.Width) * out.Height);
    for (int y = 0; y < out.Height; ++y) {
        const uint8_t* row = frame.data[plane] + static_cast<ptrdiff_t>(y) * frame.linesize[plane];
        for (int x = 0; x < out.Width; ++x)
            out.Samples[static_cast<size_t>(y) * out.Width + x] =
                desc->comp[plane].depth > 8 ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
    }
    return out;
}

// The plane is packed, so its width is its stride.
std::vector<double> PatchLevels(const TPlane& plane) {
    return ReadPatchLuma(plane.Samples.data(), plane.Width, plane.Height, plane.Width);
}

// 320 x 240, 10-bit, 50 frames with keyframes every 25, grey patches on.
TVideoRecipe Hdr(TCodec codec, TTransfer transfer) {
    TVideoRecipe s = Recipe(codec, 25, 1, 50, 25, 2, 1, 1);
    s.Width = 320;
    s.Height = 240;
    s.BitDepth = 10;
    s.Transfer = transfer;
    s.GreyPatches = true;
    return s;
}

class TestVideoHdr : public ::testing::TestWithParam<TCase> {};

TEST_P(TestVideoHdr, StreamCarriesTheHdrTags) {
    const TVideoRecipe recipe = GetParam().Recipe;
    const bool pq = recipe.Transfer == TTransfer::Pq;
    TInputPtr in = OpenInput(CachedVideo(recipe));
    ASSERT_TRUE(in);
    const AVStream* st = in->streams[av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)];
    const AVCodecParameters* par = st->codecpar;
    EXPECT_EQ(par->format, AV_PIX_FMT_YUV420P10);
    // PQ must be tagged SMPTE 2084, HLG as ARIB STD-B67; both use BT.2020 primaries and matrix in
    // limited range.
    EXPECT_EQ(par->color_trc, pq ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_ARIB_STD_B67);
    EXPECT_EQ(par->color_primaries, AVCOL_PRI_BT2020);
    EXPECT_EQ(par->color_space, AVCOL_SPC_BT2020_NCL);
    EXPECT_EQ(par->color_range, AVCOL_RANGE_MPEG);
    const auto* display = reinterpret_cast<const AVMasteringDisplayMetadata*>(
        av_stream_get_side_data(st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr));
    const auto* light = reinterpret_cast<const AVContentLightMetadata*>(
        av_stream_get_side_data(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr));
    // HLG clips carry neither mastering display nor content light metadata.
    if (!pq) {
        EXPECT_EQ(display, nullptr);
        EXPECT_EQ(light, nullptr);
        return;
    }
    ASSERT_NE(display, nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(display->has_luminance && display->has_primaries);
    // Mastering peak and MaxCLL are both kHdrPeakNits; MaxFALL is kHdrMaxFall.
    EXPECT_DOUBLE_EQ(av_q2d(display->max_luminance), kHdrPeakNits);
    EXPECT_NEAR(av_q2d(display->display_primaries[0][0]), 0.708, 1e-6); // BT.2020 red
    EXPECT_NEAR(av_q2d(display->white_point[1]), 0.329, 1e-6);
    EXPECT_EQ(static_cast<int>(light->MaxCLL), kHdrPeakNits);
    EXPECT_EQ(static_cast<int>(light->MaxFALL), kHdrMaxFall);
}

// What a tone mapper is checked against: the codes written, within what the encoder's loss leaves.
TEST_P(TestVideoHdr, GreyPatchesDecodeToTheirCodes) {
    const TVideoRecipe recipe = GetParam().Recipe;
    // One expected luma code per patch for this transfer.
    const std::array<int, kGreyPatches> codes = GreyPatchCodes(recipe.Transfer);
    int frames = 0;
    DecodeFrames(
        CachedVideo(recipe), [](const AVStream&) {},
        [&](const AVFrame& frame) {
            ASSERT_EQ(frame.format, AV_PIX_FMT_YUV420P10);
            const std::vector<double> luma = PatchLevels(PlaneOf(frame, 0));
            ASSERT_EQ(luma.size(), codes.size());
            for (int p = 0; p < kGreyPatches; ++p)
                EXPECT_NEAR(luma[p], codes[p], 3) << "frame " << frames << " patch " << p;
            for (int plane : {1, 2})
                for (double chroma : PatchLevels(PlaneOf(frame, plane)))
                    EXPECT_NEAR(chroma, 512, 3) << "frame " << frames << " plane " << plane;
            // Per-frame light metadata is checked only for HEVC with PQ; the VP9 cases skip it.
            if (recipe.Transfer == TTransfer::Pq && recipe.Codec == TCodec::HevcMp4) {
                // x265's SEI: decoders hand the peak to each frame.
                const AVFrameSideData* light =
                    av_frame_get_side_data(&frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
                ASSERT_NE(light, nullptr) << "frame " << frames;
                EXPECT_EQ(
                    static_cast<int>(reinterpret_cast<const AVContentLightMetadata*>(light->data)->MaxCLL),
                    kHdrPeakNits);
            }
            ++frames;
        });
    // Every frame reached the callback.
    EXPECT_EQ(frames, recipe.Frames);
}

// Shown without tone mapping (as our decoder converts them), the frames still read their index.
TEST_P(TestVideoHdr, EveryFrameReadsItsIndexUnmapped) {
    const TVideoRecipe recipe = GetParam().Recipe;
    const TDecoded d = Decode(CachedVideo(recipe));
    ASSERT_EQ(static_cast<int>(d.Frames.size()), recipe.Frames);
    for (int i = 0; i < recipe.Frames; ++i)
        EXPECT_EQ(Read(d.Frames[i].Picture), i);
}

INSTANTIATE_TEST_SUITE_P(Transfers, TestVideoHdr,
                         ::testing::Values(TCase{"HevcPq", Hdr(TCodec::HevcMp4, TTransfer::Pq)},
                                           TCase{"HevcHlg", Hdr(TCodec::HevcMp4, TTransfer::Hlg)},
                                           TCase{"Vp9WebmPq", Hdr(TCodec::Vp9Webm, TTransfer::Pq)},
                                           TCase{"Vp9MkvHlg", Hdr(TCodec::Vp9Mkv, TTransfer::Hlg)}),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             return std::string(info.param.Name);
                         });

// The codes are the levels the header names them for.
TEST(TestVideo, GreyPatchCodesAreTheirLevels) {
    // The PQ (SMPTE ST 2084) curve taken back from a 10-bit limited-range code: (code - 64) / 876
    // maps codes 64 to 940 onto 0 to 1, then nits.
    const auto pqNits = [](int code) {
        constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096,
                         c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
        const double p = std::pow((code - 64) / 876.0, 1 / m2);
        return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
    };
    const auto pq = GreyPatchCodes(TTransfer::Pq);
    const auto hlg = GreyPatchCodes(TTransfer::Hlg);
    for (int p = 0; p < kGreyPatches; ++p) {
        // Each PQ code lands within 0.5 percent of its patch's nits.
        EXPECT_NEAR(pqNits(pq[p]), kPqPatchNits[p], kPqPatchNits[p] * 0.005) << "patch " << p;
        // Each HLG code is 64 + 876 times the signal, rounded.
        EXPECT_EQ(hlg[p], std::lround(64 + 876 * kHlgPatchSignals[p])) << "patch " << p;
    }
    // The grid's PQ white is the peak, within 0.5 percent.
    EXPECT_NEAR(pqNits(HdrGridWhite(TTransfer::Pq)), kHdrPeakNits, kHdrPeakNits * 0.005);
}

// Combing in rows y0..y1 - 1 and columns x0..x1 - 1 of a woven frame: how much more adjacent rows
// (one from each field) differ than rows two apart (one field), per pixel. About 0 where nothing
// moves; negative at still horizontal edges.
double Combing(const TPlane& luma, int x0, int y0, int x1, int y1) {
    int64_t adjacent = 0, sameField = 0;
    for (int y = y0; y + 2 < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            adjacent += std::abs(luma.At(x, y) - luma.At(x, y + 1));
            sameField += std::abs(luma.At(x, y) - luma.At(x, y + 2));
        }
    return static_cast<double>(adjacent - sameField) / (static_cast<double>(x1 - x0) * (y1 - y0 - 2));
}

// The mean luma of columns x0..x1 - 1 in the strip's even or odd rows (clear of its top and bottom).
double FieldLevel(const TPlane& luma, const TBand& band, int x0, int x1, int parity) {
    double sum = 0;
    int n = 0;
    for (int y = band.Y0 + 2 + parity; y < band.Y1 - 2; y += 2)
        for (int x = x0; x < x1; ++x, ++n)
            sum += luma.At(x, y);
    return sum / n;
}

// 320 x 240, 50 frames, keyframes every 25, 2 B-frames, interlaced.
TVideoRecipe Interlaced(TCodec codec) {
    TVideoRecipe s = Recipe(codec, 25, 1, 50, 25, 2, 1, 1);
    s.Width = 320;
    s.Height = 240;
    s.Interlaced = true;
    return s;
}

class TestVideoInterlaced : public ::testing::TestWithParam<TCase> {};

TEST_P(TestVideoInterlaced, FramesAreFlaggedTopFieldFirstAndReadTheirIndex) {
    const TVideoRecipe recipe = GetParam().Recipe;
    int frames = 0;
    DecodeFrames(
        CachedVideo(recipe), [](const AVStream& st) { EXPECT_EQ(st.codecpar->field_order, AV_FIELD_TT); },
        [&](const AVFrame& frame) {
            EXPECT_TRUE(frame.interlaced_frame) << "frame " << frames;
            EXPECT_TRUE(frame.top_field_first) << "frame " << frames;
            // The index must read from the woven frame, both fields together.
            EXPECT_EQ(Read(ToRgb(&frame, frame.width, frame.height)), frames);
            ++frames;
        });
    EXPECT_EQ(frames, recipe.Frames);
}

// Each field shows the bar where MovingBarX says, so a woven frame combs there and only there.
TEST_P(TestVideoInterlaced, WovenFramesCombAtTheMovingBar) {
    const TVideoRecipe recipe = GetParam().Recipe;
    const TBand band = MovingBarBand(recipe);
    int frames = 0;
    DecodeFrames(
        CachedVideo(recipe), [](const AVStream&) {},
        [&](const AVFrame& frame) {
            const TPlane luma = PlaneOf(frame, 0);
            const int i = frames++;
            for (int field : {0, 1}) {
                // Fields are counted across the clip, two per frame: frame 3's second field is
                // field 7.
                const int x = MovingBarX(recipe, 2 * i + field);
                // Inside the bar, 3 pixels in from each edge, that field's rows are bright.
                EXPECT_GT(FieldLevel(luma, band, x + 3, x + kMovingBarWidth - 3, field), 200)
                    << "frame " << i << " field " << field;
                // Beside the bar, when still inside the band, that field's rows stay dark.
                if (x - 8 >= band.X0) {
                    EXPECT_LT(FieldLevel(luma, band, x - 8, x - 3, field), 40)
                        << "frame " << i << " field " << field;
                }
                if (x + kMovingBarWidth + 8 <= band.X1) {
                    EXPECT_LT(FieldLevel(luma, band, x + kMovingBarWidth + 3, x + kMovingBarWidth + 8, field),
                              40)
                        << "frame " << i << " field " << field;
                }
            }
            // Combing across the band above 5, while the area above it, the grid up to 8 rows
            // short of the band, stays below 0.5.
            EXPECT_GT(Combing(luma, band.X0, band.Y0, band.X1, band.Y1), 5) << "frame " << i;
            EXPECT_LT(Combing(luma, 0, 0, luma.Width, band.Y0 - 8), 0.5) << "frame " << i << ": the grid";
        });
    // The same recipe without interlacing must show no combing anywhere.
    TVideoRecipe progressive = recipe;
    progressive.Interlaced = false;
    DecodeFrames(
        CachedVideo(progressive), [](const AVStream&) {},
        [&](const AVFrame& frame) {
            EXPECT_FALSE(frame.interlaced_frame);
            EXPECT_LT(Combing(PlaneOf(frame, 0), 0, 0, frame.width, frame.height), 0.5);
        });
}

INSTANTIATE_TEST_SUITE_P(Codecs, TestVideoInterlaced,
                         ::testing::Values(TCase{"Mpeg2Ps", Interlaced(TCodec::Mpeg2Ps)},
                                           TCase{"H264Mkv", Interlaced(TCodec::H264Mkv)},
                                           TCase{"H264Ts", Interlaced(TCodec::H264Ts)}),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             return std::string(info.param.Name);
                         });

// Dull frames are black and flat ones mid-grey, evenly, with nothing to read; the others read their
// index as before, B-frames and all.
TEST(TestVideo, DullAndFlatFramesAreUniform) {
    TVideoRecipe h264 = Recipe(TCodec::H264Mp4, 25, 1, 50, 25, 2, 1, 1);
    TVideoRecipe interlaced = Interlaced(TCodec::Mpeg2Ps);
    TVideoRecipe hdr = Hdr(TCodec::HevcMp4, TTransfer::Pq);
    hdr.GreyPatches = false;
    for (TVideoRecipe* recipe : {&h264, &interlaced, &hdr}) {
        // Frames 0 to 7 dull, frames 20 to 29 flat.
        recipe->DullFrames = 8;
        recipe->FlatFramesFrom = 20;
        recipe->FlatFramesCount = 10;
        const std::string path = CachedVideo(*recipe);
        SCOPED_TRACE(path);
        const TDecoded d = Decode(path);
        ASSERT_EQ(static_cast<int>(d.Frames.size()), recipe->Frames);
        for (int i = 0; i < recipe->Frames; ++i) {
            const TPicture& picture = d.Frames[i].Picture;
            const bool dull = i < 8, flat = i >= 20 && i < 30;
            if (!dull && !flat) {
                EXPECT_EQ(Read(picture), i);
                continue;
            }
            EXPECT_EQ(Read(picture), std::nullopt) << "frame " << i;
            double sum = 0, squares = 0;
            for (uint32_t p : picture.Pixels) {
                // Approximate luma, (R + 2G + B) / 4.
                const double y = (((p >> 16) & 0xFF) + 2 * ((p >> 8) & 0xFF) + (p & 0xFF)) / 4.0;
                sum += y;
                squares += y * y;
            }
            const double n = static_cast<double>(picture.Pixels.size()), mean = sum / n;
            EXPECT_NEAR(mean, dull ? 0 : 128, 2) << "frame " << i;
            // A standard deviation below 1 means the frame is uniform.
            EXPECT_LT(std::sqrt(squares / n - mean * mean), 1) << "frame " << i << " not uniform";
        }
    }
}

// ---- The command-line tool ----

int RunTool(const std::string& args) {
    // The tool's output is discarded; the result is its exit code, or -1 when it did not exit
    // normally.
    const int status =
        std::system((std::string(QV_TESTVIDEO_TOOL) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TestVideoTool, WritesReadsAndRejects) {
    const TTempFolder scratchFolder("qv-testvideo");
    ASSERT_TRUE(scratchFolder.Made());
    const fs::path scratch = scratchFolder.Path;
    const std::string out = (scratch / "tool.flv").string();
    // 2 seconds at 12.5 frames per second gives 25 frames, so frame 24 is the last.
    EXPECT_EQ(RunTool("--codec flv1 --size 96x64 --rate 12.5 --seconds 2 " + out), 0);
    {
        const TDecoded d = Decode(out);
        ASSERT_EQ(d.Frames.size(), 25u);
        EXPECT_NEAR(av_q2d(d.FrameRate), 12.5, 0.03);
        EXPECT_EQ(Read(d.Frames[24].Picture), std::optional<int>(24));
        const std::string jpeg = SaveJpeg(d.Frames[24].Picture, (scratch / "f24.jpg").string());
        // Exit 0 when --read finds an index.
        EXPECT_EQ(RunTool("--read " + jpeg), 0);
    }
    const std::string f4v = (scratch / "tool.f4v").string();
    EXPECT_EQ(
        RunTool("--codec f4v --size 96x64 --rate 29.97 --frames 12 --gop 6 --bframes 1 --sar 4:3 " + f4v), 0);
    {
        const TDecoded d = Decode(f4v);
        ASSERT_EQ(d.Frames.size(), 12u);
        // The rate must be exactly 30000/1001, compared cross-multiplied.
        EXPECT_EQ(d.FrameRate.num * 1001, d.FrameRate.den * 30000);
        EXPECT_EQ(d.Sar.num * 3, d.Sar.den * 4);
    }
    const std::string hdr = (scratch / "hdr.mp4").string();
    EXPECT_EQ(RunTool("--codec hevcmp4 --size 96x64 --frames 10 --transfer hlg --grey-patches " + hdr), 0);
    {
        TInputPtr in = OpenInput(hdr);
        ASSERT_TRUE(in);
        EXPECT_EQ(in->streams[0]->codecpar->color_trc, AVCOL_TRC_ARIB_STD_B67);
        EXPECT_EQ(in->streams[0]->codecpar->format, AV_PIX_FMT_YUV420P10) << "--transfer implies 10 bits";
    }
    const std::string interlaced = (scratch / "interlaced.mpg").string();
    EXPECT_EQ(
        RunTool("--codec mpeg2ps --size 96x64 --frames 10 --interlaced --dull 2 --flat 4:3 " + interlaced),
        0);
    {
        const TDecoded d = Decode(interlaced);
        ASSERT_EQ(d.Frames.size(), 10u);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(Read(d.Frames[i].Picture),
                      i < 2 || (i >= 4 && i < 7) ? std::nullopt : std::optional<int>(i));
        int fields = 0;
        DecodeFrames(
            interlaced, [](const AVStream&) {},
            [&](const AVFrame& frame) { fields += frame.interlaced_frame; });
        // Each of the 10 frames is flagged interlaced.
        EXPECT_EQ(fields, 10);
    }
    EXPECT_EQ(RunTool("--broken headeronly " + (scratch / "h.flv").string()), 0);
    EXPECT_EQ(fs::file_size(scratch / "h.flv"), 13u);

    const std::string grey = SaveJpeg(Flat(64, 48, 0x808080u), (scratch / "grey.jpg").string());
    // Exit 1 when nothing can be read.
    EXPECT_EQ(RunTool("--read " + grey), 1);
    EXPECT_EQ(RunTool("--help"), 0);
    // Exit 2 for each usage error: no arguments, an unknown codec, an odd size, a bad rate, both
    // frames and seconds, an unknown kind, a malformed ratio, an unknown option, transfer or
    // value.
    EXPECT_EQ(RunTool(""), 2);
    EXPECT_EQ(RunTool("--codec vp9 " + out), 2);
    EXPECT_EQ(RunTool("--size 161x120 " + out), 2);
    EXPECT_EQ(RunTool("--rate abc " + out), 2);
    EXPECT_EQ(RunTool("--frames 10 --seconds 2 " + out), 2);
    EXPECT_EQ(RunTool("--broken nonsense " + out), 2);
    EXPECT_EQ(RunTool("--sar 4 " + out), 2);
    EXPECT_EQ(RunTool("--bogus " + out), 2);
    EXPECT_EQ(RunTool("--transfer hdr10 " + out), 2);
    EXPECT_EQ(RunTool("--flat 4 " + out), 2);
    EXPECT_EQ(RunTool("--dull -1 " + out), 2);
    // A well-formed request the writer refuses exits 1, not 2.
    EXPECT_EQ(RunTool("--codec f4v --transfer pq " + (scratch / "pq.f4v").string()), 1);
}

} // namespace
