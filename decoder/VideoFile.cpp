#include "VideoFile.h"

#include "PictureLimits.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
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

} // namespace

TVideoFile::TVideoFile(const std::string& path)
    : path_(path), input_(std::make_unique<TVideoInput>(path)), frame_(av_frame_alloc()) {
    if (!frame_)
        throw Exception("out of memory");
    if (!input_->Decode(frame_.get()))
        throw Exception("no decodable frame in " + path);
    if (frame_->width <= 0 || frame_->height <= 0)
        throw Exception("no frame size in " + path);
    const TFrameSize size = DecideFrameSize();
    ReadFileInfo(*frame_, size);
    converter_ = std::make_unique<TFrameConverter>(size.Width, size.Height);
    if (!orientation_.Upright())
        unturned_.resize(static_cast<size_t>(size.Width) * static_cast<size_t>(size.Height));
    hasPending_ = true;
}

TVideoFile::TFrameSize TVideoFile::DecideFrameSize() {
    std::vector<TFrameSize> sizes{{frame_->width, frame_->height}};
    while (sizes.size() < kOpeningFrames) {
        TFramePtr next(av_frame_alloc());
        if (!next)
            throw Exception("out of memory");
        if (!input_->Decode(next.get()))
            break;
        if (next->width > 0 && next->height > 0)
            sizes.push_back({next->width, next->height});
        opening_.push_back(std::move(next));
    }
    for (const TFrameSize& size : sizes)
        if (!PictureSizeAllowed(size.Width, size.Height))
            throw EPictureTooLarge(path_ + " holds a picture beyond the size limits");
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

void TVideoFile::ReadFileInfo(const AVFrame& first, TFrameSize size) {
    AVFormatContext* format = input_->Format();
    AVStream* stream = input_->Stream();
    timeBase_ = stream->time_base;
    if (timeBase_.num <= 0 || timeBase_.den <= 0)
        timeBase_ = AVRational{1, AV_TIME_BASE};

    AVRational rate = stream->avg_frame_rate;
    if (!UsableRate(rate))
        rate = stream->r_frame_rate;
    if (!UsableRate(rate))
        rate = kDefaultFrameRate;
    frameDuration_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), timeBase_));

    const int64_t firstPts = first.pts != AV_NOPTS_VALUE ? first.pts : first.best_effort_timestamp;
    if (firstPts != AV_NOPTS_VALUE)
        originPts_ = firstPts;
    else if (stream->start_time != AV_NOPTS_VALUE)
        originPts_ = stream->start_time;
    else
        originPts_ = 0;
    lastPts_ = originPts_;

    AVRational sar = av_guess_sample_aspect_ratio(format, stream, const_cast<AVFrame*>(&first));
    // Anything outside this range is a broken header rather than a real pixel shape.
    if (sar.num <= 0 || sar.den <= 0 || av_q2d(sar) < 0.1 || av_q2d(sar) > 10)
        sar = AVRational{1, 1};

    int64_t seconds = 0;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        seconds = format->duration / AV_TIME_BASE;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = av_rescale_rnd(stream->duration, timeBase_.num, timeBase_.den, AV_ROUND_DOWN);
    const int32_t duration = ClampToInt32(seconds);

    // Everything after the decoder sees the pictures turned upright, and their turned sizes.
    orientation_ = TOrientation::OfStream(*stream);
    const bool swaps = orientation_.SwapsSides();
    const int width = swaps ? size.Height : size.Width;
    const int height = swaps ? size.Width : size.Height;
    const double pixelAspect = swaps ? 1 / av_q2d(sar) : av_q2d(sar);

    info_ = TDecoderFileInfo{};
    info_.FrameWidth = width;
    info_.FrameHeight = height;
    info_.DisplayWidth = width;
    info_.DisplayHeight = height;
    info_.FrameRate = av_q2d(rate);
    info_.AspectRatio = static_cast<double>(width) * pixelAspect / height;
    info_.Duration = duration;
    info_.DurationHours = duration / 3600;
    info_.DurationMinutes = duration / 60 % 60;
    info_.DurationSeconds = duration % 60;
}

int64_t TVideoFile::PtsOf(const AVFrame& frame) {
    // The frame's own time first: FFmpeg's best-effort guess turns to decode times once it has
    // seen a few damaged timestamps, and that guess would outlive a seek.
    int64_t pts = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = lastPts_ == AV_NOPTS_VALUE ? originPts_ : AddSaturated(lastPts_, frameDuration_);
    lastPts_ = pts;
    return pts;
}

TVideoFile::TNext TVideoFile::NextFrame(uint32_t* pixels) {
    if (ended_)
        return TNext::Ended;
    try {
        if (!hasPending_ && !opening_.empty()) {
            av_frame_unref(frame_.get());
            av_frame_move_ref(frame_.get(), opening_.front().get());
            opening_.pop_front();
        } else if (!hasPending_ && !input_->Decode(frame_.get())) {
            End();
            return TNext::Ended;
        }
        hasPending_ = false;
        const int64_t offset = AddSaturated(PtsOf(*frame_), -originPts_);
        timestamp_ =
            std::max<int64_t>(0, av_rescale_rnd(offset, timeBase_.num, timeBase_.den, AV_ROUND_DOWN));
        if (orientation_.Upright())
            return converter_->Convert(*frame_, pixels) ? TNext::Converted : TNext::Unconverted;
        if (!converter_->Convert(*frame_, unturned_.data()))
            return TNext::Unconverted;
        // The converter writes the stored size, the turned one's sides traded when they are.
        const bool swaps = orientation_.SwapsSides();
        orientation_.Turn(unturned_.data(), swaps ? info_.FrameHeight : info_.FrameWidth,
                          swaps ? info_.FrameWidth : info_.FrameHeight, pixels);
        return TNext::Converted;
    } catch (...) {
        End();
        return TNext::Ended;
    }
}

void TVideoFile::End() {
    ended_ = true;
    hasPending_ = false;
    opening_.clear();
}

TVideoFile::TLanding TVideoFile::DecodeUpTo(int64_t target, bool checkLanding) {
    // Frames that end a whole frame before the target cannot be it: only those may skip decoding.
    input_->SetSkipBefore(AddSaturated(target, -frameDuration_));
    bool first = true;
    TLanding landing = TLanding::Ended;
    while (input_->Decode(frame_.get())) {
        const int64_t pts = PtsOf(*frame_);
        if (first && checkLanding && pts > std::max(target, originPts_)) {
            landing = TLanding::Late;
            break;
        }
        first = false;
        if (pts >= target) {
            hasPending_ = true;
            landing = TLanding::Found;
            break;
        }
    }
    input_->SetSkipBefore(AV_NOPTS_VALUE);
    if (landing == TLanding::Ended && first && checkLanding)
        landing = TLanding::Nothing;
    return landing;
}

void TVideoFile::Seek(int32_t second) {
    try {
        const bool wasEnded = ended_;
        hasPending_ = false;
        opening_.clear();
        ended_ = false;
        second = std::max<int32_t>(0, second);
        const int64_t target =
            AddSaturated(originPts_, av_rescale_rnd(second, timeBase_.den, timeBase_.num, AV_ROUND_UP));

        // Ahead of the last decoded frame with no keyframe in between, a seek would land on the
        // keyframe this position already descends from and decode the same frames again.
        if (!wasEnded && lastPts_ != AV_NOPTS_VALUE && target > lastPts_ &&
            !input_->KeyframeLikelyIn(lastPts_, target)) {
            if (DecodeUpTo(target, false) != TLanding::Found)
                End();
            return;
        }

        int64_t seekPts = target;
        int64_t stepBack =
            std::max<int64_t>(1, av_rescale_q(static_cast<int64_t>(kFirstStepBackSeconds * AV_TIME_BASE),
                                              AV_TIME_BASE_Q, timeBase_));
        for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
            if (!input_->SeekBefore(seekPts))
                break;
            lastPts_ = AV_NOPTS_VALUE;
            const TLanding landing = DecodeUpTo(target, true);
            if (landing == TLanding::Found)
                return;
            if (landing == TLanding::Ended) {
                End();
                return;
            }
            if (landing == TLanding::Nothing) {
                // Containers place a seek past the last frame at the end of the file.
                if (info_.Duration > 0 && second > info_.Duration) {
                    End();
                    return;
                }
                // Landing without an index after the last keyframe gives nothing either: step back.
                if (input_->LandedOnKeyframe())
                    break;
            }
            // Started after the target: try again from the keyframe before the one we got.
            const int64_t landedAt = input_->LandedAt();
            if (landedAt == AV_NOPTS_VALUE || landedAt > seekPts)
                break;
            if (input_->LandedOnKeyframe()) {
                seekPts = landedAt - 1;
            } else {
                seekPts = std::min(landedAt - 1, AddSaturated(target, -stepBack));
                stepBack = AddSaturated(stepBack, stepBack);
            }
        }

        // The container could not place us: decode from the very start of a fresh input.
        input_ = std::make_unique<TVideoInput>(path_);
        lastPts_ = AV_NOPTS_VALUE;
        if (DecodeUpTo(target, false) != TLanding::Found)
            End();
    } catch (...) {
        End();
    }
}
