#pragma once
// A catalogue's hover preview: one animated WebP of a few short moments spread over the video, each a
// second and a half at eight frames a second, scaled down to at most LongSide pixels on the long
// side, lossy, looping for ever, encoded through libwebp's animation encoder and written whole.
// Ownership: borrows the decoder, which nobody else touches during Save. Threading: any thread, one
// at a time; no Qt.

#include "convert/OutputChoices.h"
#include "convert/SaveFileBytes.h"

#include <cstdint>
#include <string>

class TDecoder;

class TAnimatedPreview {
public:
    // Small enough for a page of previews; the thumbnails' own default (lossless) is not.
    static constexpr int32_t DefaultQuality = 75;
    static constexpr int32_t LongSide = 480;
    static constexpr int64_t MomentUs = 1500000;
    static constexpr int64_t FrameUs = 125000;
    static constexpr int32_t FramesPerMoment = static_cast<int32_t>(MomentUs / FrameUs);

    // moments from 1 to MaxPreviewMoments, quality from 1 to 100. The decoder must hold the video open.
    TAnimatedPreview(TDecoder& decoder, int32_t moments, int32_t quality);

    // Whether a moment's first frame that says nothing gives way to the nearest one that does, as
    // the pieces of a run do (two seconds away at most, or half the way to the next moment).
    bool SkipDull = false;

    // Where moment k of that many starts in a video of that length (microseconds): centred on the
    // middle of the k-th of that many equal parts, moved inside the video where it would reach out.
    static int64_t MomentStartUs(int64_t lengthUs, int32_t moments, int32_t k);
    // The preview's size for a video shown at width x height: never larger, the long side at most
    // LongSide, the shape kept.
    static void PreviewSize(int width, int height, int& previewWidth, int& previewHeight);

    // Makes the animation and writes it as path. Error names path and the cause: the video gave no
    // frame, the encoder failed, the file could not be written. Decoder errors are thrown as the
    // decoder throws them.
    [[nodiscard]] TSaveResult Save(const std::string& path);

private:
    TDecoder& FDecoder;
    int32_t FMoments;
    int32_t FQuality;
};
