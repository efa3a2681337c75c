#include "FrameConverter.h"

#include "ColourDetails.h"

#include <cstddef>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// The scaler fills the unused byte with 0xFF; readers expect 0x00RRGGBB. Written as blocks of four
// so that GCC vectorises it at -O2 too (its loop vectoriser only runs by default from -O3).
void ClearSpareBytes(uint32_t* pixels, size_t count) {
    constexpr uint32_t kMask = 0x00FFFFFFu;
    const size_t blocks = count / 4;
    for (size_t b = 0; b < blocks; ++b) {
        uint32_t* block = pixels + b * 4;
        block[0] &= kMask;
        block[1] &= kMask;
        block[2] &= kMask;
        block[3] &= kMask;
    }
    for (size_t i = blocks * 4; i < count; ++i)
        pixels[i] &= kMask;
}

} // namespace

TFrameConverter::TFrameConverter(int width, int height) : width_(width), height_(height) {}

bool TFrameConverter::Convert(const AVFrame& frame, uint32_t* pixels) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    if (frame.width <= 0 || frame.height <= 0 || !av_pix_fmt_desc_get(format))
        return false;
    // B, G, R, unused in memory: the little-endian word 0x00RRGGBB. At equal sizes with an even
    // height the scaler takes its unscaled path whatever the flags; SWS_POINT or SWS_FAST_BILINEAR
    // would only change the bytes of odd heights and of frames that change size, so they stay.
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame.width, frame.height, format, width_, height_,
                                       AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_)
        return false;
    MatchColourDetails(scaler_.get(), frame);
    uint8_t* const planes[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
    const int strides[4] = {width_ * 4, 0, 0, 0};
    sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    ClearSpareBytes(pixels, static_cast<size_t>(width_) * static_cast<size_t>(height_));
    return true;
}
