#pragma once
// The open video of one handle of the library: its information record and the current
// position. Owns its input, converter and picture filters but not the pictures it writes. Interlaced
// pictures are deinterlaced as they are decoded, HDR ones tone-mapped to BT.709 as they are converted.
// Decoding (NextFrame, Seek, End) is one thread's at a time, and so is converting (ConvertFrame,
// SetWantedRows, SetPictureSize): the two touch nothing in common, so one thread may convert a frame while
// another decodes the next.

#include "DecoderContract.h"
#include "FfmpegPtr.h"
#include "FrameConverter.h"
#include "Orientation.h"
#include "PictureFilter.h"
#include "VideoInput.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class TVideoFile {
public:
    // Opens the file and decodes its first frames (a quick open whose header tells all the open needs
    // decodes none: the first NextFrame or Seek does, and a broken first frame ends the stream there);
    // throws Exception when that is not possible, EPictureTooLarge when one of them is beyond the
    // picture limits. `deinterlace`: kDeinterlace...; `threads`: the decoder's threads for these frames
    // (see TVideoInput::SetThreads). `quick`, for a caller after a picture or a few far apart: the
    // first frame alone sizes the file, and the open and keyframe seeks land quickly
    // (TVideoInput::SetQuickLanding).
    explicit TVideoFile(const std::string& path, int32_t deinterlace = 0, int threads = 0,
                        bool quick = false);

    const TDecoderFileInfo& FileInfo() const { return FInfo; }
    // Microseconds from the first frame to the end of the file; 0 when it does not say.
    int64_t DurationUs() const { return FDurationUs; }
    // kPicture flags (DecoderApi.h).
    int32_t Picture() const { return FPicture; }
    // FFmpeg's short codec names of the video and of the main audio stream ("" without one).
    const std::string& VideoCodec() const { return FVideoCodec; }
    const std::string& AudioCodec() const { return FAudioCodec; }

    // Whole seconds, and microseconds, from the first frame to the frame last decoded by NextFrame.
    int64_t Timestamp() const { return FTimestamp; }
    int64_t TimeUs() const { return FTimeUs; }

    // Moves the next frame in display order into `frame`; false at the end of the stream.
    bool NextFrame(AVFrame& frame);

    // Writes a frame from NextFrame into `pixels` (FrameWidth x FrameHeight words, or the picture
    // size set), turned as the stream's display matrix says. false for a frame the scaler cannot take:
    // `pixels` then holds nothing to show.
    bool ConvertFrame(const AVFrame& frame, uint32_t* pixels);

    // Makes the next frame the first one at or after `microseconds` from the first frame (negative
    // means 0), or with `keyframe` the keyframe at or before it: see kSeekKeyframe. A keyframe seek
    // never lands after the time.
    void Seek(int64_t microseconds, bool keyframe = false);

    // Rows of the frames to come that the caller reads (see TFrameConverter::SetWantedRows). A
    // turned picture's rows come from the converter's columns, so turned files convert every row.
    void SetWantedRows(std::vector<uint8_t> rows);
    // The size ConvertFrame writes from now on, the turned picture's: the frame scaled to it as it
    // is converted; 0 x 0 for FrameWidth x FrameHeight. Wanted rows count at that size only, so
    // they are set after it. The size must be within the picture limits.
    void SetPictureSize(int width, int height);

    // The decoder's threads from the next Seek on (see TVideoInput::SetThreads).
    void SetDecodeThreads(int threads);

    // Ends the stream, e.g. after a failure that left the position unknown.
    void End();

private:
    struct TFrameSize {
        int Width = 0;
        int Height = 0;
        bool operator==(const TFrameSize&) const = default;
    };

    // Untimed: a keyframe seek landed on a keyframe without a time, FUntimedKeyframePts.
    enum class TLanding { Found, Ended, Late, Nothing, Untimed };

    // Decodes from the current position up to the first frame at or after `target` (with
    // `takeFirst`, the first frame) and keeps it for NextFrame. With `checkLanding`, a first frame
    // after the target (a container seek that went too far) gives Late, and no frame at all gives
    // Nothing.
    TLanding DecodeUpTo(int64_t target, bool checkLanding, bool takeFirst = false);
    // After a keyframe without a time: decodes on to the first frame with one and counts back to the
    // keyframe's time, in FUntimedKeyframePts (Untimed), or finds none (Nothing).
    TLanding CountBackToKeyframe();
    // The next decoded frame, timed: what the opening left first, then the input's.
    bool DecodeRaw(AVFrame* frame);
    // Gives a decoded frame its time in its pts: its own, else a frame period after the frame before;
    // AV_NOPTS_VALUE when neither is known.
    void TimeFrame(AVFrame& frame);
    // The next picture in display order, deinterlaced when it is to be. Frames before
    // `feedFrom` that come before any fed to the deinterlacer pass straight through: nobody shows them.
    bool DecodePicture(AVFrame* frame, int64_t feedFrom = AV_NOPTS_VALUE);
    // The deinterlacer's chain for the stream and its first frames, empty for none.
    std::string DeinterlaceChain(int32_t mode) const;
    // Forgets the pictures decoded from the old position: the opening's and the deinterlacer's.
    void RestartPictures();
    // The tone mapper for an HDR frame, built for its size, format and colours; null for SDR.
    TPictureFilter* ToneMapperFor(const AVFrame& frame);
    // A picture's time as TimeFrame gave it; AV_NOPTS_VALUE when unknown.
    static int64_t PtsOf(const AVFrame& frame);
    // The size every frame is converted to: the one most of the first frames share, the first
    // frame's on a tie, so that one broken picture at the start cannot size the whole file.
    // Keeps the frames it decodes after the first in FOpening, but from the first large picture
    // (kLargePicturePixels) on none: FRestartSkip then says how far the input has gone past them.
    TFrameSize DecideFrameSize(size_t openingFrames);
    // Seek without the quick landing's setting.
    void SeekTo(int64_t microseconds, bool keyframe);
    // `first`: the first frame, null when the header stands for it; `firstPts`: its time.
    void ReadFileInfo(const AVFrame* first, int64_t firstPts, TFrameSize size);
    // The open on its first frames, which FFrame keeps for NextFrame; the size they are converted to.
    TFrameSize OpenOnFirstFrames(int32_t deinterlace, bool quick);
    // The first frame of an open that decoded none, into FFrame for NextFrame; false when there is none.
    bool DecodeOpeningFrame();
    // A converter to `stored` (the stream's orientation) and what turning it needs, for pictures of
    // `picture` (turned).
    void ConvertTo(TFrameSize stored, TFrameSize picture);

    std::string FPath;
    int FOpenThreads = 0; // of the open, for an input opened again from the start
    bool FQuick = false;
    std::unique_ptr<TVideoInput> FInput;
    std::unique_ptr<TFrameConverter> FConverter;
    TOrientation FOrientation;
    std::vector<uint32_t> FUnturned; // the converted picture before it is turned; empty when upright
    TFrameSize FPictureSize;         // what ConvertFrame writes, turned
    TFramePtr FFrame;
    std::deque<TFramePtr> FOpening; // decoded at the open after FFrame; handed out before decoding on
    // Frames the input decoded that were kept or taken before some were let go at the open: the input
    // starts again once FOpening is empty and skips that many; 0 when none were let go.
    int FRestartSkip = 0;
    bool FOpeningInterlaced = false; // one of the frames decoded at the open is flagged interlaced
    std::unique_ptr<TPictureFilter> FDeinterlacer; // null: the pictures are progressive
    bool FDeinterlacerEnded = false;               // told that no more frames follow
    TFramePtr FRaw;                                // a decoded frame on its way to the deinterlacer
    std::unique_ptr<TPictureFilter> FToneMapper;   // built for the first HDR frame
    std::string FToneMapChain;                     // what FToneMapper was built for
    TFramePtr FToneMapped;
    bool FHasPending = false; // FFrame holds the next frame to hand out
    bool FOpeningDue = false; // the open decoded nothing: the first frame is still to decode
    bool FEnded = false;
    AVRational FTimeBase{1, 1000};
    int64_t FOriginPts = 0;               // the first frame's time
    int64_t FFrameDuration = 1;           // stream time base units, at least 1
    int64_t FLastPts = AV_NOPTS_VALUE;    // of the frame decoded last; unknown after a container seek
    int64_t FPendingPts = AV_NOPTS_VALUE; // of FFrame while FHasPending
    int64_t FUntimedKeyframePts = AV_NOPTS_VALUE;
    int64_t FTimestamp = 0;
    int64_t FTimeUs = 0;
    int64_t FDurationUs = 0;
    int32_t FPicture = 0;
    TDecoderFileInfo FInfo{};
    std::string FVideoCodec;
    std::string FAudioCodec;
};
