#pragma once
// quorvane-thumbs: thumbnail jobs from the command line, with the same decoder and conversion
// thread as the window. TThumbsCommand parses the arguments and runs them: one named video in this
// process; a library (folders, lists, several videos, a time limit) through a batch whose workers
// are this program again, one process per video (--worker). One instance per run, used on the main
// thread only. There is no event loop: without one, a job's notifications run on the conversion
// thread itself. Progress goes to the error stream, in place, and only when that is a terminal; the
// results to the output stream, as text or one JSON line per video. SIGINT and SIGTERM only set a
// flag, which turns into a stop between two files; a stop ends the whole call.

#include "app/thumbs/ThumbnailerCommand.h"
#include "batch/BatchChoices.h"
#include "batch/LibraryScan.h"
#include "batch/VideoReport.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct TThumbsOptions {
    // The mode, its pieces or range, the size (unset: the video's), the output choices, the sheet.
    TBatchChoices Choices;
    std::string OutFolder;           // empty: the current folder
    std::vector<std::string> Videos; // files and folders, in the order given
    std::string FilesFrom;           // a list of files and folders; "-": standard input
    bool NullSeparated = false;      // the list's names end in NUL, not in a line end
    bool Recursive = false;          // folders are walked to any depth
    int32_t Jobs = 0;                // videos at once; 0: as many as the machine has cores
    double TimeoutSeconds = 0;       // per video; 0: none
    bool SkipDone = false;           // skip videos whose folder records the same finished run
    bool Json = false;               // one JSON object per video on the output stream
    int32_t Shard = 1;               // take only the videos of shard Shard of ShardCount
    int32_t ShardCount = 1;
    bool Help = false;
    bool Version = false;
    bool Quiet = false;     // no progress and no count line; the folder line stays
    bool NewFolder = false; // a folder holding earlier thumbnails gives way to "<video> (n)"
    // A batch's worker: one video into the folder --into names, its facts told on the output stream.
    bool Worker = false;
    std::string WorkerKey;
    std::string IntoBase;
    std::string IntoName;
    bool Probe = false; // a file that holds no video is no failure, only said
    // --thumbnailer: a file manager's thumbnail of one video, and nothing else.
    std::optional<TThumbnailerRequest> Thumbnailer;
};

class TThumbsCommand {
public:
    static constexpr int ExitDone = 0;
    static constexpr int ExitFailed = 1;
    static constexpr int ExitUsage = 2;

    // progressInPlace: err is a terminal, where the progress line is redrawn in place.
    TThumbsCommand(std::ostream& out, std::ostream& err, bool progressInPlace);

    // SIGINT and SIGTERM from now on stop the job after the file being written; Run then exits with
    // 128 + the signal. A second such signal ends the program at once.
    static void InstallStopHandlers();

    // Parses args (without the program name); on a usage error returns nullopt after saying why.
    std::optional<TThumbsOptions> Parse(const std::vector<std::string>& args);
    // Runs what the options ask and returns the exit code: for one video its own; for a batch 0 when
    // every video was done or skipped, 1 when any failed (the others still done), 128 + the signal
    // after a stop.
    int Run(const TThumbsOptions& options);

    static const char* Usage();
    // "quorvane-thumbs <version>", the version the whole program carries.
    static std::string VersionLine();

    // "Processing: 1234/15000 · 412/s · 0:33 left", without the rate and time before the rate is known.
    static std::string ProgressLine(int64_t written, int64_t total, double rate);

private:
    // One video in this process, into video's folder. Fills report; returns the exit code.
    int RunOne(const TThumbsOptions& options, const TLibraryVideo& video, TVideoReport& report);
    int RunSingle(const TThumbsOptions& options);
    int RunBatch(const TThumbsOptions& options);
    int RunWorker(const TThumbsOptions& options);
    // The videos the inputs name, after the shard; nullopt after saying why not, with the exit code.
    std::optional<std::vector<TLibraryVideo>> Library(const TThumbsOptions& options, int& exitCode);
    // The result of one video, as text or JSON; prefix starts its text line.
    void PrintResult(const TThumbsOptions& options, const TVideoReport& report, const std::string& prefix);
    void ShowProgress(const std::string& line);
    void ClearProgress();

    std::ostream& FOut;
    std::ostream& FErr;
    bool FInPlace;
    bool FProgressShown = false;
};
