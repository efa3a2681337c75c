#pragma once
// The reference picture the decoder tests compare against: a frame in 0x00RRGGBB words, top row
// first, through one call of the scaler. Stateless; any thread.

#include "decoder/FfmpegPtr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// `colours` sets the scaler's source matrix and range; empty when the scaler cannot be made.
inline std::vector<uint32_t> ScaledWords(const AVFrame& frame,
                                         const std::function<void(SwsContext*)>& colours) {
    const TSwsPtr scaler(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                        frame.width, frame.height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr,
                                        nullptr, nullptr));
    const TFramePtr padded(av_frame_alloc());
    if (!scaler || !padded)
        return {};
    colours(scaler.get());
    padded->format = AV_PIX_FMT_BGR0;
    padded->width = frame.width;
    padded->height = frame.height;
    if (av_frame_get_buffer(padded.get(), 64) < 0 ||
        sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, padded->data,
                  padded->linesize) != frame.height)
        return {};
    std::vector<uint32_t> words(static_cast<std::size_t>(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(padded->data[0] + y * padded->linesize[0]);
        for (int x = 0; x < frame.width; ++x)
            words[static_cast<std::size_t>(y) * frame.width + x] = row[x] & 0x00FFFFFFu;
    }
    return words;
}
