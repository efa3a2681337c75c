// The thumbnails we write against the ones the FreeImage chain wrote before TurboJPEG took over:
// the same frames of a real video, written both ways, must decode to the same pixels. The chain is
// rebuilt here as it was (row flip, 32-bit bitmap, 24-bit conversion, FreeImage's JPEG at quality
// 100), so every run compares against fresh reference files rather than stored ones.

#include "ConvertTestSupport.h"
#include "TestVideo.h"
#include "convert/FastDIB.h"
#include "convert/FastSize.h"
#include "convert/ThumbnailPipeline.h"
#include "decoder/DecoderContract.h"
#include "source/DecoderLoader.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <vector>

namespace {

struct TUnload {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using TBitmapPtr = std::unique_ptr<FIBITMAP, TUnload>;

// FreeImage keeps the bottom row first: the thumbnail's top row goes last.
void WriteReference(const TFastDIB& thumb, const std::string& path) {
    TBitmapPtr deep(FreeImage_Allocate(thumb.Width(), thumb.Height(), 32));
    ASSERT_TRUE(deep);
    for (int y = 0; y < thumb.Height(); ++y)
        std::memcpy(FreeImage_GetScanLine(deep.get(), thumb.Height() - 1 - y), thumb.Row(y), thumb.Stride());
    TBitmapPtr flat(FreeImage_ConvertTo24Bits(deep.get()));
    ASSERT_TRUE(flat);
    ASSERT_TRUE(FreeImage_Save(FIF_JPEG, flat.get(), path.c_str(), 100));
}

} // namespace

struct TReferenceCase {
    int Width, Height;
};

class JpegReference : public TempFolderTest, public ::testing::WithParamInterface<TReferenceCase> {};

TEST_P(JpegReference, DecodesToTheFreeImageChainsPixels) {
    testvideo::TVideoRecipe recipe{
        .Codec = testvideo::TCodec::H264Flv, .Width = 320, .Height = 180, .RateNum = 25, .Frames = 10};
    TDecoder decoder("");
    decoder.Open(testvideo::CachedVideo(recipe));
    const TVideoInfo& video = decoder.Info();
    const auto [width, height] = GetParam();

    TThumbnailPipeline pipeline;
    pipeline.SetFrameSize(video.FrameWidth, video.FrameHeight);
    pipeline.SetThumbSize(width, height);
    TFastDIB reference;
    reference.SetSize(width, height);
    std::vector<uint32_t> pixels(video.FrameWords());
    const TDecoderFrame frame{pixels.data()};
    for (int i = 0; i < recipe.Frames; ++i) {
        ASSERT_TRUE(decoder.NextFrame(pixels.data())) << i;
        const std::string ours = Folder + "ours_" + std::to_string(i) + ".jpg";
        const std::string theirs = Folder + "reference_" + std::to_string(i) + ".jpg";
        pipeline.TakeFrame(frame);
        pipeline.SavePicture(ours);
        ResizeBilinearSampled(TPixelView{pixels.data(), video.FrameWidth, video.FrameHeight}, reference);
        WriteReference(reference, theirs);

        const std::optional<TDecodedJpeg> a = DecodeJpeg(ours), b = DecodeJpeg(theirs);
        ASSERT_TRUE(a && b) << i;
        EXPECT_EQ(a->Subsampling, b->Subsampling) << i;
        ASSERT_EQ(a->Width, b->Width);
        ASSERT_EQ(a->Height, b->Height);
        EXPECT_TRUE(a->Pixels == b->Pixels) << "frame " << i;
    }
}

// The frame's own size, whole-number ratios (the shorter resampling road), and ratios that are not.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegReference,
                         ::testing::Values(TReferenceCase{320, 180}, TReferenceCase{160, 90},
                                           TReferenceCase{80, 60}, TReferenceCase{123, 77},
                                           TReferenceCase{480, 270}),
                         [](const auto& info) {
                             return std::to_string(info.param.Width) + "x" +
                                    std::to_string(info.param.Height);
                         });
