/*
 * Each test drives TThumbnailPipeline, and once TThumbnailWorker, in the same order: SetFrameSize,
 * SetThumbSize, an optional SetOutput, TakeFrame, then SavePicture or Save. It then decodes the
 * written file and checks its size, colours or bytes, or checks the error that was thrown. The
 * input frames are four flat colour quadrants. That way orientation and colour survive lossy
 * encoding and a few samples at the quadrants' centres are enough. Most cases build a fresh
 * pipeline and write into the fixture's folder.
 */
#include "ConvertTestSupport.h"
#include "DecodePicture.h"

#include "convert/ThumbnailPipeline.h"
#include "convert/ThumbnailWorker.h"
#include "decoder/DecoderContract.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

// Four flat quadrants, big enough for JPEG to keep their colours; x byte of every pixel given.
constexpr uint32_t TopLeft = 0xE02020, TopRight = 0x20E020, BottomLeft = 0x2020E0, BottomRight = 0xF0F0F0;

// Row-major, top row first, with the quadrant colour in the low 24 bits and xByte in the top byte.
// For 128x64, x<64 is left and y<32 is top. With an odd width the middle column falls to the
// right.
std::vector<uint32_t> Quadrants(int width, int height, uint32_t xByte) {
    std::vector<uint32_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2, top = y < height / 2;
            const uint32_t colour = top ? (left ? TopLeft : TopRight) : (left ? BottomLeft : BottomRight);
            pixels[std::size_t(y) * width + x] = colour | xByte << 24;
        }
    return pixels;
}

// Samples are taken at the quarter points, the centres of the quadrants and the farthest from the
// edges where JPEG blurs colours together. For 64x32 that is x 16 and 48, y 8 and 24.
void ExpectQuadrants(const std::string& path, int width, int height) {
    const std::optional<TDecodedJpeg> loaded = DecodeJpeg(path);
    ASSERT_TRUE(loaded) << path;
    SCOPED_TRACE(path);
    ASSERT_EQ(loaded->Width, width);
    ASSERT_EQ(loaded->Height, height);
    EXPECT_EQ(loaded->Subsampling, TJSAMP_420);
    const int left = width / 4, right = width * 3 / 4, top = height / 4, bottom = height * 3 / 4;
    EXPECT_LE(ColourDistance(loaded->At(left, top), TopLeft), 6);
    EXPECT_LE(ColourDistance(loaded->At(right, top), TopRight), 6);
    EXPECT_LE(ColourDistance(loaded->At(left, bottom), BottomLeft), 6);
    EXPECT_LE(ColourDistance(loaded->At(right, bottom), BottomRight), 6);
}

} // namespace

class ThumbnailPipeline : public TempFolderTest {};

// The three sizes are equal to, half of and one and a half times the 128x64 frame, covering the
// copy, shrink and enlarge paths. A flipped or mirrored picture would put the wrong colour at
// every sample.
TEST_F(ThumbnailPipeline, WritesPictureTheRightWayUp) {
    struct {
        int Width, Height;
    } const thumbs[] = {{128, 64}, {64, 32}, {192, 96}};
    std::vector<uint32_t> pixels = Quadrants(128, 64, 0);
    const TDecoderFrame frame{pixels.data()};
    for (auto [w, h] : thumbs) {
        TThumbnailPipeline pipeline;
        pipeline.SetFrameSize(128, 64);
        pipeline.SetThumbSize(w, h);
        const std::string path = Folder + "clip_" + std::to_string(w) + ".jpg";

        pipeline.TakeFrame(frame);
        pipeline.SavePicture(path);

        ExpectQuadrants(path, w, h);
    }
}

// The two inputs differ only in the top byte, so the files must match byte for byte, both at the
// frame's size and when scaled to 24x20.
TEST_F(ThumbnailPipeline, FourthByteNeverReachesTheFile) {
    for (bool resample : {false, true}) {
        std::vector<std::vector<char>> files;
        for (uint32_t xByte : {0x00u, 0xFFu}) {
            std::vector<uint32_t> pixels = Quadrants(32, 32, xByte);
            TThumbnailPipeline pipeline;
            pipeline.SetFrameSize(32, 32);
            pipeline.SetThumbSize(resample ? 24 : 32, resample ? 20 : 32);
            const std::string path = Folder + "x" + std::to_string(xByte) + ".jpg";
            pipeline.TakeFrame(TDecoderFrame{pixels.data()});
            pipeline.SavePicture(path);
            files.push_back(FileBytes(path));
        }
        // Without this check, two empty files would pass the equality check.
        EXPECT_FALSE(files[0].empty());
        EXPECT_EQ(files[0], files[1]) << (resample ? "resampled" : "same size");
    }
}

TEST_F(ThumbnailPipeline, EachFormatDecodesToThePicture) {
    struct Case {
        TOutputFormat format;
        int quality;
        int tolerance; // largest colour distance at the quadrants' centres; 0: lossless
    };
    // PNG is expected exact at any quality, and WebP at 100 exact as well. The lossy cases only
    // need to stay within the tolerance at two samples.
    const Case cases[] = {{TOutputFormat::Jpeg, 100, 6}, {TOutputFormat::Jpeg, 30, 24},
                          {TOutputFormat::Png, 100, 0},  {TOutputFormat::Png, 10, 0},
                          {TOutputFormat::Webp, 100, 0}, {TOutputFormat::Webp, 40, 24}};
    // The fourth byte set, so a format that kept it as alpha would show transparent or altered pixels.
    std::vector<uint32_t> pixels = Quadrants(96, 64, 0xFF);
    for (const Case& c : cases) {
        const std::string name = FormatName(c.format);
        SCOPED_TRACE(name + " at " + std::to_string(c.quality));
        TThumbnailPipeline pipeline;
        pipeline.SetFrameSize(96, 64);
        pipeline.SetThumbSize(96, 64);
        pipeline.SetOutput(c.format, c.quality);
        const std::string path = Folder + "clip_" + std::to_string(c.quality) + "." + name;
        pipeline.TakeFrame(TDecoderFrame{pixels.data()});
        pipeline.SavePicture(path);

        const std::optional<TDecodedPicture> picture = DecodePicture(path);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->Format, name);
        ASSERT_EQ(picture->Width, 96);
        ASSERT_EQ(picture->Height, 64);
        // The decoded pixels are compared with the input masked to 0x00RRGGBB, so the 0xFF top
        // byte given here must not appear.
        if (c.tolerance == 0) {
            for (std::size_t i = 0; i < pixels.size(); ++i)
                ASSERT_EQ(picture->Pixels[i], pixels[i] & 0xFFFFFFu) << "pixel " << i;
        } else {
            // In 96x64, (24,16) is the centre of the top-left quadrant and (72,48) the centre of
            // the bottom-right one.
            EXPECT_LE(ColourDistance(picture->At(24, 16), TopLeft), c.tolerance);
            EXPECT_LE(ColourDistance(picture->At(72, 48), BottomRight), c.tolerance);
        }
    }
}

TEST_F(ThumbnailPipeline, LowerQualityMakesSmallerLossyFiles) {
    // Detail to spend bits on: flat quadrants would come out a few bytes at any quality.
    std::vector<uint32_t> pixels(64 * 64);
    // A linear congruential sequence gives a fixed noise picture on every run. The shift by 8
    // leaves the top byte zero.
    uint32_t seed = 12345;
    for (uint32_t& p : pixels)
        p = (seed = seed * 1664525u + 1013904223u) >> 8;
    for (TOutputFormat format : {TOutputFormat::Jpeg, TOutputFormat::Webp}) {
        std::vector<std::uintmax_t> sizes;
        for (int quality : {30, 90}) {
            TThumbnailPipeline pipeline;
            pipeline.SetFrameSize(64, 64);
            pipeline.SetThumbSize(64, 64);
            pipeline.SetOutput(format, quality);
            const std::string path = Folder + "q" + std::to_string(quality) + "." + FormatName(format);
            pipeline.TakeFrame(TDecoderFrame{pixels.data()});
            pipeline.SavePicture(path);
            sizes.push_back(std::filesystem::file_size(path));
        }
        EXPECT_LT(sizes[0], sizes[1]) << FormatName(format);
    }
}

TEST_F(ThumbnailPipeline, FailedSaveThrowsAndWritesNothing) {
    std::vector<uint32_t> pixels = Quadrants(8, 8, 0);
    TThumbnailPipeline pipeline;
    pipeline.SetFrameSize(8, 8);
    pipeline.SetThumbSize(4, 4);
    pipeline.TakeFrame(TDecoderFrame{pixels.data()});
    // The folder "gone" is never created, so opening the file fails with ENOENT. The message must
    // name the path and no file may be left behind.
    const std::string path = Folder + "gone/clip_0.jpg";

    try {
        pipeline.SavePicture(path);
        FAIL() << "no error for " << path;
    } catch (const EOSError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_EQ(e.ErrorCode, ENOENT);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ThumbnailPipeline, UnusableInputIsRefused) {
    TThumbnailPipeline pipeline;
    pipeline.SetFrameSize(8, 8);
    // A zero or negative width or height is refused, and so is a frame without pixels.
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 4}})
        EXPECT_THROW(pipeline.SetThumbSize(w, h), Exception) << w << "x" << h;
    EXPECT_THROW(pipeline.TakeFrame(TDecoderFrame{nullptr}), Exception);

    // Without a thumbnail size, nothing is read or written and the save says so.
    std::vector<uint32_t> pixels = Quadrants(8, 8, 0);
    pipeline.TakeFrame(TDecoderFrame{pixels.data()});
    EXPECT_THROW(pipeline.SavePicture(Folder + "clip_0.jpg"), EOSError);
    EXPECT_FALSE(std::filesystem::exists(Folder + "clip_0.jpg"));
}

// The decoder may overwrite a frame once the worker says it is read. At the frame's own size the
// thumbnail is the frame itself, so that must wait for the encoding; a file made from a frame
// overwritten right after the wait must still show the frame as it was.
TEST_F(ThumbnailPipeline, WorkerReadsTheFrameUntilItSaysSo) {
    // 256x128 is the frame's own size, where the thumbnail is the frame itself; 128x64 goes
    // through scaling.
    for (const auto& [width, height] : {std::pair{256, 128}, std::pair{128, 64}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::vector<uint32_t> pixels = Quadrants(256, 128, 0);
        TThumbnailWorker worker;
        worker.Pipeline().SetFrameSize(256, 128);
        worker.Pipeline().SetThumbSize(width, height);
        worker.Start(TDecoderFrame{pixels.data()});
        worker.WaitFrameRead();
        // Any read of the frame after WaitFrameRead would now see one flat colour, and the
        // quadrant checks would fail.
        std::fill(pixels.begin(), pixels.end(), 0x000000FFu);
        worker.WaitDone();
        const std::string path = Folder + "clip_" + std::to_string(width) + ".jpg";
        worker.Pipeline().Save(path);
        ExpectQuadrants(path, width, height);
    }
}
