#pragma once
// TConvertThread: carries out one run plan on a worker thread. It reads the plan's frames from the
// decoder, has its three thumbnail workers make and encode each one, writes them in frame order under
// the plan's names, and reports every file and the end of the run through its events. Ownership: owns
// its workers, its plan and its output folder, open from the first file on; borrows the decoder, which
// nobody else touches while the job runs. Threading: created, filled, resumed and destroyed on the GUI
// thread; only the job's own thread drives the decoder and the workers. The events run on the GUI
// thread in order: OnSaved and OnRate carry their progress and are queued while the job goes on; the
// last event runs while the job waits, so Progress and ErrorMessage are read there.

#include "convert/ConvertProgress.h"
#include "convert/RunPlan.h"
#include "convert/ThumbnailFolder.h"
#include "convert/ThumbnailWorker.h"
#include "platform/NotifyingThread.h"
#include "platform/RateWindow.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDecoder;
struct TDecoderFrame;

class TConvertThread : public TNotifyingThread {
public:
    // Sizes the frame buffers to the open video; a video must be open, the one the plan was made for.
    TConvertThread(TDecoder& decoder, TRunPlan plan);
    ~TConvertThread() override;

    const TRunPlan& Plan() const { return FPlan; }
    // How many OnSaved and OnRate events may wait for the GUI thread before the job waits for them:
    // enough to ride out a busy window, few enough that progress and a stop stay close to the files.
    // 1 makes every file wait for its event.
    static constexpr int32_t DefaultEventLead = 16;
    int32_t EventLead = DefaultEventLead;

    // Set by the creator before Resume; each may be empty. A job raises OnSaved (and OnRate) per file,
    // then either OnEnded and OnDone, or OnStopped alone, or OnError alone.
    using TProgressEvent = std::function<void(const TConvertProgress&)>;
    // One more thumbnail is written and on disk.
    TProgressEvent OnSaved;
    // Right after an OnSaved that closed a measuring window: Rate has changed.
    TProgressEvent OnRate;
    // The job's frames are handled: its count is reached or the video ended.
    TProgressEvent OnEnded;
    // The last event after a normal end.
    TProgressEvent OnDone;
    // An error ended the job; the text is in ErrorMessage().
    TProgressEvent OnError;
    // Terminate ended the job between two files, before its count or the video's end: every file
    // counted in Written is complete on disk. The last event of such a job.
    TProgressEvent OnStopped;

    // Final once the last event has come; while the job runs, the events' own copies are the ones to read.
    const TConvertProgress& Progress() const { return FProgress; }
    // Why the job failed, naming the file or folder and the cause; empty unless OnError came.
    const std::string& ErrorMessage() const { return FErrorMessage; }

protected:
    void Execute() override;

private:
    void RunJob();
    void RunWholeVideo();
    void RunStartToEnd();
    void RunPositions();
    // When the frame in the slot is dull, puts the nearest one that is not, within windowUs of
    // askedUs, in its place; returns the time of the frame the slot then holds.
    int64_t AvoidDull(std::size_t slot, int64_t askedUs, int64_t timeUs, int64_t windowUs);
    // Tested before each frame is read: true, and the job ends as stopped, once Terminate was called.
    bool StopRequested();
    // The frame buffer the next frame goes into, once its worker no longer reads it.
    std::size_t FreeSlot();
    // A frame the decoder could not convert shows the picture before it.
    void ShowBeforeIfUnconverted(std::size_t slot, bool converted);
    // The decoder's next frame saved; false at the end of the stream.
    bool TakeNext();
    void SaveDecoded(std::size_t slot, int64_t positionMs);
    // positionMs: where the frame lies in the video, for time names; askedMs: where it was asked for.
    void SaveFrame(const TDecoderFrame& frame, int64_t positionMs, int64_t askedMs);
    // Writes and reports the oldest thumbnail a worker has made.
    void WriteNext();
    void WritePending();
    // Waits for the workers and forgets what they made: the job writes nothing more.
    void DropPending();

    TDecoder& FDecoder;
    const TRunPlan FPlan;
    // Made and opened with the first file and held to the end: every file is written relative to it.
    TThumbnailFolder FFolder;
    // Frame n goes to worker n % kWorkers, so waiting for the workers in turn keeps the files in
    // order. Each worker has a frame buffer of its own, which the decoder converts into only once
    // that worker is done reading the frame before.
    static constexpr std::size_t kWorkers = 3;
    std::array<TThumbnailWorker, kWorkers> FWorkers;
    std::array<std::vector<uint32_t>, kWorkers> FFrames;
    TConvertProgress FProgress;
    TRateWindow FRate;
    std::string FErrorMessage;
    int64_t FIndex = 0;   // the frame taken next
    int64_t FWritten = 0; // the file written next; FIndex - FWritten thumbnails are in the workers
    // Of the file of the frame each worker holds, and where that frame lies.
    std::array<std::string, kWorkers> FPaths;
    std::array<int64_t, kWorkers> FPositionsMs{};
    std::array<int64_t, kWorkers> FAskedMs{};
    std::vector<uint8_t> FRowsRead; // the frame rows the thumbnails are made from; empty: all
    int64_t FLastPositionMs = -1;   // of the frame taken last
    bool FStopped = false;
};
