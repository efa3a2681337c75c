#pragma once
// The open video of one handle of the library: its information record and the current
// position. Owns its input and converter but not the pictures it writes. Decoding (NextFrame, Seek,
// End) is one thread's at a time, and so is converting (ConvertFrame, SetWantedRows): the two touch
// nothing in common, so one thread may convert a frame while another decodes the next.

#include "DecoderContract.h"
#include "FfmpegPtr.h"
#include "FrameConverter.h"
#include "Orientation.h"
#include "VideoInput.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class TVideoFile {
public:
    // Opens the file and decodes its first frames; throws Exception when that is not possible,
    // EPictureTooLarge when one of them is beyond the picture limits.
    explicit TVideoFile(const std::string& path);

    const TDecoderFileInfo& FileInfo() const { return FInfo; }

    // Whole seconds from the first frame to the frame last decoded by NextFrame.
    int64_t Timestamp() const { return FTimestamp; }

    // Moves the next frame in display order into `frame`; false at the end of the stream.
    bool NextFrame(AVFrame& frame);

    // Writes a frame from NextFrame into `pixels` (FrameWidth x FrameHeight words), turned as the
    // stream's display matrix says. false for a frame the scaler cannot take: `pixels` then holds
    // nothing to show.
    bool ConvertFrame(const AVFrame& frame, uint32_t* pixels);

    // Makes the next frame the first one at or after `second`; negative means 0.
    void Seek(int32_t second);

    // Rows of the frames to come that the caller reads (see TFrameConverter::SetWantedRows). A
    // turned picture's rows come from the converter's columns, so turned files convert every row.
    void SetWantedRows(std::vector<uint8_t> rows);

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

    enum class TLanding { Found, Ended, Late, Nothing };

    // Decodes from the current position up to the first frame at or after `target` and keeps it
    // for NextFrame. With `checkLanding`, a first frame after the target (a container seek that
    // went too far) gives Late, and no frame at all gives Nothing.
    TLanding DecodeUpTo(int64_t target, bool checkLanding);
    int64_t PtsOf(const AVFrame& frame);
    // The size every frame is converted to: the one most of the first frames share, the first
    // frame's on a tie, so that one broken picture at the start cannot size the whole file.
    // Keeps the frames it decodes after the first in FOpening.
    TFrameSize DecideFrameSize();
    void ReadFileInfo(const AVFrame& first, TFrameSize size);

    std::string FPath;
    std::unique_ptr<TVideoInput> FInput;
    std::unique_ptr<TFrameConverter> FConverter;
    TOrientation FOrientation;
    std::vector<uint32_t> FUnturned; // the converted picture before it is turned; empty when upright
    TFramePtr FFrame;
    std::deque<TFramePtr> FOpening; // decoded at the open after FFrame; handed out before decoding on
    bool FHasPending = false;       // FFrame holds the next frame to hand out
    bool FEnded = false;
    AVRational FTimeBase{1, 1000};
    int64_t FOriginPts = 0;     // the first frame's time
    int64_t FFrameDuration = 1; // stream time base units, at least 1
    int64_t FLastPts = AV_NOPTS_VALUE;
    int64_t FTimestamp = 0;
    TDecoderFileInfo FInfo{};
};
