#pragma once
// TConvertThread: one thumbnail job on a worker thread. It reads frames from the play manager's
// decoder in one of three modes, has its two thumbnail workers make and encode each one, writes
// them in frame order as numbered pictures (JPEG, PNG or WebP) into the folder named after the video, and
// reports every file and the end of the job through its events. Ownership: owns its workers and its copy of
// the job; borrows the decoder, which nobody else touches while the job runs. Threading: created, filled,
// resumed and destroyed on the GUI thread; only the job's own thread drives the decoder and the workers. The
// events run on the GUI thread in order: OnSaved and OnRate carry their progress and are queued while the job
// goes on; the last event runs while the job waits, so Progress and ErrorMessage are read there.

#include "convert/OutputChoices.h"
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

struct TConvertRec {
    int32_t Width = 0;
    int32_t Height = 0;
    bool WholeVideo = false; // wins over StartToEnd
    bool StartToEnd = false;
    int32_t Pieces = 0; // used when neither flag is set
    std::string VideoName;
    std::string SaveFolder; // empty: ApplicationFolder
    std::string FolderName; // the folder inside SaveFolder; empty: VideoName
    int64_t StartSecond = 0;
    int64_t EndSecond = 0;
    TOutputFormat Format = TOutputFormat::Jpeg;
    int32_t Quality = DefaultQuality; // 1 to 100: JPEG's and WebP's (lossless at 100)
    TNameStyle Names = TNameStyle::Plain;
};

struct TConvertProgress {
    int64_t Total = 0;   // thumbnails the job expects; reported, not a bound
    int64_t Current = 0; // index of the thumbnail written last
    // Thumbnails written so far: Current + 1 once there is one, and 0 before, where Current + 1
    // would claim a file that does not exist.
    int64_t Written = 0;
    // Thumbnails per second over the last measuring window of at least a second; 0 before one closed.
    double Rate = 0;
};

class TConvertThread : public TNotifyingThread {
public:
    // Sizes the frame buffers to the open video; a video must be open.
    explicit TConvertThread(TDecoder& decoder);
    ~TConvertThread() override;

    // Set by the creator before Resume, read only by the worker afterwards.
    TConvertRec Job;
    int32_t Duration = 0; // the video's length in whole seconds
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

    // The folder that holds the job's folder: SaveFolder or ApplicationFolder, with a trailing "/".
    static std::string BaseFolder(const TConvertRec& job);
    // The folder the job writes into: the base folder plus the folder name, with a trailing "/".
    static std::string OutputFolder(const TConvertRec& job);
    // The file of thumbnail index under OutputFolder(job), the extension that of the job's format:
    // plain "<name>_<index>.<ext>"; padded, the index with as many digits as total - 1 needs (total:
    // the run's expected count, fixed before its first file); time "<name>_HH-MM-SS.mmm.<ext>" from
    // the frame's position, with "_<index>" added when the file before had the same millisecond.
    static std::string OutputPath(const TConvertRec& job, int64_t index, int64_t total = 0,
                                  int64_t positionMs = 0, bool repeatedMs = false);
    // "HH-MM-SS.mmm", hours in two digits or more; negative positions count as 0.
    static std::string TimeName(int64_t positionMs);
    // Frames in that many seconds at that rate, rounded halves to even.
    static int64_t TotalFrames(int64_t seconds, double frameRate);
    // How many of that many evenly spaced pieces lie inside a video of that many whole seconds.
    static int32_t PiecesInside(int32_t duration, int32_t pieces);
    // The whole second piece k of that many is taken from, in a video of that many whole seconds.
    static int32_t PieceSecond(int32_t duration, int32_t pieces, int32_t k);
    // What a finished job's result must add to "Done: n/total": that the video ended before the
    // expected total, or that fewer pieces than asked fit; empty when neither.
    static std::string ResultNote(const TConvertRec& job, const TConvertProgress& progress);
    // Empty when the job can run; else why it is refused.
    static std::string CheckJob(const TConvertRec& job);

protected:
    void Execute() override;

private:
    void RunJob();
    void RunWholeVideo(double frameRate);
    void RunStartToEnd(double frameRate);
    void RunPieces();
    // Tested before each frame is read: true, and the job ends as stopped, once Terminate was called.
    bool StopRequested();
    // False at the end of the stream.
    // positionMs: where the frame lies in the video, for time names.
    bool TakeNext(int64_t positionMs);
    void SaveFrame(const TDecoderFrame& frame, int64_t positionMs);
    // Writes and reports the oldest thumbnail a worker has made.
    void WriteNext();
    void WritePending();
    // Waits for the workers and forgets what they made: the job writes nothing more.
    void DropPending();

    TDecoder& FDecoder;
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
    std::array<std::string, kWorkers> FPaths; // of the file of the frame each worker holds
    int64_t FLastPositionMs = -1;             // of the frame taken last
    bool FStopped = false;
};
