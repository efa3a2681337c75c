#pragma once
// One opened media file: its demuxer and a decoder for its video stream, yielding decoded frames
// in display order. Owns every FFmpeg object it creates; single-threaded use (FFmpeg's own decoding
// threads stay inside the codec context).

#include "FfmpegPtr.h"
#include "platform/Exception.h"

#include <cstdint>
#include <string>

// A file whose pictures are larger than the library takes (see PictureLimits.h).
class EPictureTooLarge : public Exception {
public:
    using Exception::Exception;
};

class TVideoInput {
public:
    // Throws Exception when the file cannot be read or holds no video stream that can be decoded,
    // EPictureTooLarge when the stream declares pictures beyond the limits. `threads` as SetThreads
    // takes them, for the decoder opened here. `quick`: an MP4 or Matroska file whose header says
    // all the open needs is not probed for its stream information until decoding goes beyond quick
    // landings (SetQuickLanding), which the caller asks for before decoding.
    explicit TVideoInput(const std::string& path, int threads = 0, bool quick = false);

    TVideoInput(const TVideoInput&) = delete;
    TVideoInput& operator=(const TVideoInput&) = delete;

    AVFormatContext* Format() const { return FFormat.get(); }
    AVStream* Stream() const { return FStream; }

    // The next decoded frame into `frame`; false once the stream has ended or broken off.
    bool Decode(AVFrame* frame);

    // Moves the demuxer to the keyframe at or before `pts` (stream time base) and empties the
    // decoder. false when the container refused; the position is then unknown.
    bool SeekBefore(int64_t pts);

    // The decode time of the first packet read after the last SeekBefore, where the container
    // placed us; AV_NOPTS_VALUE when unknown.
    int64_t LandedAt() const { return FLandedAt; }
    // That packet was a keyframe: containers with an index land on one, those seeking by timestamp
    // alone (MPEG-PS, some MPEG-TS) on any packet near the time.
    bool LandedOnKeyframe() const { return FLandedOnKeyframe; }

    // Whether a keyframe probably lies after `from` and at or before `to` (stream time base): the
    // container's index holds one there, or the spacing of the keyframes read so far puts the next
    // one there. true when the index cannot tell.
    bool KeyframeLikelyIn(int64_t from, int64_t to) const;

    // The decoder's threads from the next SeekBefore on: 0 lets the frame size choose (one below
    // 720p, the codec's own from there), more that many. Large pictures take fewer (see
    // kThreadedPicturePixels). Decoded frames are the same either way.
    void SetThreads(int threads) { FWantedThreads = threads < 0 ? 0 : threads; }

    // Packets shown before `pts` may skip decoding where no other frame refers to them;
    // AV_NOPTS_VALUE decodes everything. A program stream, whose frames may come without times,
    // decodes everything all the same: those frames' times are counted.
    void SetSkipBefore(int64_t pts) { FSkipBefore = pts; }

    // For a caller after one picture at the open or at a seek: until the first frame after it is
    // decoded, a keyframe's packet is the last the decoder gets before it is told that none follow,
    // so it hands out that frame at once instead of first decoding the ones that display order waits
    // for. Decoding on past what it held starts it again from that keyframe, skipping what was handed
    // out: the frames are the same, only dearer. Only in containers whose packets are whole pictures
    // (MP4, Matroska); elsewhere it changes nothing.
    void SetQuickLanding(bool on) { FQuickLanding = on; }

    // Whether the open skipped probing the stream information (see the constructor).
    bool ProbeSkipped() const { return FProbeSkipped; }

    // Right after the open: reads the stream's first packet without decoding it and keeps it for the
    // next Decode. Its time when it is a keyframe that is shown, the time of the first frame;
    // AV_NOPTS_VALUE otherwise.
    int64_t PeekOpeningKeyframe();

private:
    // Opens the file, probed for its stream information unless `quick` finds the header enough;
    // throws as the constructor, leaving the input as it was.
    void Open(bool quick);
    static bool HeaderSuffices(const AVFormatContext& format);
    // The file again, probed; throws as the constructor.
    void OpenProbed();
    // A decoder for the stream with that many threads (see SetThreads); throws as the constructor.
    TCodecContextPtr OpenCodec(const AVCodec& codec, int threads, const std::string& path) const;
    // The codec's thread_count for threads as SetThreads takes them.
    int ThreadCount(int threads) const;
    bool IndexEndsBefore(int64_t pts) const;
    // Reads (without decoding) up to the first packet of the stream at or after `pts`.
    void ReadUpTo(int64_t pts);
    // After a quick landing's frames: the decoder again from that keyframe, to skip them; false
    // when the container refused.
    bool ResumeAfterLanding();

    std::string FPath;
    TFormatPtr FFormat;
    TCodecContextPtr FCodec;
    TPacketPtr FPacket;
    TPacketPtr FHeld; // read by PeekOpeningKeyframe, not yet given to the decoder; null when none
    AVStream* FStream = nullptr;
    int64_t FSkipBefore = AV_NOPTS_VALUE;
    int FThreads = 0;         // of the open decoder, as SetThreads takes them
    int FWantedThreads = 0;   // from the next SeekBefore
    bool FInputEnded = false; // the decoder has been told that no more packets follow
    bool FEnded = false;
    bool FSeeking = false;
    bool FCountsFrames = false; // the demuxer leaves frames without times as the file has them
    int64_t FLandedAt = AV_NOPTS_VALUE;
    bool FLandedOnKeyframe = false;
    bool FQuickLanding = false;
    bool FProbeSkipped = false;            // opened on the header alone
    bool FWholePackets = false;            // the container's packets are whole pictures
    bool FQuickLandingDue = true;          // no frame decoded nor landing made since the open or SeekBefore
    int64_t FQuickKeyPts = AV_NOPTS_VALUE; // of the keyframe a quick landing stopped at
    int64_t FLastTaken = AV_NOPTS_VALUE;   // the time of the frame handed out last
    int FTakenSinceLanding = 0;            // frames handed out since the open or the last SeekBefore
    // Frames still to skip after ResumeAfterLanding: those up to this time, or without times that many.
    int64_t FSkipUpTo = AV_NOPTS_VALUE;
    int FSkipCount = 0;
};
