#include "VideoFile.h"

#include "DecimalText.h"
#include "DecoderApi.h"
#include "PictureLimits.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr AVRational kDefaultFrameRate{25, 1};
constexpr double kMaxFrameRate = 1000;
// Container seeks that land after the target are retried this often, each time from an earlier
// keyframe, before decoding from the start.
constexpr int kSeekAttempts = 4;
// Containers without an index land anywhere near the time and decoding starts at the next keyframe,
// which may lie after the target: they step back this far before the target, doubling each time
// (1, 2, 4 seconds), which covers the keyframe distances of broadcast and disc streams.
constexpr double kFirstStepBackSeconds = 1;
// Frames decoded at the open to decide the file's frame size.
constexpr size_t kOpeningFrames = 3;

bool UsableRate(AVRational rate) {
    if (rate.num <= 0 || rate.den <= 0)
        return false;
    const double value = av_q2d(rate);
    return std::isfinite(value) && value > 0 && value <= kMaxFrameRate;
}

// Timestamps come from the file and may be anything: sums stop at the ends of the range.
int64_t AddSaturated(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min() + 1;
    return sum;
}

int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

bool IsHdrTransfer(AVColorTransferCharacteristic transfer) {
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

bool IsHdr(const AVFrame& frame) {
    return IsHdrTransfer(frame.color_trc);
}

// Whether the stream's header says what the open would read from the first frame: its size, pixel
// shape and transfer (for HDR), and that it needs no deinterlacing. VP8 and VP9 code none of these
// but the size in their pictures, whose frames then take the header's; other codecs may, so their
// header has to state them.
bool HeaderDescribesFrames(const AVStream& stream, int32_t deinterlace) {
    const AVCodecParameters& header = *stream.codecpar;
    const bool inPictures = header.codec_id != AV_CODEC_ID_VP8 && header.codec_id != AV_CODEC_ID_VP9;
    const AVRational sar = stream.sample_aspect_ratio;
    const bool shape = !inPictures || (sar.num > 0 && sar.den > 0);
    const bool transfer = !inPictures || header.color_trc != AVCOL_TRC_UNSPECIFIED;
    const AVFieldOrder order = header.field_order;
    const bool declaredInterlaced =
        order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
    const bool progressive =
        deinterlace == kDeinterlaceNever || (deinterlace == kDeinterlaceAuto && !declaredInterlaced &&
                                             (!inPictures || order == AV_FIELD_PROGRESSIVE));
    return header.width > 0 && header.height > 0 && shape && transfer && progressive;
}

// FFmpeg's reference pipeline for HDR to SDR: linear light with 100 cd/m2 as 1.0, BT.709 primaries,
// Hable's curve without desaturation, back to BT.709 limited range. Untagged primaries and matrix
// are taken as BT.2020's, which every HDR format uses.
std::string ToneMapChain(const AVFrame& frame) {
    const int primaries =
        frame.color_primaries == AVCOL_PRI_UNSPECIFIED ? AVCOL_PRI_BT2020 : frame.color_primaries;
    const int matrix = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? AVCOL_SPC_BT2020_NCL : frame.colorspace;
    const char* range = frame.color_range == AVCOL_RANGE_JPEG ? "full" : "limited";
    return "zscale=tin=" + DecimalText(frame.color_trc) + ":pin=" + DecimalText(primaries) +
           ":min=" + DecimalText(matrix) + ":rin=" + range +
           ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
           "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
}

} // namespace

TVideoFile::TVideoFile(const std::string& path, int32_t deinterlace, int threads, bool quick)
    : FPath(path), FOpenThreads(threads), FQuick(quick),
      FInput(std::make_unique<TVideoInput>(path, threads, quick)), FFrame(av_frame_alloc()),
      FRaw(av_frame_alloc()), FToneMapped(av_frame_alloc()) {
    if (!FFrame || !FRaw || !FToneMapped)
        throw Exception("out of memory");
    // A caller of the quick open seeks away from the first frame mostly: where the header tells
    // what that frame would, it is decoded only when read.
    const AVStream& stream = *FInput->Stream();
    const int64_t openingPts = quick && FInput->ProbeSkipped() && HeaderDescribesFrames(stream, deinterlace)
                                   ? FInput->PeekOpeningKeyframe()
                                   : AV_NOPTS_VALUE;
    TFrameSize size{stream.codecpar->width, stream.codecpar->height};
    if (openingPts != AV_NOPTS_VALUE) {
        ReadFileInfo(nullptr, openingPts, size);
        if (IsHdrTransfer(stream.codecpar->color_trc))
            FPicture |= kPictureHdr;
        FOpeningDue = true;
    } else {
        size = OpenOnFirstFrames(deinterlace, quick);
        FHasPending = true;
    }
    ConvertTo(size, {FInfo.FrameWidth, FInfo.FrameHeight});
}

TVideoFile::TFrameSize TVideoFile::OpenOnFirstFrames(int32_t deinterlace, bool quick) {
    FInput->SetQuickLanding(quick);
    if (!FInput->Decode(FFrame.get()))
        throw Exception("no decodable frame in " + FPath);
    FInput->SetQuickLanding(false);
    if (FFrame->width <= 0 || FFrame->height <= 0)
        throw Exception("no frame size in " + FPath);
    const TFrameSize size = DecideFrameSize(quick ? 1 : kOpeningFrames);
    ReadFileInfo(FFrame.get(), FFrame->pts != AV_NOPTS_VALUE ? FFrame->pts : FFrame->best_effort_timestamp,
                 size);
    if (IsHdr(*FFrame))
        FPicture |= kPictureHdr;
    FPendingPts = FOriginPts;
    if (const std::string chain = DeinterlaceChain(deinterlace); !chain.empty()) {
        FDeinterlacer = std::make_unique<TPictureFilter>(chain, FTimeBase);
        FPicture |= kPictureInterlaced;
        // The opening's frames go through it too, the first one first.
        TFramePtr first(av_frame_alloc());
        if (!first)
            throw Exception("out of memory");
        av_frame_move_ref(first.get(), FFrame.get());
        FOpening.push_front(std::move(first));
        // The first frame is timed again on its way in: without a time of its own it is the origin.
        FLastPts = AddSaturated(FOriginPts, -FFrameDuration);
        if (!DecodePicture(FFrame.get()))
            throw Exception("no decodable frame in " + FPath);
    }
    return size;
}

bool TVideoFile::DecodeOpeningFrame() {
    FOpeningDue = false;
    // As the open would have: the keyframe at once, the frames display order waits for later.
    FInput->SetQuickLanding(FQuick);
    const bool decoded = FInput->Decode(FFrame.get());
    FInput->SetQuickLanding(false);
    if (!decoded || FFrame->width <= 0 || FFrame->height <= 0)
        return false;
    const int64_t pts = FFrame->pts != AV_NOPTS_VALUE ? FFrame->pts : FFrame->best_effort_timestamp;
    FPendingPts = pts != AV_NOPTS_VALUE ? pts : FOriginPts;
    FLastPts = FPendingPts;
    FHasPending = true;
    return true;
}

void TVideoFile::SetWantedRows(std::vector<uint8_t> rows) {
    const bool frameSize = FPictureSize == TFrameSize{FInfo.FrameWidth, FInfo.FrameHeight};
    FConverter->SetWantedRows(FOrientation.Upright() && frameSize ? std::move(rows) : std::vector<uint8_t>());
}

void TVideoFile::SetPictureSize(int width, int height) {
    const TFrameSize wanted =
        width > 0 && height > 0 ? TFrameSize{width, height} : TFrameSize{FInfo.FrameWidth, FInfo.FrameHeight};
    if (wanted == FPictureSize)
        return;
    // The converter scales before the picture is turned: it makes the turned size's sides traded.
    ConvertTo(FOrientation.SwapsSides() ? TFrameSize{wanted.Height, wanted.Width} : wanted, wanted);
}

void TVideoFile::ConvertTo(TFrameSize stored, TFrameSize picture) {
    // Both made before either is kept: a failure leaves the size as it was.
    auto converter = std::make_unique<TFrameConverter>(stored.Width, stored.Height);
    std::vector<uint32_t> unturned;
    if (!FOrientation.Upright())
        unturned.resize(static_cast<size_t>(stored.Width) * static_cast<size_t>(stored.Height));
    FConverter = std::move(converter);
    FUnturned = std::move(unturned);
    FPictureSize = picture;
}

void TVideoFile::SetDecodeThreads(int threads) {
    FInput->SetThreads(threads);
}

TVideoFile::TFrameSize TVideoFile::DecideFrameSize(size_t openingFrames) {
    std::vector<TFrameSize> sizes{{FFrame->width, FFrame->height}};
    FOpeningInterlaced = FFrame->interlaced_frame != 0;
    // Frames of large pictures are let go once their size is read, so that the codec never holds
    // more of them at once than its decoding needs; decoding them again costs less than keeping them,
    // and only a caller that reads on from the first frame without a seek pays it.
    const auto large = [](const AVFrame& frame) {
        return int64_t{frame.width} * frame.height > kLargePicturePixels;
    };
    bool keep = !large(*FFrame);
    for (size_t decoded = 1; decoded < openingFrames; ++decoded) {
        TFramePtr next(av_frame_alloc());
        if (!next)
            throw Exception("out of memory");
        if (!FInput->Decode(next.get()))
            break;
        if (next->width > 0 && next->height > 0)
            sizes.push_back({next->width, next->height});
        FOpeningInterlaced = FOpeningInterlaced || next->interlaced_frame != 0;
        keep = keep && !large(*next);
        if (keep)
            FOpening.push_back(std::move(next));
        else if (FRestartSkip == 0)
            FRestartSkip = 1 + static_cast<int>(FOpening.size());
    }
    for (const TFrameSize& size : sizes)
        if (!PictureSizeAllowed(size.Width, size.Height))
            throw EPictureTooLarge(FPath + " holds a picture beyond the size limits");
    TFrameSize chosen = sizes.front();
    std::ptrdiff_t chosenCount = 0;
    for (const TFrameSize& size : sizes) {
        const std::ptrdiff_t count = std::count(sizes.begin(), sizes.end(), size);
        if (count > chosenCount) {
            chosen = size;
            chosenCount = count;
        }
    }
    return chosen;
}

void TVideoFile::ReadFileInfo(const AVFrame* first, int64_t firstPts, TFrameSize size) {
    AVFormatContext* format = FInput->Format();
    AVStream* stream = FInput->Stream();
    FTimeBase = stream->time_base;
    if (FTimeBase.num <= 0 || FTimeBase.den <= 0)
        FTimeBase = AVRational{1, AV_TIME_BASE};

    AVRational rate = stream->avg_frame_rate;
    if (!UsableRate(rate))
        rate = stream->r_frame_rate;
    if (!UsableRate(rate))
        rate = kDefaultFrameRate;
    FFrameDuration = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), FTimeBase));

    if (firstPts != AV_NOPTS_VALUE)
        FOriginPts = firstPts;
    else if (stream->start_time != AV_NOPTS_VALUE)
        FOriginPts = stream->start_time;
    else
        FOriginPts = 0;
    FLastPts = FOriginPts;

    AVRational sar = av_guess_sample_aspect_ratio(format, stream, const_cast<AVFrame*>(first));
    // Anything outside this range is a broken header rather than a real pixel shape.
    if (sar.num <= 0 || sar.den <= 0 || av_q2d(sar) < 0.1 || av_q2d(sar) > 10)
        sar = AVRational{1, 1};

    int64_t seconds = 0;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        seconds = format->duration / AV_TIME_BASE;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = av_rescale_rnd(stream->duration, FTimeBase.num, FTimeBase.den, AV_ROUND_DOWN);
    const int32_t duration = ClampToInt32(seconds);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        FDurationUs = format->duration;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        FDurationUs = av_rescale_q(stream->duration, FTimeBase, AV_TIME_BASE_Q);

    // Everything after the decoder sees the pictures turned upright, and their turned sizes.
    FOrientation = TOrientation::OfStream(*stream);
    const bool swaps = FOrientation.SwapsSides();
    const int width = swaps ? size.Height : size.Width;
    const int height = swaps ? size.Width : size.Height;
    const double pixelAspect = swaps ? 1 / av_q2d(sar) : av_q2d(sar);

    FInfo = TDecoderFileInfo{};
    FInfo.FrameWidth = width;
    FInfo.FrameHeight = height;
    FInfo.DisplayWidth = width;
    FInfo.DisplayHeight = height;
    FInfo.FrameRate = av_q2d(rate);
    FInfo.AspectRatio = static_cast<double>(width) * pixelAspect / height;
    FInfo.Duration = duration;
    FInfo.DurationHours = duration / 3600;
    FInfo.DurationMinutes = duration / 60 % 60;
    FInfo.DurationSeconds = duration % 60;

    FVideoCodec = avcodec_get_name(stream->codecpar->codec_id);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, stream->index, nullptr, 0);
    if (audio >= 0)
        FAudioCodec = avcodec_get_name(format->streams[audio]->codecpar->codec_id);
}

std::string TVideoFile::DeinterlaceChain(int32_t mode) const {
    if (mode == kDeinterlaceNever)
        return {};
    const AVFieldOrder order = FInput->Stream()->codecpar->field_order;
    const bool streamSays =
        order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
    const bool framesSay = FOpeningInterlaced;
    if (mode == kDeinterlaceAuto && !streamSays && !framesSay)
        return {};
    // The filter needs a few rows and columns to interpolate from.
    if (FFrame->width < 4 || FFrame->height < 4)
        return {};
    // Flagged frames say which field comes first themselves; a stream that only declares it says
    // it once for all.
    std::string parity = "auto";
    if (!framesSay && streamSays)
        parity = order == AV_FIELD_TT || order == AV_FIELD_TB ? "tff" : "bff";
    // Frames flagged progressive in a stream of flagged ones (film in a TV stream) stay untouched.
    const char* which = mode == kDeinterlaceAuto && framesSay ? "interlaced" : "all";
    return "bwdif=mode=send_frame:parity=" + parity + ":deint=" + which;
}

bool TVideoFile::DecodeRaw(AVFrame* frame) {
    if (FOpening.empty() && FRestartSkip > 0) {
        // Frames were let go at the open: a fresh input decodes them again, after the ones taken.
        FInput = std::make_unique<TVideoInput>(FPath, FOpenThreads);
        for (int skip = std::exchange(FRestartSkip, 0); skip > 0; --skip)
            if (!FInput->Decode(frame))
                return false;
    }
    if (FOpening.empty()) {
        if (!FInput->Decode(frame))
            return false;
    } else {
        av_frame_unref(frame);
        av_frame_move_ref(frame, FOpening.front().get());
        FOpening.pop_front();
    }
    TimeFrame(*frame);
    return true;
}

void TVideoFile::TimeFrame(AVFrame& frame) {
    // The frame's own time first: FFmpeg's best-effort guess turns to decode times once it has
    // seen a few damaged timestamps, and that guess would outlive a seek.
    int64_t pts = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
    // Frames come in display order: one without a time follows the one before by a frame period.
    // Right after a container seek there is none before it, and its time stays unknown.
    if (pts == AV_NOPTS_VALUE && FLastPts != AV_NOPTS_VALUE)
        pts = AddSaturated(FLastPts, FFrameDuration);
    frame.pts = pts;
    if (pts != AV_NOPTS_VALUE)
        FLastPts = pts;
}

bool TVideoFile::DecodePicture(AVFrame* frame, int64_t feedFrom) {
    if (!FDeinterlacer)
        return DecodeRaw(frame);
    for (;;) {
        if (FDeinterlacer->Pull(frame))
            return true;
        if (FDeinterlacerEnded)
            return false;
        if (!DecodeRaw(FRaw.get())) {
            FDeinterlacer->Push(nullptr);
            FDeinterlacerEnded = true;
            continue;
        }
        const int64_t pts = FRaw->pts != AV_NOPTS_VALUE ? FRaw->pts : FRaw->best_effort_timestamp;
        if (!FDeinterlacer->Fed() && feedFrom != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts < feedFrom) {
            av_frame_unref(frame);
            av_frame_move_ref(frame, FRaw.get());
            return true;
        }
        FDeinterlacer->Push(FRaw.get());
        av_frame_unref(FRaw.get());
    }
}

TPictureFilter* TVideoFile::ToneMapperFor(const AVFrame& frame) {
    if (!IsHdr(frame))
        return nullptr;
    // The chain names the frame's colours; a frame of another size or format needs a graph of its own.
    std::string key = ToneMapChain(frame) + '/' + DecimalText(frame.width) + 'x' + DecimalText(frame.height) +
                      '/' + DecimalText(frame.format);
    if (!FToneMapper || key != FToneMapChain) {
        FToneMapper = std::make_unique<TPictureFilter>(ToneMapChain(frame), FTimeBase);
        FToneMapChain = std::move(key);
    }
    return FToneMapper.get();
}

int64_t TVideoFile::PtsOf(const AVFrame& frame) {
    // The deinterlacer passes on the times TimeFrame gave its frames.
    return frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
}

bool TVideoFile::NextFrame(AVFrame& frame) {
    if (FEnded)
        return false;
    try {
        if (FOpeningDue && !DecodeOpeningFrame()) {
            End();
            return false;
        }
        if (!FHasPending && !DecodePicture(FFrame.get())) {
            End();
            return false;
        }
        int64_t pts = FHasPending ? FPendingPts : PtsOf(*FFrame);
        FHasPending = false;
        // Only the frames a seek passes over can lack a time; the one it lands on has one.
        if (pts == AV_NOPTS_VALUE)
            pts = FOriginPts;
        const int64_t offset = AddSaturated(pts, -FOriginPts);
        FTimestamp =
            std::max<int64_t>(0, av_rescale_rnd(offset, FTimeBase.num, FTimeBase.den, AV_ROUND_DOWN));
        FTimeUs = std::max<int64_t>(
            0, av_rescale_rnd(offset, FTimeBase.num * int64_t{AV_TIME_BASE}, FTimeBase.den, AV_ROUND_DOWN));
        av_frame_unref(&frame);
        av_frame_move_ref(&frame, FFrame.get());
        return true;
    } catch (...) {
        End();
        return false;
    }
}

bool TVideoFile::ConvertFrame(const AVFrame& decoded, uint32_t* pixels) {
    const AVFrame* picture = &decoded;
    if (TPictureFilter* toneMapper = ToneMapperFor(decoded)) {
        toneMapper->Push(&decoded);
        if (!toneMapper->Pull(FToneMapped.get()))
            return false;
        picture = FToneMapped.get();
    }
    const AVFrame& frame = *picture;
    if (FOrientation.Upright())
        return FConverter->Convert(frame, pixels);
    if (!FConverter->Convert(frame, FUnturned.data()))
        return false;
    // The converter writes the stored size, the turned one's sides traded when they are.
    const bool swaps = FOrientation.SwapsSides();
    FOrientation.Turn(FUnturned.data(), swaps ? FPictureSize.Height : FPictureSize.Width,
                      swaps ? FPictureSize.Width : FPictureSize.Height, pixels);
    return true;
}

void TVideoFile::End() {
    FEnded = true;
    FOpeningDue = false;
    FHasPending = false;
    FOpening.clear();
}

TVideoFile::TLanding TVideoFile::DecodeUpTo(int64_t target, bool checkLanding, bool takeFirst) {
    // Frames that end a whole frame before the target cannot be it: only those may skip decoding.
    // A deinterlacer still sees the frame before the target, which it interpolates from.
    if (!takeFirst)
        FInput->SetSkipBefore(AddSaturated(target, -FFrameDuration));
    const int64_t feedFrom = takeFirst ? AV_NOPTS_VALUE : AddSaturated(target, -2 * FFrameDuration);
    bool timed = false; // a frame with a known time came
    TLanding landing = TLanding::Ended;
    while (DecodePicture(FFrame.get(), feedFrom)) {
        const int64_t pts = PtsOf(*FFrame);
        // A frame without a time (in a program stream most have none of their own) gets one only
        // from a frame before it. An exact seek decodes on: when the first time it finds lies after
        // the target, the target may have been among those. A keyframe seek counts the frames up
        // to the first time, which tells the keyframe's.
        if (pts == AV_NOPTS_VALUE) {
            if (takeFirst && checkLanding) {
                landing = CountBackToKeyframe();
                break;
            }
            continue;
        }
        if (!timed && checkLanding && pts > std::max(target, FOriginPts)) {
            landing = TLanding::Late;
            break;
        }
        timed = true;
        if (pts >= target || takeFirst) {
            FHasPending = true;
            FPendingPts = pts;
            landing = TLanding::Found;
            break;
        }
    }
    FInput->SetSkipBefore(AV_NOPTS_VALUE);
    if (landing == TLanding::Ended && !timed && checkLanding)
        landing = TLanding::Nothing;
    return landing;
}

TVideoFile::TLanding TVideoFile::CountBackToKeyframe() {
    for (int64_t frames = 1; DecodePicture(FFrame.get()); ++frames) {
        if (const int64_t pts = PtsOf(*FFrame); pts != AV_NOPTS_VALUE) {
            FUntimedKeyframePts = AddSaturated(pts, -frames * FFrameDuration);
            return TLanding::Untimed;
        }
    }
    return TLanding::Nothing;
}

void TVideoFile::RestartPictures() {
    FOpening.clear();
    FRestartSkip = 0;
    if (FDeinterlacer)
        FDeinterlacer->Reset();
    FDeinterlacerEnded = false;
}

void TVideoFile::Seek(int64_t microseconds, bool keyframe) {
    // A deinterlacer reads on past the landing to interpolate it, which a quick landing makes dearer.
    FInput->SetQuickLanding(FQuick && keyframe && !FDeinterlacer);
    SeekTo(microseconds, keyframe);
    // The seek may have started another input, which lands as usual.
    FInput->SetQuickLanding(false);
}

void TVideoFile::SeekTo(int64_t microseconds, bool keyframe) {
    try {
        const bool wasEnded = FEnded;
        // Nothing decoded yet: the input is not where a decoded frame would have left it.
        const bool decodedNothing = std::exchange(FOpeningDue, false);
        FHasPending = false;
        FEnded = false;
        microseconds = std::max<int64_t>(0, microseconds);
        // A time between two ticks of the stream: an exact seek lands at the tick after it, a keyframe
        // seek at the one before, so that neither takes a frame on the wrong side of the time.
        const int64_t target = AddSaturated(
            FOriginPts, av_rescale_rnd(microseconds, FTimeBase.den, FTimeBase.num * int64_t{AV_TIME_BASE},
                                       keyframe ? AV_ROUND_DOWN : AV_ROUND_UP));

        // Ahead of the last decoded frame with no keyframe in between, a seek would land on the
        // keyframe this position already descends from and decode the same frames again.
        // A keyframe seek goes back to that keyframe all the same: it is one frame to decode.
        if (!keyframe && !wasEnded && !decodedNothing && FLastPts != AV_NOPTS_VALUE && target > FLastPts &&
            !FInput->KeyframeLikelyIn(FLastPts, target)) {
            if (DecodeUpTo(target, false) != TLanding::Found)
                End();
            return;
        }

        int64_t seekPts = target;
        int64_t stepBack =
            std::max<int64_t>(1, av_rescale_q(static_cast<int64_t>(kFirstStepBackSeconds * AV_TIME_BASE),
                                              AV_TIME_BASE_Q, FTimeBase));
        for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
            if (!FInput->SeekBefore(seekPts))
                break;
            RestartPictures();
            FLastPts = AV_NOPTS_VALUE;
            TLanding landing = DecodeUpTo(target, true, keyframe);
            if (landing == TLanding::Found)
                return;
            // The keyframe is known by its time now: an exact seek to it finds it again.
            if (landing == TLanding::Untimed && FUntimedKeyframePts <= target) {
                SeekTo(av_rescale_rnd(AddSaturated(FUntimedKeyframePts, -FOriginPts),
                                      FTimeBase.num * int64_t{AV_TIME_BASE}, FTimeBase.den, AV_ROUND_DOWN),
                       false);
                return;
            }
            if (landing == TLanding::Untimed)
                landing = TLanding::Late;
            if (landing == TLanding::Ended) {
                End();
                return;
            }
            if (landing == TLanding::Nothing) {
                // Containers place a seek past the last frame at the end of the file.
                if (FDurationUs > 0 && microseconds >= FDurationUs) {
                    End();
                    return;
                }
                // Landing without an index after the last keyframe gives nothing either: step back.
                if (FInput->LandedOnKeyframe())
                    break;
            }
            // Started after the target: try again from the keyframe before the one we got.
            const int64_t landedAt = FInput->LandedAt();
            if (landedAt == AV_NOPTS_VALUE || landedAt > seekPts)
                break;
            if (FInput->LandedOnKeyframe()) {
                seekPts = landedAt - 1;
            } else {
                seekPts = std::min(landedAt - 1, AddSaturated(target, -stepBack));
                stepBack = AddSaturated(stepBack, stepBack);
            }
        }

        // The container could not place us: decode from the very start of a fresh input, where a
        // first frame without a time is the origin.
        FInput = std::make_unique<TVideoInput>(FPath);
        RestartPictures();
        FLastPts = AddSaturated(FOriginPts, -FFrameDuration);
        if (DecodeUpTo(target, false) != TLanding::Found)
            End();
    } catch (...) {
        End();
    }
}
