#include "VideoInput.h"

#include "PictureLimits.h"
#include "platform/Exception.h"

namespace {

// Bounds that turn a broken or hostile file into an ending stream instead of a hang.
constexpr int kMaxPacketsWithoutFrame = 5000;
constexpr int kMaxErrorsWithoutFrame = 64;

// The largest frame, in macroblocks, an H.264 stream of that level_idc may have; 0 when unknown.
int64_t H264MaxFrameMacroblocks(int level) {
    switch (level) {
    case 9: // 1b
    case 10:
        return 99;
    case 11:
    case 12:
    case 13:
    case 20:
        return 396;
    case 21:
        return 792;
    case 22:
    case 30:
        return 1620;
    case 31:
        return 3600;
    case 32:
        return 5120;
    case 40:
    case 41:
        return 8192;
    case 42:
        return 8704;
    case 50:
        return 22080;
    case 51:
    case 52:
        return 36864;
    case 60:
    case 61:
    case 62:
        return 139264;
    default:
        return 0;
    }
}

// An H.264 header whose size its own level forbids is damaged or forged: every frame would decode
// at that size, mostly concealment. Encoders do mislabel the level of ordinary sizes, so only sizes
// beyond 1080p are taken to be wrong.
bool H264SizeBeyondLevel(const AVCodecContext& context) {
    constexpr int64_t k1080pMacroblocks = 120 * 68;
    const int64_t macroblocks = int64_t{(context.width + 15) / 16} * ((context.height + 15) / 16);
    const int64_t allowed = H264MaxFrameMacroblocks(context.level);
    return context.codec_id == AV_CODEC_ID_H264 && allowed > 0 && macroblocks > allowed &&
           macroblocks > k1080pMacroblocks;
}

class TPacketUnref {
public:
    explicit TPacketUnref(AVPacket* packet) : packet_(packet) {}
    ~TPacketUnref() { av_packet_unref(packet_); }
    TPacketUnref(const TPacketUnref&) = delete;
    TPacketUnref& operator=(const TPacketUnref&) = delete;

private:
    AVPacket* packet_;
};

} // namespace

TVideoInput::TVideoInput(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw Exception("cannot open " + path);
    format_.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0)
        throw Exception("no stream information in " + path);

    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        throw Exception("no decodable video stream in " + path);
    stream_ = format->streams[index];
    // Other streams are never read; the demuxer then drops their packets itself.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            format->streams[i]->discard = AVDISCARD_ALL;

    codec_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    if (!codec_ || !packet_)
        throw Exception("out of memory");
    AVCodecContext* context = codec_.get();
    if (avcodec_parameters_to_context(context, stream_->codecpar) < 0)
        throw Exception("bad codec parameters in " + path);
    if (context->width <= 0 || context->height <= 0)
        throw Exception("no usable frame size in " + path);
    if (!PictureSizeAllowed(context->width, context->height) || H264SizeBeyondLevel(*context))
        throw EPictureTooLarge(path + " declares pictures beyond the size limits");
    context->pkt_timebase = stream_->time_base;
    context->thread_count = 0;
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    context->max_pixels = kMaxPicturePixels;
    if (avcodec_open2(context, codec, nullptr) < 0)
        throw Exception("cannot start the decoder for " + path);
}

bool TVideoInput::Decode(AVFrame* frame) {
    AVCodecContext* context = codec_.get();
    int packets = 0;
    int errors = 0;
    while (!ended_) {
        const int received = avcodec_receive_frame(context, frame);
        if (received >= 0)
            return true;
        if (received == AVERROR_EOF)
            break;
        if (received != AVERROR(EAGAIN)) {
            if (++errors > kMaxErrorsWithoutFrame)
                break;
            continue;
        }
        // A drained decoder never asks for more; a stream that gives nothing for this long is dead.
        if (inputEnded_ || ++packets > kMaxPacketsWithoutFrame)
            break;

        AVPacket* packet = packet_.get();
        const int read = av_read_frame(format_.get(), packet);
        if (read < 0) {
            const bool more = read != AVERROR_EOF && format_->pb && !avio_feof(format_->pb);
            if (more && ++errors <= kMaxErrorsWithoutFrame)
                continue;
            avcodec_send_packet(context, nullptr);
            inputEnded_ = true;
            continue;
        }
        TPacketUnref unref(packet);
        if (packet->stream_index != stream_->index)
            continue;
        if (seeking_) {
            seeking_ = false;
            landedAt_ = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        }
        const bool skippable = skipBefore_ != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE &&
                               packet->pts < skipBefore_ && !(packet->flags & AV_PKT_FLAG_KEY);
        context->skip_frame = skippable ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        const int sent = avcodec_send_packet(context, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && ++errors > kMaxErrorsWithoutFrame)
            break;
    }
    ended_ = true;
    return false;
}

bool TVideoInput::SeekBefore(int64_t pts) {
    const int result = av_seek_frame(format_.get(), stream_->index, pts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec_.get());
    codec_->skip_frame = AVDISCARD_DEFAULT;
    inputEnded_ = false;
    ended_ = false;
    seeking_ = true;
    landedAt_ = AV_NOPTS_VALUE;
    return result >= 0;
}
