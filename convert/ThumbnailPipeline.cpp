#include "convert/ThumbnailPipeline.h"

#include "convert/FastSize.h"
#include "convert/SaveFileBytes.h"
#include "decoder/DecoderContract.h"
#include "platform/Exception.h"
#include "platform/WordCopy.h"

void TThumbnailPipeline::SetFrameSize(int width, int height) {
    FFrameWidth = width;
    FFrameHeight = height;
}

void TThumbnailPipeline::SetThumbSize(int width, int height) {
    if (width < 1 || height < 1)
        throw Exception("The thumbnail size " + std::to_string(width) + "x" + std::to_string(height) +
                        " is too small: width and height must be at least 1.");
    FThumbDIB.SetSize(width, height);
}

void TThumbnailPipeline::TakeFrame(const TDecoderFrame& frame) {
    if (!frame.Pixels)
        throw Exception("The decoder delivered a frame without pixels.");
    if (FThumbDIB.Width() == FFrameWidth && FThumbDIB.Height() == FFrameHeight)
        CopyWords(frame.Pixels, FThumbDIB.Bits(), FThumbDIB.PixelCount());
    else
        ResizeBilinear(TPixelView{frame.Pixels, FFrameWidth, FFrameHeight}, FThumbDIB);
}

void TThumbnailPipeline::Encode() {
    FEncoder.Encode(FThumbDIB);
}

void TThumbnailPipeline::Save(const std::string& path) const {
    const TSaveResult result = SaveFileBytes(path, FEncoder.Data(), FEncoder.Size());
    if (!result)
        throw EOSError(result.Error, result.ErrorCode);
}

void TThumbnailPipeline::SavePicture(const std::string& path) {
    try {
        Encode();
    } catch (const EEncodeError& error) {
        const TSaveResult result = SaveFailure(path, error.what());
        throw EOSError(result.Error, result.ErrorCode);
    }
    Save(path);
}
