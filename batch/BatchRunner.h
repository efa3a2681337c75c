#pragma once
// TBatchRunner: the videos of a batch, each made by a worker process of its own (quorvane-thumbs
// --worker), up to a number at once. A video that crashes its decoder or runs past its time limit
// fails alone, named with its reason, and none of its files is claimed done; the batch goes on.
// Videos whose folders hold a record of the same finished run may be skipped. One instance per
// batch; Run blocks the thread that calls it, and every event runs on that thread, in order per
// video.

#include "batch/BatchChoices.h"
#include "batch/LibraryScan.h"
#include "batch/VideoReport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TBatchSettings {
    std::string Worker; // the quorvane-thumbs program the workers run
    TBatchChoices Choices;
    int32_t Jobs = 1;          // videos at once
    double TimeoutSeconds = 0; // per video; 0: none
    bool SkipDone = false;     // skip a video whose folder records the same finished run
    // Asked between events; once true, no video starts and the running ones stop after their file.
    std::function<bool()> StopRequested;
};

class TBatchRunner {
public:
    explicit TBatchRunner(TBatchSettings settings);

    // A video's worker began.
    std::function<void(std::size_t index)> OnStarted;
    // A video's thumbnails so far, out of those it expects.
    std::function<void(std::size_t index, int64_t written, int64_t total)> OnProgress;
    // A video ended: done, failed, skipped or stopped.
    std::function<void(std::size_t index, const TVideoReport& report)> OnFinished;
    // A file found by probing held no video: it ends with this event instead.
    std::function<void(std::size_t index)> OnPassedOver;

    // Runs the videos in order until all ended or a stop; returns false after a stop.
    bool Run(const std::vector<TLibraryVideo>& videos);

    // Seconds until the batch ends, from the pace of the videos made so far (skipped ones took no
    // time); nullopt before a second has passed, before a video was made, and once all ended.
    static std::optional<int64_t> SecondsLeft(double elapsedSeconds, int64_t ended, int64_t skipped,
                                              int64_t total);
    // The videos to run at once on this machine when none is set.
    static int32_t AutoJobs();
    // The report of a video whose folder records a finished run of this very file with these
    // choices (status skipped), or nullopt when it must be made.
    static std::optional<TVideoReport> DoneEarlier(const TLibraryVideo& video, const TBatchChoices& choices);
    // The arguments a worker gets for one video.
    static std::vector<std::string> WorkerArguments(const TBatchSettings& settings,
                                                    const TLibraryVideo& video);

private:
    struct TWorker;
    // What the batch knows of a video before its worker: its path, file stamp and folder.
    static TVideoReport FirstReport(const TLibraryVideo& video);
    void Start(const TLibraryVideo& video, std::size_t index, std::vector<TWorker>& running);
    void ReadFrom(TWorker& worker);
    void Finish(TWorker& worker, bool stopping);

    TBatchSettings FSettings;
};
