#include "ColourDetails.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

constexpr int kGuessHdFromRows = 720;

// A damaged stream can carry numbers beyond FFmpeg's enumerations, which the decoder passes on as
// they are: such fields are read as plain numbers, never as the enumeration.
template <typename EnumType> int RawValue(const EnumType& field) {
    static_assert(sizeof(EnumType) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

int SwsColourspace(const AVFrame& frame) {
    switch (RawValue(frame.colorspace)) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: // no constant-luminance conversion in the scaler: the nearest one
        return SWS_CS_BT2020;
    default:
        return frame.height >= kGuessHdFromRows ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

bool FullRange(const AVFrame& frame) {
    if (RawValue(frame.color_range) == AVCOL_RANGE_JPEG)
        return true;
    switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_YUVJ444P:
        return true;
    default:
        return false;
    }
}

} // namespace

void MatchColourDetails(SwsContext* scaler, const AVFrame& frame) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) || desc->nb_components < 3)
        return;
    const int* wanted = sws_getCoefficients(SwsColourspace(frame));
    const int srcRange = FullRange(frame) ? 1 : 0;

    int* inverse = nullptr;
    int* table = nullptr;
    int currentSrcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scaler, &inverse, &currentSrcRange, &table, &dstRange, &brightness,
                                 &contrast, &saturation) < 0)
        return;
    // Setting the details rebuilds the scaler's tables: only when they change.
    if (currentSrcRange == srcRange && dstRange == 1 && std::memcmp(inverse, wanted, 4 * sizeof(int)) == 0)
        return;
    sws_setColorspaceDetails(scaler, wanted, srcRange, table, 1, brightness, contrast, saturation);
}
