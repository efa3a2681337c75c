#include "FrameConverter.h"

#include "ColourDetails.h"
#include "PictureLimits.h"

#include <algorithm>
#include <cstddef>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// Row alignment of the scaled picture: enough for the widest vector code the scaler has.
constexpr int kRowAlign = 64;

// Copies words and clears the unused byte the scaler fills with 0xFF (readers expect 0x00RRGGBB);
// source may be target, for words already in place. Written as blocks of four so that GCC vectorises it at
// -O2 too (its loop vectoriser only runs by default from -O3).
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

// Rows converted per scaler call on the direct road: a band small enough to stay in the cache
// between the scaler writing it and its spare bytes being cleared. Even, as chroma rows are shared.
constexpr int kBandRows = 16;
// The scaler's vector code converts up to 16 pixels at a time: rows of a multiple of that end where
// it stops.
constexpr int kDirectWidthMultiple = 16;

} // namespace

TFrameConverter::TFrameConverter(int width, int height) : FWidth(width), FHeight(height) {}

bool TFrameConverter::AnyWanted(int first, int count) const {
    if (FWantedRows.empty())
        return true;
    const int last = std::min(first + count, static_cast<int>(FWantedRows.size()));
    for (int y = first; y < last; ++y)
        if (FWantedRows[static_cast<size_t>(y)])
            return true;
    return false;
}

bool TFrameConverter::Convert(const AVFrame& frame, uint32_t* pixels) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* source = av_pix_fmt_desc_get(format);
    if (!PictureSizeAllowed(frame.width, frame.height) || !source)
        return false;
    const bool direct = frame.width == FWidth && frame.height == FHeight &&
                        FWidth % kDirectWidthMultiple == 0 && !(source->flags & AV_PIX_FMT_FLAG_PAL);
    // 8-bit 4:2:0 at an even height is read as 4:2:0 with an alpha plane of zeros: the unscaled
    // converter then writes the spare byte as 0 with the same colour bytes, and no pass over the
    // picture clears it afterwards.
    const bool zeroAlpha =
        direct && FHeight % 2 == 0 && (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P);
    // B, G, R, unused in memory: the little-endian word 0x00RRGGBB. At equal sizes with an even
    // height the scaler takes its unscaled path whatever the flags; SWS_POINT or SWS_FAST_BILINEAR
    // would only change the bytes of odd heights and of frames that change size, so they stay.
    FScaler.reset(sws_getCachedContext(
        FScaler.release(), frame.width, frame.height, zeroAlpha ? AV_PIX_FMT_YUVA420P : format, FWidth,
        FHeight, zeroAlpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!FScaler)
        return false;
    // The range follows the frame, so a full-range format read as the alpha one keeps its range.
    MatchColourDetails(FScaler.get(), frame);
    // Frames of the stored size go straight into the caller's rows, band by band: no second full
    // picture to copy from, and each band's spare bytes, where the scaler sets them, are cleared while
    // it is still in the cache.
    // The scaler takes each band's own rows and writes at the band's place in the whole picture.
    // Rows nobody reads are skipped in groups that share their chroma rows, where the scaler lets a
    // slice start, and only where it converts each row on its own: the planar 8-bit formats its
    // unscaled converter takes at even heights. Elsewhere its slices must follow one another. The
    // first and last groups are always converted: a picture's slices must begin at its top or end
    // at its bottom.
    if (direct) {
        if (zeroAlpha && FZeroBand.empty())
            FZeroBand.assign(static_cast<size_t>(FWidth) * kBandRows, 0);
        const bool subsampled = !(source->flags & AV_PIX_FMT_FLAG_RGB);
        const int group = subsampled ? 1 << source->log2_chroma_h : 1;
        const bool skipping = !FWantedRows.empty() && FHeight % 2 == 0 &&
                              (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ||
                               format == AV_PIX_FMT_YUV422P || format == AV_PIX_FMT_YUVJ422P);
        const auto converted = [&](int y) {
            return !skipping || y == 0 || y + group >= FHeight || AnyWanted(y, group);
        };
        uint8_t* const target[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
        const int targetStride[4] = {FWidth * 4, 0, 0, 0};
        const auto columns = static_cast<size_t>(FWidth);
        // The scaler's general road may hand back fewer rows than a band gives it and the rest with
        // later bands; where rows are skipped, it writes each band's rows at once.
        int written = 0;
        for (int y = 0; y < FHeight;) {
            if (!converted(y)) {
                y += group;
                written = y;
                continue;
            }
            int end = y + group;
            while (end < FHeight && end - y < kBandRows && converted(end))
                end += group;
            const int rows = std::min(end, FHeight) - y;
            const uint8_t* band[4] = {};
            int bandStride[4] = {frame.linesize[0], frame.linesize[1], frame.linesize[2], frame.linesize[3]};
            for (int plane = 0; plane < 4; ++plane) {
                const int shift = subsampled && (plane == 1 || plane == 2) ? source->log2_chroma_h : 0;
                if (frame.data[plane])
                    band[plane] =
                        frame.data[plane] + static_cast<ptrdiff_t>(y >> shift) * frame.linesize[plane];
            }
            if (zeroAlpha) {
                band[3] = FZeroBand.data();
                bandStride[3] = FWidth;
            }
            const int out = sws_scale(FScaler.get(), band, bandStride, y, rows, target, targetStride);
            if (out < 0 || out > FHeight - written)
                return false;
            if (!zeroAlpha) {
                uint32_t* const rowsOut = pixels + static_cast<size_t>(written) * columns;
                CopyClearingSpareBytes(rowsOut, rowsOut, static_cast<size_t>(out) * columns);
            }
            written += out;
            y += rows;
        }
        return written == FHeight;
    }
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
