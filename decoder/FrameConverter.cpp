#include "FrameConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

TFrameConverter::TFrameConverter(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {}

uint32_t* TFrameConverter::Convert(const AVFrame& frame) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    if (frame.width <= 0 || frame.height <= 0 || !av_pix_fmt_desc_get(format))
        return pixels_.data();
    // B, G, R, unused in memory: the little-endian word 0x00RRGGBB.
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame.width, frame.height, format, width_, height_,
                                       AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_)
        return pixels_.data();
    uint8_t* const planes[4] = {reinterpret_cast<uint8_t*>(pixels_.data()), nullptr, nullptr, nullptr};
    const int strides[4] = {width_ * 4, 0, 0, 0};
    sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    // The scaler fills the unused byte with 0xFF; readers expect 0x00RRGGBB.
    for (uint32_t& pixel : pixels_)
        pixel &= 0x00FFFFFFu;
    return pixels_.data();
}
