#pragma once
// Hands out the frames of one open video while decoding the next one ahead on a worker thread of
// its own, so that decoding overlaps with converting the current frame (done on the caller's thread
// in Next) and with whatever the caller then does with it.
//
// Two decoded frames and two picture buffers serve the whole file: the worker decodes into one frame
// while the caller converts the other, and a picture handed out stays valid until the next call.
// The worker starts only once the caller reads frames in a row (see kReadAheadFrom), so opening for
// a preview or seeking for a single thumbnail never decodes a frame nobody asked for. Decoding
// belongs to whichever thread holds the current job; a mutex and a condition variable hand it over.
// One calling thread; the worker is joined before anything it uses dies.

#include "DecoderContract.h"
#include "VideoFile.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TFrameReader {
public:
    // Opens the file; throws Exception when it cannot be decoded. No thread is started yet.
    explicit TFrameReader(const std::string& path);
    ~TFrameReader();

    TFrameReader(const TFrameReader&) = delete;
    TFrameReader& operator=(const TFrameReader&) = delete;

    const TDecoderFileInfo& FileInfo() const { return FInfo; }

    struct TFrame {
        uint32_t* Pixels = nullptr; // null at the end of the stream
        int64_t Timestamp = 0;      // whole seconds from the first frame
    };

    // The next frame in display order, valid until the next call of Next or Seek. The end of the
    // stream (including any failure) stays the end until a Seek.
    TFrame Next();

    // Makes the next frame the first one at or after `second`; negative means 0.
    void Seek(int32_t second);

    // Rows the caller reads of the frames from the next Seek on: one entry per row of the frame
    // height (nonzero: read), or none for every row. The other rows may hold anything; frames
    // before that Seek keep the earlier choice. false for a list of the wrong length.
    bool SetWantedRows(std::vector<uint8_t> rows);

private:
    enum class TJob { Idle, Requested, Running, Done };

    struct TResult {
        int64_t Timestamp = 0;
        bool Ended = true;
    };

    // Decodes the frame after the one handed out last into FDecoded[slot]; never throws.
    TResult Produce(int slot);
    // Only after a handed-out frame: the worker then decodes the one after it into FAheadSlot.
    void StartReadAhead();
    // Waits for a running job (a requested one that has not started is simply dropped) and
    // returns the file to the calling thread.
    void Reclaim(TResult* result);
    void Work();

    std::unique_ptr<TVideoFile> FFile;
    TDecoderFileInfo FInfo{};
    TFramePtr FDecoded[2];
    int FAheadSlot = 0; // the decoded frame the next frame goes into
    std::vector<uint32_t> FBuffers[2];
    int FShown = 1;                   // the buffer handed out last; the other one is free
    int FReadsInARow = 0;             // frames handed out since the open or the last seek
    bool FAheadStarted = false;       // the caller's view: a job was requested and not yet reclaimed
    std::vector<uint8_t> FWantedRows; // handed to the file at the next Seek

    std::mutex FMutex;
    std::condition_variable FWake; // the worker waits here for a job or the stop
    std::condition_variable FDone; // the caller waits here for the job's result
    TJob FJob = TJob::Idle;
    TResult FResult;
    bool FStop = false;
    // Last, so that the file and buffers it uses are still alive should a constructor step fail.
    std::thread FWorker;
};
