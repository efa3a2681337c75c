#include "FrameConverter.h"

#include "ColourDetails.h"
#include "PictureLimits.h"

#include <cstddef>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// Row alignment of the scaled picture: enough for the widest vector code the scaler has.
constexpr int kRowAlign = 64;

// Copies a row and clears the unused byte the scaler fills with 0xFF (readers expect 0x00RRGGBB).
// Written as blocks of four so that GCC vectorises it at -O2 too (its loop vectoriser only runs by
// default from -O3).
void CopyClearingSpareBytes(const uint32_t* source, uint32_t* target, size_t count) {
    constexpr uint32_t kMask = 0x00FFFFFFu;
    const size_t blocks = count / 4;
    for (size_t b = 0; b < blocks; ++b) {
        const uint32_t* from = source + b * 4;
        uint32_t* to = target + b * 4;
        to[0] = from[0] & kMask;
        to[1] = from[1] & kMask;
        to[2] = from[2] & kMask;
        to[3] = from[3] & kMask;
    }
    for (size_t i = blocks * 4; i < count; ++i)
        target[i] = source[i] & kMask;
}

} // namespace

TFrameConverter::TFrameConverter(int width, int height) : FWidth(width), FHeight(height) {}

bool TFrameConverter::Convert(const AVFrame& frame, uint32_t* pixels) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    if (!PictureSizeAllowed(frame.width, frame.height) || !av_pix_fmt_desc_get(format))
        return false;
    // B, G, R, unused in memory: the little-endian word 0x00RRGGBB. At equal sizes with an even
    // height the scaler takes its unscaled path whatever the flags; SWS_POINT or SWS_FAST_BILINEAR
    // would only change the bytes of odd heights and of frames that change size, so they stay.
    FScaler.reset(sws_getCachedContext(FScaler.release(), frame.width, frame.height, format, FWidth, FHeight,
                                       AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!FScaler)
        return false;
    MatchColourDetails(FScaler.get(), frame);
    if (!FScaled) {
        TFramePtr scaled(av_frame_alloc());
        if (!scaled)
            return false;
        scaled->format = AV_PIX_FMT_BGR0;
        scaled->width = FWidth;
        scaled->height = FHeight;
        if (av_frame_get_buffer(scaled.get(), kRowAlign) < 0)
            return false;
        FScaled = std::move(scaled);
    }
    if (sws_scale(FScaler.get(), frame.data, frame.linesize, 0, frame.height, FScaled->data,
                  FScaled->linesize) != FHeight)
        return false;
    const auto columns = static_cast<size_t>(FWidth);
    for (int y = 0; y < FHeight; ++y)
        CopyClearingSpareBytes(reinterpret_cast<const uint32_t*>(
                                   FScaled->data[0] + static_cast<ptrdiff_t>(y) * FScaled->linesize[0]),
                               pixels + static_cast<size_t>(y) * columns, columns);
    return true;
}
