#include "convert/ThumbnailPipeline.h"

#include "convert/FastSize.h"
#include "convert/FlipRows.h"
#include "decoder/DecoderContract.h"
#include "platform/Exception.h"
#include "platform/WordCopy.h"

void TThumbnailPipeline::SetFrameSize(int width, int height) {
    FFrameDIB.SetSize(width, height);
}

void TThumbnailPipeline::SetThumbSize(int width, int height) {
    if (width < 1 || height < 1)
        throw Exception("The thumbnail size " + std::to_string(width) + "x" + std::to_string(height) +
                        " is too small: width and height must be at least 1.");
    FThumbDIB.SetSize(width, height);
}

bool TThumbnailPipeline::SameSize() const {
    return FThumbDIB.Width() == FFrameDIB.Width() && FThumbDIB.Height() == FFrameDIB.Height();
}

void TThumbnailPipeline::TakeFrame(const TDecoderFrame& frame) {
    if (!frame.Pixels)
        throw Exception("The decoder delivered a frame without pixels.");
    CopyWords(frame.Pixels, FFrameDIB.Bits(), FFrameDIB.PixelCount());
    if (SameSize()) {
        FlipRows(FFrameDIB);
    } else {
        ResizeBilinear(FFrameDIB, FThumbDIB);
        FlipRows(FThumbDIB);
    }
}

void TThumbnailPipeline::SaveJpeg(const std::string& path) {
    CopyToFreeBitmap(SameSize() ? FFrameDIB : FThumbDIB, FSaveBitmap);
    FSaveBitmap.ConvertTo24Bits();
    const TSaveResult result = FSaveBitmap.Save(path, JpegFlags);
    if (!result)
        throw EOSError(result.Error, result.ErrorCode);
}
