/*
 * Builds a looping animated WebP preview from short runs of frames taken at evenly spread moments
 * of a video. Save sizes the preview with PreviewSize, places each moment with MomentStartUs,
 * reads its frames through a TFrameGrabber and hands each one to libwebp's animation encoder with
 * a timestamp 125 ms after the one before. The encoder, the reusable frame picture and the
 * assembled bytes are held by the unique_ptr deleters below, so every early return frees what
 * libwebp allocated. Once all moments are added, the animation is assembled and written whole
 * through SaveFileBytes.
 */
#include "convert/AnimatedPreview.h"

#include "convert/FrameGrabber.h"
#include "source/DecoderLoader.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

struct TEncoderDelete {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};
// Both point at values on the stack: only their buffers are the library's to free.
struct TPictureFree {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct TDataClear {
    void operator()(WebPData* data) const { WebPDataClear(data); }
};

} // namespace

// Out-of-range arguments are clamped rather than refused: moments 0 becomes 1, quality 250 becomes
// 100.
TAnimatedPreview::TAnimatedPreview(TDecoder& decoder, int32_t moments, int32_t quality)
    : FDecoder(decoder), FMoments(std::clamp(moments, 1, MaxPreviewMoments)),
      FQuality(std::clamp(quality, 1, 100)) {}

// A 60 s video in 4 moments, k = 0: middle = 60,000,000 × 1 / 8 = 7,500,000, start 6,750,000; k =
// 3: 52,500,000 − 750,000 = 51,750,000. A 1 s video clamps every moment to 0, and a length of 0 or
// less counts as 1 µs, so it also gives 0.
int64_t TAnimatedPreview::MomentStartUs(int64_t lengthUs, int32_t moments, int32_t k) {
    const auto middle = static_cast<int64_t>(static_cast<long double>(std::max<int64_t>(lengthUs, 1)) *
                                             (2 * k + 1) / (2 * static_cast<long double>(moments)));
    return std::clamp<int64_t>(middle - MomentUs / 2, 0, std::max<int64_t>(lengthUs - MomentUs, 0));
}

// 1920×1080 gives scale 0.25 and 480×270. A 10000×1 picture rounds its height to 0, which the
// clamp lifts to 1. A 0×0 video passes through unchanged, and Save reports it as having no picture
// size.
void TAnimatedPreview::PreviewSize(int width, int height, int& previewWidth, int& previewHeight) {
    const int longSide = std::max(width, height);
    if (longSide <= LongSide) {
        previewWidth = width;
        previewHeight = height;
        return;
    }
    const double scale = static_cast<double>(LongSide) / longSide;
    previewWidth = std::clamp(static_cast<int>(std::lround(width * scale)), 1, LongSide);
    previewHeight = std::clamp(static_cast<int>(std::lround(height * scale)), 1, LongSide);
}

TSaveResult TAnimatedPreview::Save(const std::string& path) {
    const TVideoInfo& video = FDecoder.Info();
    int width = 0, height = 0;
    PreviewSize(video.DisplayWidth, video.DisplayHeight, width, height);
    if (width < 1 || height < 1)
        return SaveFailure(path, "the video has no picture size");
    TFrameGrabber grabber(FDecoder, width, height, TGrabScaling::Decoder);

    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config))
        return SaveFailure(path, "the WebP library is not the version the program was built with");
    options.anim_params.loop_count = 0; // for ever
    options.minimize_size = 0;          // a library of videos is waiting
    config.lossless = 0;
    config.quality = static_cast<float>(FQuality);
    // libwebp's method trades speed for size, 0 fastest and 6 smallest; 2 leans toward speed.
    config.method = 2;
    const std::unique_ptr<WebPAnimEncoder, TEncoderDelete> encoder(
        WebPAnimEncoderNew(width, height, &options));
    WebPPicture frame;
    if (!encoder || !WebPPictureInit(&frame))
        return SaveFailure(path, "the WebP library has no memory for the animation");
    // ARGB words let each decoded row be copied word for word into the picture.
    frame.use_argb = 1;
    frame.width = width;
    frame.height = height;
    if (!WebPPictureAlloc(&frame))
        return SaveFailure(path, "the WebP library has no memory for the animation");
    // Set up only after WebPPictureAlloc succeeds, so the picture's buffer is freed on every
    // return from here on.
    const std::unique_ptr<WebPPicture, TPictureFree> frameOwned(&frame);

    const auto encoderError = [&] {
        const char* error = WebPAnimEncoderGetError(encoder.get());
        return SaveFailure(path,
                           std::string("the WebP library failed: ") + (error ? error : "no reason given"));
    };
    int timestampMs = 0;
    const auto add = [&] {
        const TFastDIB& picture = grabber.Picture();
        for (int y = 0; y < height; ++y) {
            const uint32_t* from = picture.Row(y);
            // argb_stride counts pixels, not bytes; the ptrdiff_t cast keeps y × stride from
            // overflowing int.
            uint32_t* to = frame.argb + static_cast<std::ptrdiff_t>(y) * frame.argb_stride;
            for (int x = 0; x < width; ++x)
                to[x] = from[x] | 0xff000000u; // our words leave alpha at 0: see-through to libwebp
        }
        // timestampMs is when this frame starts to show; the encoder may merge or drop frames it
        // finds unchanged.
        if (!WebPAnimEncoderAdd(encoder.get(), &frame, timestampMs, &config))
            return false;
        timestampMs += static_cast<int>(FrameUs / 1000);
        return true;
    };

    const int64_t lengthUs = video.LengthUs();
    // As the pieces of a run: two seconds, or half the way to the next moment.
    const int64_t dullWindowUs = std::min<int64_t>(2000000, lengthUs / FMoments / 2);
    for (int32_t k = 0; k < FMoments; ++k) {
        // A moment with no frame at its place is skipped, and the animation simply has fewer
        // moments.
        if (!grabber.GrabClear(MomentStartUs(lengthUs, FMoments, k), TSeekMode::Exact,
                               SkipDull ? dullWindowUs : 0))
            continue;
        // Frames at a fixed stride from the moment's first, read on rather than sought: the decoder
        // passes over the frames between, which is far cheaper than a seek for each.
        const int64_t firstUs = grabber.TimeUs();
        bool more = true;
        // With FramesPerMoment = 12, frame i is the first decoded at or after firstUs + i ×
        // 125,000. When Next reports the end of the stream, the moment stops short.
        for (int32_t i = 0; i < FramesPerMoment && more; ++i) {
            while (more && grabber.TimeUs() < firstUs + i * FrameUs)
                more = grabber.Next();
            if (more && !add())
                return encoderError();
        }
    }
    // Still 0 only when no frame was added.
    if (timestampMs == 0)
        return SaveFailure(path, "the video gave no frame for the preview");
    // A last call without a frame sets the duration of the frame before it.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestampMs, &config))
        return encoderError();
    WebPData data;
    // Initialised before the deleter takes it, so clearing after a failed Assemble frees nothing
    // it does not own.
    WebPDataInit(&data);
    const std::unique_ptr<WebPData, TDataClear> dataOwned(&data);
    if (!WebPAnimEncoderAssemble(encoder.get(), &data))
        return encoderError();
    return SaveFileBytes(path, data.bytes, data.size);
}
