#pragma once
// Hands out the frames of one open video while a worker thread of its own decodes the next ones
// ahead, so that decoding overlaps with converting the current frame (done on the caller's thread
// in Next, straight into the caller's buffer) and with whatever the caller then does with it.
//
// A few decoded frames (kDecodedSlots, two for large pictures) sit between the worker and the
// caller, which evens out frames that take longer on either side. The worker starts only once the
// caller reads frames in a row (see kReadAheadFrom), so opening for a preview or seeking for a single
// thumbnail never decodes a frame nobody asked for. Decoding belongs to the worker while it reads
// ahead and to the caller otherwise; a mutex and two condition variables hand it over. Owns no
// picture of the caller's; one calling thread; the worker is joined before anything it uses dies.

#include "DecoderContract.h"
#include "VideoFile.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TFrameReader {
public:
    // Opens the file; throws Exception when it cannot be decoded. No thread is started yet.
    // `deinterlace`: kDeinterlace... (DecoderApi.h); `threads`: the decoder's threads from the open
    // on (as SetDecodeThreads takes them); `quick`: see TVideoFile.
    explicit TFrameReader(const std::string& path, int32_t deinterlace = 0, int32_t threads = 0,
                          bool quick = false);
    ~TFrameReader();

    TFrameReader(const TFrameReader&) = delete;
    TFrameReader& operator=(const TFrameReader&) = delete;

    const TDecoderFileInfo& FileInfo() const { return FInfo; }
    int64_t DurationUs() const { return FDurationUs; }
    int32_t Picture() const { return FPicture; }
    const std::string& VideoCodec() const { return FFile->VideoCodec(); }
    const std::string& AudioCodec() const { return FFile->AudioCodec(); }

    struct TFrame {
        bool Ended = true;      // the end of the stream: nothing was written
        bool Converted = false; // false for a frame the scaler cannot take: the pixels show nothing
        int64_t Timestamp = 0;  // whole seconds from the first frame
        int64_t TimeUs = 0;     // microseconds from the first frame
    };

    // Converts the next frame in display order into `pixels` (FrameWidth x FrameHeight words, or the
    // picture size in force: see SetPictureSize), which are written during this call only. The end of
    // the stream (including any failure) stays the end until a Seek.
    TFrame Next(uint32_t* pixels);

    // Makes the next frame the first one at or after `microseconds` from the first frame (negative
    // means 0), or with `keyframe` the keyframe at or before it (see kSeekKeyframe).
    void Seek(int64_t microseconds, bool keyframe = false);

    // Rows the caller reads of the frames from the next Seek on: one entry per row of the frame
    // height (nonzero: read), or none for every row. The other rows may hold anything; frames
    // before that Seek keep the earlier choice. false for a list of the wrong length.
    bool SetWantedRows(std::vector<uint8_t> rows);
    // The decoder's threads from the next Seek on: 0 lets the frame size choose, more that many,
    // within the budget of large pictures (TVideoInput::SetThreads). The frames are the same either
    // way. false for a negative count.
    bool SetDecodeThreads(int32_t threads);
    // The size of the frames from the next Seek on, the turned picture's: each is scaled to it as it
    // is converted, and wanted rows no longer count. 0 x 0 (the first value) is FrameWidth x
    // FrameHeight. false for a size beyond the picture limits or one side 0.
    bool SetPictureSize(int32_t width, int32_t height);

private:
    // One frame being converted and two decoded ahead. Four cost the FLV1 job 9 % more CPU: frames
    // that wait longer are read back from memory rather than from the cache. Pictures beyond
    // kLargePicturePixels keep one ahead: each slot holds a picture of the codec's until converted.
    static constexpr int kDecodedSlots = 3;
    static constexpr int kLargeDecodedSlots = 2;

    struct TDecoded {
        int Slot = 0; // the frame in FDecoded
        int64_t Timestamp = 0;
        int64_t TimeUs = 0;
        bool Ended = true;
    };

    // Decodes the frame after the last one decoded into FDecoded[slot]; never throws.
    TDecoded Produce(int slot);
    // Lets the worker decode ahead, starting it when it is not running yet.
    void StartReadAhead();
    // Stops the worker reading ahead, waits for the frame it is decoding and drops what it decoded:
    // the file is the calling thread's again.
    void StopReadAhead();
    void Work();

    std::unique_ptr<TVideoFile> FFile;
    TDecoderFileInfo FInfo{};
    int64_t FDurationUs = 0;
    int32_t FPicture = 0;
    TFramePtr FDecoded[kDecodedSlots];
    int FReadsInARow = 0;             // frames handed out since the open or the last seek
    std::vector<uint8_t> FWantedRows; // handed to the file at the next Seek
    int32_t FDecodeThreads = 0;       // the same
    int32_t FPictureWidth = 0;        // the same
    int32_t FPictureHeight = 0;

    std::mutex FMutex;
    std::condition_variable FWake;  // the worker waits here for a free slot, or the stop
    std::condition_variable FReady; // the caller waits here for a decoded frame or the worker's pause
    bool FAhead = false;            // the worker may decode ahead
    bool FDecoding = false;         // the worker is decoding a frame
    bool FEndQueued = false;        // the worker reached the end: it decodes no further
    std::vector<int> FFreeSlots;    // slots neither decoded into nor being converted
    std::deque<TDecoded> FQueue;    // decoded ahead, in order; an end closes it
    bool FStop = false;
    // Last, so that the file and frames it uses are still alive should a constructor step fail.
    std::thread FWorker;
};
