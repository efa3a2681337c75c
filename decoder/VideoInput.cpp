#include "VideoInput.h"

#include "platform/Exception.h"

namespace {

// Bounds that turn a broken or hostile file into an ending stream instead of a hang.
constexpr int kMaxPacketsWithoutFrame = 5000;
constexpr int kMaxErrorsWithoutFrame = 64;
// Keeps a forged frame size from taking all memory: 8K UHD is the largest picture accepted.
constexpr int64_t kMaxPixels = 7680 * 4320;
// Frames of this many pixels (720p) and more are decoded on the codec's own threads.
constexpr int64_t kOwnThreadsFrom = 1280 * 720;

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
    if (context->width <= 0 || context->height <= 0 ||
        static_cast<int64_t>(context->width) * context->height > kMaxPixels)
        throw Exception("no usable frame size in " + path);
    context->pkt_timebase = stream_->time_base;
    // Below 720p one thread decodes faster than the thumbnail work can use the frames, and the
    // thumbnail workers want the other core; larger frames need the codec's own threads.
    context->thread_count = static_cast<int64_t>(context->width) * context->height < kOwnThreadsFrom ? 1 : 0;
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    context->max_pixels = kMaxPixels;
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

bool TVideoInput::KeyframeLikelyIn(int64_t from, int64_t to) const {
    // The index grows as the demuxer reads keyframes (or comes whole from the file's header).
    const int count = avformat_index_get_entries_count(stream_);
    if (count < 2)
        return true;
    const AVIndexEntry* before = avformat_index_get_entry_from_timestamp(stream_, to, AVSEEK_FLAG_BACKWARD);
    if (before && before->timestamp > from)
        return true;
    const AVIndexEntry* last = avformat_index_get_entry(stream_, count - 1);
    const AVIndexEntry* previous = avformat_index_get_entry(stream_, count - 2);
    if (!last || !previous || last->timestamp >= to)
        return !last || !previous;
    return last->timestamp + (last->timestamp - previous->timestamp) <= to;
}
