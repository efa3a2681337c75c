#include "VideoInput.h"

#include "ErrorText.h"
#include "PictureLimits.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/cpu.h>
}

namespace {

// Bounds that turn a broken or hostile file into an ending stream instead of a hang.
constexpr int kMaxPacketsWithoutFrame = 5000;
constexpr int kMaxErrorsWithoutFrame = 64;
// A seek this far or more beyond the end of the demuxer's index reads up to the target first.
constexpr int64_t kIndexReachSeconds = 5;
// Frames of this many pixels (720p) and more are decoded on the codec's own threads.
constexpr int64_t kOwnThreadsFrom = 1280 * 720;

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

// The same for an MPEG-2 sequence header. Low and Main level (at most 720x576) are what encoders
// write for small pictures; FFmpeg's own labels any picture over 1440 wide High, 4K included, so
// only a Low or Main level with a size beyond the largest level's (1920x1152) is taken to be wrong.
// The 4:2:2 and multiview profiles code their levels otherwise and are left alone.
bool Mpeg2SizeBeyondLevel(const AVCodecContext& context) {
    constexpr int kLowLevel = 10;
    constexpr int kMainLevel = 8;
    constexpr int64_t kHighLevelMacroblocks = 120 * 72;
    const int64_t macroblocks = int64_t{(context.width + 15) / 16} * ((context.height + 15) / 16);
    return context.codec_id == AV_CODEC_ID_MPEG2VIDEO && context.profile >= FF_PROFILE_MPEG2_HIGH &&
           context.profile <= FF_PROFILE_MPEG2_SIMPLE &&
           (context.level == kLowLevel || context.level == kMainLevel) && macroblocks > kHighLevelMacroblocks;
}

class TPacketUnref {
public:
    explicit TPacketUnref(AVPacket* packet) : FPacket(packet) {}
    ~TPacketUnref() { av_packet_unref(FPacket); }
    TPacketUnref(const TPacketUnref&) = delete;
    TPacketUnref& operator=(const TPacketUnref&) = delete;

private:
    AVPacket* FPacket;
};

bool StillPicture(const AVStream& stream) {
    return stream.disposition & (AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_TIMED_THUMBNAILS);
}

// The main video: FFmpeg's choice unless that is a cover picture or a thumbnail track, else the
// largest other video stream that can be decoded; -1 when there is none.
int MainVideoStream(AVFormatContext* format, const AVCodec** codec) {
    const int chosen = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, codec, 0);
    if (chosen >= 0 && *codec && !StillPicture(*format->streams[chosen]))
        return chosen;
    int best = -1;
    int64_t bestPixels = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream& stream = *format->streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO || StillPicture(stream))
            continue;
        const AVCodec* decoder = nullptr;
        if (av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, static_cast<int>(i), -1, &decoder, 0) !=
                static_cast<int>(i) ||
            !decoder)
            continue;
        const int64_t pixels = static_cast<int64_t>(stream.codecpar->width) * stream.codecpar->height;
        if (pixels > bestPixels) {
            best = static_cast<int>(i);
            bestPixels = pixels;
            *codec = decoder;
        }
    }
    return best;
}

} // namespace

TVideoInput::TVideoInput(const std::string& path, int threads, bool quick)
    : FPath(path), FThreads(std::max(threads, 0)), FWantedThreads(FThreads) {
    Open(quick);
}

void TVideoInput::Open(bool quick) {
    const std::string& path = FPath;
    AVFormatContext* format = nullptr;
    if (const int result = avformat_open_input(&format, path.c_str(), nullptr, nullptr); result < 0)
        throw Exception("cannot open " + path + ": " + ErrorText(result));
    TFormatPtr opened(format);
    // Their packets hold whole pictures (both fields of one), which is what a quick landing stops at.
    const std::string formatName = format->iformat->name;
    const bool wholePackets = formatName == "mov,mp4,m4a,3gp,3g2,mj2" || formatName == "matroska,webm";
    const bool probe = !quick || !wholePackets || !HeaderSuffices(*format);
    if (probe) {
        if (const int result = avformat_find_stream_info(format, nullptr); result < 0)
            throw Exception("no stream information in " + path + ": " + ErrorText(result));
    }
    // A program stream may stamp only some frames with a time; the demuxer's guesses for the others
    // count on from wherever a seek left its parser, which may be a frame's tail, and run a frame or
    // more off. The times the file holds are kept, the others counted in display order, which
    // takes every frame decoded.
    const bool countsFrames = std::strcmp(format->iformat->name, "mpeg") == 0;
    if (countsFrames)
        format->flags |= AVFMT_FLAG_NOFILLIN;

    const AVCodec* codec = nullptr;
    const int index = MainVideoStream(format, &codec);
    if (index < 0 || !codec)
        throw Exception("no decodable video stream in " + path);
    AVStream* stream = format->streams[index];
    // Other streams are never read; the demuxer then drops their packets itself.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            format->streams[i]->discard = AVDISCARD_ALL;

    if (!FPacket)
        FPacket.reset(av_packet_alloc());
    if (!FPacket)
        throw Exception("out of memory");
    AVStream* const previous = std::exchange(FStream, stream);
    TCodecContextPtr context;
    try {
        context = OpenCodec(*codec, FThreads, path);
    } catch (...) {
        FStream = previous;
        throw;
    }
    FFormat = std::move(opened);
    FCodec = std::move(context);
    FHeld.reset();
    FWholePackets = wholePackets;
    FCountsFrames = countsFrames;
    FProbeSkipped = !probe;
}

bool TVideoInput::HeaderSuffices(const AVFormatContext& format) {
    // The stream information decodes a few frames to learn what these containers' headers mostly
    // hold already; trusted only for one plain video stream whose header says everything the open
    // reads from it.
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream* stream = format.streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (video || StillPicture(*stream))
            return false;
        video = stream;
    }
    if (!video)
        return false;
    const AVCodecParameters& parameters = *video->codecpar;
    const AVRational rate = video->avg_frame_rate;
    return parameters.codec_id != AV_CODEC_ID_NONE && parameters.width > 0 && parameters.height > 0 &&
           rate.num > 0 && rate.den > 0 && (format.duration > 0 || video->duration > 0);
}

void TVideoInput::OpenProbed() {
    // The stream as a usual open knows it, the decoder's delay included; the input was left at a
    // landing, which its caller seeks away from.
    Open(false);
    FInputEnded = false;
    FEnded = false;
}

TCodecContextPtr TVideoInput::OpenCodec(const AVCodec& codec, int threads, const std::string& path) const {
    TCodecContextPtr opened(avcodec_alloc_context3(&codec));
    if (!opened)
        throw Exception("out of memory");
    AVCodecContext* context = opened.get();
    if (avcodec_parameters_to_context(context, FStream->codecpar) < 0)
        throw Exception("bad codec parameters in " + path);
    if (context->width <= 0 || context->height <= 0)
        throw Exception("no usable frame size in " + path);
    if (!PictureSizeAllowed(context->width, context->height) || H264SizeBeyondLevel(*context) ||
        Mpeg2SizeBeyondLevel(*context))
        throw EPictureTooLarge(path + " declares pictures beyond the size limits");
    context->pkt_timebase = FStream->time_base;
    context->thread_count = ThreadCount(threads);
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    context->max_pixels = kMaxPicturePixels;
    if (const int result = avcodec_open2(context, &codec, nullptr); result < 0)
        throw Exception("cannot start the decoder for " + path + ": " + ErrorText(result));
    return opened;
}

int TVideoInput::ThreadCount(int threads) const {
    // Left to the size, frames below 720p decode on one thread, faster than the work on each frame
    // can use them, and leave the other core to that work; larger ones on the codec's own threads.
    // A caller whose own work on each frame outweighs the decoding may ask for one thread. Either way
    // the threads' pictures stay within their budget (PictureLimits.h): the size here is the one
    // the codec allocates, the header's, however few pixels the stream really codes.
    const int64_t pixels =
        std::max<int64_t>(1, static_cast<int64_t>(FStream->codecpar->width) * FStream->codecpar->height);
    const int most = static_cast<int>(std::clamp<int64_t>(kThreadedPicturePixels / pixels, 1, 1024));
    if (threads > 0)
        return std::min(threads, most);
    if (pixels < kOwnThreadsFrom)
        return 1;
    // 0 is FFmpeg's own choice: a thread per core and one more.
    return most <= av_cpu_count() ? most : 0;
}

bool TVideoInput::Decode(AVFrame* frame) {
    AVCodecContext* context = FCodec.get();
    int packets = 0;
    int errors = 0;
    while (!FEnded) {
        const int received = avcodec_receive_frame(context, frame);
        if (received >= 0) {
            const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            if (FSkipCount > 0 ||
                (FSkipUpTo != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts <= FSkipUpTo)) {
                FSkipCount = std::max(FSkipCount - 1, 0);
                av_frame_unref(frame);
                continue;
            }
            FSkipUpTo = AV_NOPTS_VALUE;
            FQuickLandingDue = false;
            FLastTaken = pts;
            ++FTakenSinceLanding;
            return true;
        }
        if (received == AVERROR_EOF) {
            if (FQuickKeyPts == AV_NOPTS_VALUE || !ResumeAfterLanding())
                break;
            // The decoder may be another one now.
            context = FCodec.get();
            continue;
        }
        if (received != AVERROR(EAGAIN)) {
            if (++errors > kMaxErrorsWithoutFrame)
                break;
            continue;
        }
        // A drained decoder never asks for more; a stream that gives nothing for this long is dead.
        if (FInputEnded || ++packets > kMaxPacketsWithoutFrame)
            break;

        AVPacket* packet = FPacket.get();
        int read = 0;
        if (FHeld) {
            av_packet_move_ref(packet, FHeld.get());
            FHeld.reset();
        } else {
            read = av_read_frame(FFormat.get(), packet);
        }
        if (read < 0) {
            const bool more = read != AVERROR_EOF && FFormat->pb && !avio_feof(FFormat->pb);
            if (more && ++errors <= kMaxErrorsWithoutFrame)
                continue;
            avcodec_send_packet(context, nullptr);
            FInputEnded = true;
            continue;
        }
        TPacketUnref unref(packet);
        if (packet->stream_index != FStream->index)
            continue;
        if (FSeeking) {
            FSeeking = false;
            FLandedAt = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            FLandedOnKeyframe = packet->flags & AV_PKT_FLAG_KEY;
        }
        const bool skippable = !FCountsFrames && FSkipBefore != AV_NOPTS_VALUE &&
                               packet->pts != AV_NOPTS_VALUE && packet->pts < FSkipBefore &&
                               !(packet->flags & AV_PKT_FLAG_KEY);
        context->skip_frame = skippable ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        const int sent = avcodec_send_packet(context, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && ++errors > kMaxErrorsWithoutFrame)
            break;
        const int64_t keyPts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (sent >= 0 && FQuickLanding && FWholePackets && !FCountsFrames && FQuickLandingDue &&
            (packet->flags & AV_PKT_FLAG_KEY) && keyPts != AV_NOPTS_VALUE) {
            avcodec_send_packet(context, nullptr);
            FInputEnded = true;
            FQuickKeyPts = keyPts;
            FQuickLandingDue = false;
        }
    }
    FEnded = true;
    return false;
}

int64_t TVideoInput::PeekOpeningKeyframe() {
    AVPacket* packet = FPacket.get();
    for (int errors = 0; errors <= kMaxErrorsWithoutFrame;) {
        const int read = av_read_frame(FFormat.get(), packet);
        if (read < 0) {
            if (read == AVERROR_EOF || !FFormat->pb || avio_feof(FFormat->pb))
                return AV_NOPTS_VALUE;
            ++errors;
            continue;
        }
        if (packet->stream_index != FStream->index) {
            av_packet_unref(packet);
            continue;
        }
        // A packet the demuxer marks for discarding lies before the start an edit list sets.
        const bool shownKeyframe =
            (packet->flags & AV_PKT_FLAG_KEY) && !(packet->flags & AV_PKT_FLAG_DISCARD);
        const int64_t pts = shownKeyframe ? packet->pts : AV_NOPTS_VALUE;
        FHeld.reset(av_packet_alloc());
        if (!FHeld) {
            av_packet_unref(packet);
            throw Exception("out of memory");
        }
        av_packet_move_ref(FHeld.get(), packet);
        return pts;
    }
    return AV_NOPTS_VALUE;
}

bool TVideoInput::ResumeAfterLanding() {
    const int64_t keyPts = std::exchange(FQuickKeyPts, AV_NOPTS_VALUE);
    if (FProbeSkipped) {
        try {
            OpenProbed();
        } catch (const Exception&) {
            return false;
        }
    }
    // Back at or before the keyframe: an index-driven container lands on it again, and should it
    // land earlier, the frames up to the last one handed out are skipped all the same.
    if (av_seek_frame(FFormat.get(), FStream->index, keyPts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(FCodec.get());
    FInputEnded = false;
    FSkipUpTo = FLastTaken;
    FSkipCount = FLastTaken == AV_NOPTS_VALUE ? FTakenSinceLanding : 0;
    return true;
}

bool TVideoInput::IndexEndsBefore(int64_t pts) const {
    const int entries = avformat_index_get_entries_count(FStream);
    if (entries <= 0)
        return false;
    const AVIndexEntry* last = avformat_index_get_entry(FStream, entries - 1);
    const int64_t reach = av_rescale_q(kIndexReachSeconds * AV_TIME_BASE, AV_TIME_BASE_Q, FStream->time_base);
    return last && last->timestamp < pts && pts - last->timestamp > reach;
}

void TVideoInput::ReadUpTo(int64_t pts) {
    AVPacket* packet = FPacket.get();
    for (int errors = 0; errors <= kMaxErrorsWithoutFrame;) {
        const int read = av_read_frame(FFormat.get(), packet);
        if (read < 0) {
            if (read == AVERROR_EOF || !FFormat->pb || avio_feof(FFormat->pb))
                return;
            ++errors;
            continue;
        }
        TPacketUnref unref(packet);
        const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (packet->stream_index == FStream->index && time != AV_NOPTS_VALUE && time >= pts)
            return;
    }
}

bool TVideoInput::SeekBefore(int64_t pts) {
    // Decoding on from a seek's frame wants what the stream information tells the decoder.
    if (FProbeSkipped && !FQuickLanding) {
        try {
            OpenProbed();
        } catch (const Exception&) {
            return false;
        }
    }
    int result = av_seek_frame(FFormat.get(), FStream->index, pts, AVSEEK_FLAG_BACKWARD);
    // Demuxers that build their index while reading (an AVI without idx1) place a seek beyond it at
    // its last keyframe; decoding from there would cost as much as the video up to the target.
    // Reading the packets alone is cheap and leaves an index that reaches the target.
    if (result >= 0 && IndexEndsBefore(pts)) {
        ReadUpTo(pts);
        result = av_seek_frame(FFormat.get(), FStream->index, pts, AVSEEK_FLAG_BACKWARD);
    }
    // A decoder's thread count is fixed once it is open: a new count takes a new one, which starts
    // as empty as a flushed one. Should that fail, the old one goes on.
    bool flush = true;
    if (ThreadCount(FWantedThreads) != ThreadCount(FThreads)) {
        try {
            FCodec = OpenCodec(*FCodec->codec, FWantedThreads, FPath);
            flush = false;
        } catch (const Exception&) {
            FWantedThreads = FThreads;
        }
    }
    FThreads = FWantedThreads;
    if (flush)
        avcodec_flush_buffers(FCodec.get());
    FCodec->skip_frame = AVDISCARD_DEFAULT;
    FHeld.reset();
    FInputEnded = false;
    FEnded = false;
    FSeeking = true;
    FLandedAt = AV_NOPTS_VALUE;
    FLandedOnKeyframe = false;
    FQuickLandingDue = true;
    FQuickKeyPts = AV_NOPTS_VALUE;
    FLastTaken = AV_NOPTS_VALUE;
    FTakenSinceLanding = 0;
    FSkipUpTo = AV_NOPTS_VALUE;
    FSkipCount = 0;
    return result >= 0;
}

bool TVideoInput::KeyframeLikelyIn(int64_t from, int64_t to) const {
    // The index grows as the demuxer reads keyframes (or comes whole from the file's header).
    const int count = avformat_index_get_entries_count(FStream);
    if (count < 2)
        return true;
    const AVIndexEntry* before = avformat_index_get_entry_from_timestamp(FStream, to, AVSEEK_FLAG_BACKWARD);
    if (before && before->timestamp > from)
        return true;
    const AVIndexEntry* last = avformat_index_get_entry(FStream, count - 1);
    const AVIndexEntry* previous = avformat_index_get_entry(FStream, count - 2);
    if (!last || !previous || last->timestamp >= to)
        return !last || !previous;
    return last->timestamp + (last->timestamp - previous->timestamp) <= to;
}
