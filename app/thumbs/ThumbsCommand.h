#pragma once
// quorvane-thumbs: thumbnail jobs from the command line, one per video named, with the same decoder
// and conversion thread as the window. TThumbsCommand parses the arguments and runs the jobs one
// after the other; one instance per run, used on the main thread only. There is no event loop: without one,
// the job's notifications run on the conversion thread itself, which spares every file a round trip between
// two threads. Progress goes to the error stream, in place, and only when that is a terminal; the result to
// the output stream. SIGINT and SIGTERM only set a flag, which Run turns into a stop between two files; a
// stop ends the whole call.

#include "convert/RunPlan.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct TThumbsOptions {
    // The mode, its pieces or range, the size (unset: the video's) and the output choices; the
    // video and the folder are each run's own.
    TRunRequest Run;
    int32_t SheetColumns = 0; // 0: no contact sheet
    int32_t SheetRows = 0;
    std::string OutFolder;           // empty: the current folder
    std::vector<std::string> Videos; // in the order given
    bool Help = false;
    bool Version = false;
    bool Quiet = false;     // no progress and no count line; the folder line stays
    bool Clean = false;     // removes the video's earlier thumbnails from its folder first
    bool NewFolder = false; // a folder holding earlier thumbnails gives way to "<video> (n)"
};

struct TSheetPiece;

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
    // Runs a job per video, each into its own folder, and returns the exit code: a single video's
    // own; for several, 1 when any failed (named on the last line), the others still done.
    int Run(const TThumbsOptions& options);

    static const char* Usage();
    // "quorvane-thumbs <version>", the version the whole program carries.
    static std::string VersionLine();
    // True when the arguments ask for a contact sheet, whose text needs a QGuiApplication.
    static bool WantsSheet(const TThumbsOptions& options) { return options.SheetColumns > 0; }

    // "Processing: 1234/15000 · 412/s · 0:33 left", without the rate and time before the rate is known.
    static std::string ProgressLine(int64_t written, int64_t total, double rate);

private:
    // One video's job. The result line starts with resultPrefix; folders already written in this
    // call are not written into again.
    int RunOne(const TThumbsOptions& options, const std::string& video, const std::string& resultPrefix,
               std::set<std::string>& usedFolders);
    void ClearProgress();
    // The sheet of a finished pieces run, from the files it wrote; prints its path, or why not.
    int WriteSheet(const TThumbsOptions& options, const TRunPlan& plan,
                   const std::vector<TSheetPiece>& pieces);

    std::ostream& FOut;
    std::ostream& FErr;
    bool FInPlace;
    bool FProgressShown = false;
};
