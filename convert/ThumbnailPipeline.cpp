#include "convert/ThumbnailPipeline.h"

#include "convert/FastSize.h"
#include "convert/SaveFileBytes.h"
#include "decoder/DecoderContract.h"
#include "platform/Exception.h"

#include <cerrno>
#include <utility>

void TThumbnailPipeline::SetFrameSize(int width, int height) {
    FFrameWidth = width;
    FFrameHeight = height;
}

void TThumbnailPipeline::SetThumbSize(int width, int height) {
    if (width < 1 || height < 1)
        throw Exception("The thumbnail size " + std::to_string(width) + "x" + std::to_string(height) +
                        " is too small: width and height must be at least 1.");
    FThumbWidth = width;
    FThumbHeight = height;
    // Made when a frame is first resampled: a thumbnail at the frame's own size is the frame, and
    // a bitmap of an 8K frame's size would hold a picture's worth of memory for nothing.
    if (FThumbDIB.Width() != width || FThumbDIB.Height() != height)
        FThumbDIB.SetSize(0, 0);
    FThumb = {};
    FThumbIsFrame = false;
}

void TThumbnailPipeline::TakeFrame(const TDecoderFrame& frame) {
    if (!frame.Pixels)
        throw Exception("The decoder delivered a frame without pixels.");
    // A copy of a whole frame at its own size would cost as much memory traffic as the encoding's
    // own reading of it.
    const TPixelView source{frame.Pixels, FFrameWidth, FFrameHeight};
    FThumbIsFrame = FThumbWidth == FFrameWidth && FThumbHeight == FFrameHeight;
    if (FThumbIsFrame) {
        FThumb = source;
    } else {
        if (FThumbDIB.Width() != FThumbWidth || FThumbDIB.Height() != FThumbHeight)
            FThumbDIB.SetSize(FThumbWidth, FThumbHeight);
        ResizeBilinear(source, FThumbDIB);
        FThumb = FThumbDIB.View();
    }
}

void TThumbnailPipeline::Encode() {
    FEncoder.Encode(FThumb);
}

void TThumbnailPipeline::Save(const std::string& path) const {
    const TSaveResult result = SaveFileBytes(path, FEncoder.Data(), FEncoder.Size());
    if (!result)
        throw EOSError(result.Error, result.ErrorCode);
}

void TThumbnailPipeline::Save(const TFileDescriptor& folder, const std::string& path) const {
    const TSaveResult result = SaveFileBytesAt(folder.Get(), path, FEncoder.Data(), FEncoder.Size());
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

void TThumbnailPipeline::SaveAhead(std::shared_ptr<const TFileDescriptor> folder, const std::string& path) {
    FAhead.Write(std::move(folder), path, FEncoder.Data(), FEncoder.Size());
}

bool TThumbnailPipeline::CommitAhead(const std::string& path) {
    if (!FAhead.Holds(path)) {
        FAhead.Discard();
        return false;
    }
    const TSaveResult result = FAhead.Commit();
    if (result)
        return true;
    if (result.ErrorCode == ENOENT)
        return false;
    throw EOSError(result.Error, result.ErrorCode);
}
