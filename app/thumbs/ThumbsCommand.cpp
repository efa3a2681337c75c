#include "app/thumbs/ThumbsCommand.h"

#include "convert/ContactSheet.h"
#include "convert/ConvertThread.h"
#include "convert/OutputChoices.h"
#include "convert/ThumbnailFolder.h"
#include "convert/TimeText.h"
#include "source/DecoderLoader.h"
#include "source/FileKind.h"

#include <QGuiApplication>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>
#include <unistd.h>

namespace {

template <typename NumberType> std::optional<NumberType> ParseNumber(const std::string& text) {
    NumberType value{};
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || last != end || text.empty())
        return std::nullopt;
    return value;
}

// The signal that asked for a stop, or 0; set by the handler only.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void KeepStopSignal(int signal) {
    StopSignal = signal;
}

// While it lives, Qt's note that XDG_RUNTIME_DIR is unset is dropped: Qt falls back to a folder of
// its own, the sheet needs none, and a script should not see a warning for a sheet that was made (as
// under cron or a bare ssh session). Every other message goes on to the handler in place before.
class TQuietPlatformNotes {
public:
    TQuietPlatformNotes() { FPrevious = qInstallMessageHandler(&Filter); }
    ~TQuietPlatformNotes() { qInstallMessageHandler(FPrevious); }
    TQuietPlatformNotes(const TQuietPlatformNotes&) = delete;
    TQuietPlatformNotes& operator=(const TQuietPlatformNotes&) = delete;

private:
    static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg &&
            message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
            return;
        if (FPrevious != nullptr)
            FPrevious(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
    static inline QtMessageHandler FPrevious = nullptr;
};

// Why the path cannot be read as a video, or empty. Only a regular file is opened: a FIFO would block
// the open until something writes to it, and a device or a folder is no video.
std::string VideoFileProblem(const std::string& path) {
    if (const std::string kind = IrregularFileKind(path); !kind.empty())
        return "Not a video file: " + path + " is " + kind;
    if (access(path.c_str(), R_OK) == 0)
        return {};
    return errno == ENOENT ? "No such video file: " + path
                           : "Cannot read the video file " + path + ": " + std::strerror(errno);
}

// A path as one line of output: control characters (a newline in a file name) are written as
// escapes, so that a script reading line by line gets one line per path.
std::string PrintablePath(const std::string& path) {
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            text += "\\\\";
        else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        } else
            text += c;
    }
    return text;
}

} // namespace

TThumbsCommand::TThumbsCommand(std::ostream& out, std::ostream& err, bool progressInPlace)
    : FOut(out), FErr(err), FInPlace(progressInPlace) {}

const char* TThumbsCommand::Usage() {
    return "Usage: quorvane-thumbs [--whole | --pieces N | --range START END] [--size WxH | --size W]\n"
           "                       [--format jpg|png|webp] [--quality Q] [--names plain|padded|time]\n"
           "                       [--sheet COLSxROWS] [--out FOLDER] [--clean | --new-folder] [--quiet] "
           "[--] VIDEO...\n"
           "       quorvane-thumbs --help | --version\n"
           "Writes thumbnails of each video (MP4, MOV, MKV, WebM, AVI, MPEG-TS, MPEG-PS, WMV, 3GP, "
           "OGV,\n"
           "FLV, F4V) into FOLDER/<video name>/; a video whose folder this call already wrote into gets\n"
           "\"<video name> (2)\".\n"
           "  --whole            every frame of the video\n"
           "  --pieces N         N frames at evenly spaced whole seconds (the default, with N = 12)\n"
           "  --range START END  every frame from second START to the end of second END\n"
           "  --size WxH         thumbnail size (default: the video's display size)\n"
           "  --size W           thumbnail width; the height follows the video's aspect\n"
           "  --format FORMAT    jpg (the default), png (lossless) or webp\n"
           "  --quality Q        1 to 100 for jpg and webp (default 100; webp at 100 is lossless)\n"
           "  --names STYLE      plain: <video>_7.jpg (the default); padded: <video>_007.jpg, as many\n"
           "                     digits as the run's largest number; time: <video>_00-01-23.480.jpg,\n"
           "                     the frame's position in the video\n"
           "  --sheet COLSxROWS  also one picture of the pieces in a grid, with their times, saved as\n"
           "                     <video>_sheet.<ext> beside the video's folder; pieces = COLS x ROWS\n"
           "                     unless --pieces is given\n"
           "  --out FOLDER       where the folder named after the video goes (default: the current "
           "folder)\n"
           "  --clean            remove this video's earlier thumbnails of this format from its folder "
           "first\n"
           "  --new-folder       if its folder holds earlier thumbnails, write into \"<video> (2)\", "
           "\"(3)\", ...\n"
           "  --quiet            no progress and no count line; the folder line is still printed\n"
           "  --                 what follows is videos, even a name that starts with '-'\n"
           "Without --clean or --new-folder, files of the same names are overwritten and others left.\n"
           "Progress is shown on standard error when it is a terminal; the result goes to standard output.\n"
           "With several videos, each result line starts with the video's name, and a last line names\n"
           "those that failed; the others are still done.\n"
           "Ctrl+C or SIGTERM stops after the file being written and ends the whole call.\n"
           "Exit status: 0 done, 1 a job failed, 2 usage error, 130 stopped by SIGINT, 143 by SIGTERM.\n";
}

std::string TThumbsCommand::VersionLine() {
    return std::string("quorvane-thumbs ") + QV_VERSION;
}

std::optional<TThumbsOptions> TThumbsCommand::Parse(const std::vector<std::string>& args) {
    TThumbsOptions options;
    auto fail = [this](const std::string& message) -> std::optional<TThumbsOptions> {
        FErr << "quorvane-thumbs: " << message << "\nTry 'quorvane-thumbs --help'.\n";
        return std::nullopt;
    };
    bool modeGiven = false;
    bool piecesGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        auto setMode = [&](TRunRequest::TMode mode) {
            if (modeGiven)
                return false;
            modeGiven = true;
            options.Run.Mode = mode;
            return true;
        };
        if (arg == "--") {
            // Whatever follows is a video, even a name that starts with a dash.
            options.Videos.insert(options.Videos.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                  args.end());
            break;
        } else if (arg == "--help" || arg == "-h") {
            options.Help = true;
            return options;
        } else if (arg == "--version") {
            options.Version = true;
            return options;
        } else if (arg == "--format") {
            const std::string* text = value();
            const auto format = text ? ParseFormat(*text) : std::nullopt;
            if (!format)
                return fail("--format takes one of " + FormatNames() + (text ? ", not '" + *text + "'" : ""));
            options.Run.Output.Format = *format;
        } else if (arg == "--names") {
            const std::string* text = value();
            const auto style = text ? ParseNameStyle(*text) : std::nullopt;
            if (!style)
                return fail("--names takes one of " + NameStyleNames() +
                            (text ? ", not '" + *text + "'" : ""));
            options.Run.Output.Names = *style;
        } else if (arg == "--quality") {
            const std::string* text = value();
            const auto quality = text ? ParseNumber<int32_t>(*text) : std::nullopt;
            if (!quality || *quality < 1 || *quality > 100)
                return fail("--quality takes a whole number from 1 to 100" +
                            (text ? ", not '" + *text + "'" : ""));
            options.Run.Output.Quality = *quality;
        } else if (arg == "--whole") {
            if (!setMode(TRunRequest::TMode::Whole))
                return fail("choose one of --whole, --pieces and --range");
        } else if (arg == "--pieces") {
            if (!setMode(TRunRequest::TMode::Pieces))
                return fail("choose one of --whole, --pieces and --range");
            const std::string* text = value();
            if (!text)
                return fail("--pieces needs a number");
            const auto pieces = ParseNumber<int32_t>(*text);
            if (!pieces || *pieces < 1)
                return fail("the number of pieces must be a whole number of at least 1, not '" + *text + "'");
            options.Run.Pieces = *pieces;
            piecesGiven = true;
        } else if (arg == "--range") {
            if (!setMode(TRunRequest::TMode::Range))
                return fail("choose one of --whole, --pieces and --range");
            const std::string* start = value();
            const std::string* end = start ? value() : nullptr;
            if (!start || !end)
                return fail("--range needs a start and an end second");
            const auto first = ParseNumber<int64_t>(*start);
            const auto last = ParseNumber<int64_t>(*end);
            if (!first || *first < 0)
                return fail("the start second must be a whole number of at least 0, not '" + *start + "'");
            if (!last || *last < *first)
                return fail("the end second must be a whole number not before the start, not '" + *end + "'");
            options.Run.StartSecond = *first;
            options.Run.EndSecond = *last;
        } else if (arg == "--size") {
            const std::string* text = value();
            if (!text)
                return fail("--size needs WIDTHxHEIGHT or WIDTH");
            const std::size_t x = text->find('x');
            const auto width = ParseNumber<int32_t>(text->substr(0, x));
            const auto height =
                x == std::string::npos ? std::optional<int32_t>() : ParseNumber<int32_t>(text->substr(x + 1));
            if (!width || (x != std::string::npos && !height))
                return fail("the size must be WIDTHxHEIGHT or WIDTH in whole pixels, not '" + *text + "'");
            if (*width < 1 || (height && *height < 1))
                return fail("the thumbnail width and height must be at least 1, not '" + *text + "'");
            options.Run.Width = width;
            options.Run.Height = height;
        } else if (arg == "--sheet") {
            static_assert(MaxSheetColumns == MaxSheetRows, "the usage text gives one limit for both");
            const std::string* text = value();
            const std::size_t x = text ? text->find('x') : std::string::npos;
            const auto columns =
                x == std::string::npos ? std::nullopt : ParseNumber<int32_t>(text->substr(0, x));
            const auto rows =
                x == std::string::npos ? std::nullopt : ParseNumber<int32_t>(text->substr(x + 1));
            if (!columns || !rows || *columns < 1 || *rows < 1 || *columns > MaxSheetColumns ||
                *rows > MaxSheetRows)
                return fail("--sheet takes COLSxROWS, each a whole number from 1 to " +
                            std::to_string(MaxSheetColumns) + (text ? ", not '" + *text + "'" : ""));
            options.SheetColumns = *columns;
            options.SheetRows = *rows;
        } else if (arg == "--quiet" || arg == "-q") {
            options.Quiet = true;
        } else if (arg == "--clean" || arg == "--new-folder") {
            if (options.Clean || options.NewFolder)
                return fail("choose one of --clean and --new-folder");
            (arg == "--clean" ? options.Clean : options.NewFolder) = true;
        } else if (arg == "--out") {
            const std::string* text = value();
            if (!text || text->empty())
                return fail("--out needs a folder");
            options.OutFolder = *text;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            return fail("unknown option '" + arg + "'");
        } else {
            options.Videos.push_back(arg);
        }
    }
    if (options.Videos.empty())
        return fail("no video given");
    if (options.SheetColumns > 0) {
        if (options.Run.Mode != TRunRequest::TMode::Pieces)
            return fail("--sheet goes with the pieces mode, not with --whole or --range");
        if (!piecesGiven)
            options.Run.Pieces = options.SheetColumns * options.SheetRows;
    }
    return options;
}

void TThumbsCommand::InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = KeepStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: a second Ctrl+C is not ignored while the job finishes its file.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string TThumbsCommand::ProgressLine(int64_t written, int64_t total, double rate) {
    std::string line = "Processing: " + std::to_string(written) + "/" + std::to_string(total);
    if (rate > 0 && std::isfinite(rate)) {
        const int64_t left = std::max<int64_t>(total - written, 0);
        line += " \u00b7 " + std::to_string(std::llround(rate)) + "/s \u00b7 " +
                DurationText(std::llround(static_cast<double>(left) / rate)) + " left";
    }
    return line;
}

void TThumbsCommand::ClearProgress() {
    if (FProgressShown)
        FErr << "\r\x1b[K" << std::flush;
    FProgressShown = false;
}

int TThumbsCommand::Run(const TThumbsOptions& options) {
    if (options.Help) {
        FOut << Usage();
        return ExitDone;
    }
    if (options.Version) {
        FOut << VersionLine() << '\n';
        return ExitDone;
    }
    if (options.Videos.size() == 1) {
        std::set<std::string> usedFolders;
        return RunOne(options, options.Videos.front(), {}, usedFolders);
    }
    std::set<std::string> usedFolders;
    std::vector<std::string> failed;
    for (const std::string& video : options.Videos) {
        if (StopSignal != 0)
            return 128 + StopSignal;
        const int exitCode = RunOne(options, video, video + ": ", usedFolders);
        if (exitCode > 128)
            return exitCode;
        if (exitCode != ExitDone)
            failed.push_back(video);
    }
    if (failed.empty())
        return ExitDone;
    std::string names;
    for (const std::string& video : failed)
        names += (names.empty() ? "" : ", ") + video;
    FErr << "quorvane-thumbs: " << failed.size() << " of " << options.Videos.size()
         << " videos failed: " << names << '\n';
    return ExitFailed;
}

int TThumbsCommand::RunOne(const TThumbsOptions& options, const std::string& video,
                           const std::string& resultPrefix, std::set<std::string>& usedFolders) {
    auto failed = [this](const std::string& message) {
        FErr << "quorvane-thumbs: " << message << '\n';
        return ExitFailed;
    };
    std::error_code error;
    if (const std::string problem = VideoFileProblem(video); !problem.empty())
        return failed(problem);

    try {
        TDecoder decoder("");
        decoder.Open(video);
        const TVideoInfo& info = decoder.Info();

        TRunRequest request = options.Run;
        request.VideoPath = video;
        std::filesystem::path base = options.OutFolder.empty() ? std::filesystem::current_path()
                                                               : std::filesystem::path(options.OutFolder);
        request.SaveFolder = std::filesystem::absolute(base).lexically_normal().string();

        std::optional<TRunPlan> made;
        try {
            made.emplace(request, info);
        } catch (const ERunRefused& refusal) {
            if (!refusal.OutsideVideo)
                return failed(refusal.what());
            FErr << "quorvane-thumbs: " << refusal.what() << '\n';
            return ExitUsage;
        }
        TRunPlan& plan = *made;
        if (!options.OutFolder.empty() && !std::filesystem::create_directories(base, error) && error)
            return failed("Cannot create the folder " + base.string() + ": " + error.message());
        const std::string folder = plan.OutputFolder();
        // Two videos of the same name in one call: the later one neither overwrites nor cleans away
        // what the earlier one wrote.
        if (usedFolders.count(folder) != 0)
            plan.KeepApart();
        else if (options.Clean)
            plan.RemoveEarlier();
        else if (options.NewFolder && !plan.EarlierThumbnails().empty())
            plan.KeepApart();
        usedFolders.insert(plan.OutputFolder());

        int exitCode = ExitFailed;
        std::vector<TSheetPiece> pieces;
        TConvertThread thread(decoder, plan);
        const bool showProgress = FInPlace && !options.Quiet;
        auto lastShown = std::chrono::steady_clock::time_point{};
        thread.OnSaved = [&](const TConvertProgress& progress) {
            if (WantsSheet(options))
                pieces.push_back({progress.Path, progress.PositionMs});
            // Redrawn at most ten times a second: a terminal is slower than the job.
            const auto now = std::chrono::steady_clock::now();
            if (!showProgress || now - lastShown < std::chrono::milliseconds(100))
                return;
            lastShown = now;
            FErr << '\r' << ProgressLine(progress.Written, progress.Total, progress.Rate) << "\x1b[K"
                 << std::flush;
            FProgressShown = true;
        };
        const auto result = [&](const char* word, int64_t written, int64_t total, const std::string& note) {
            ClearProgress();
            if (!options.Quiet)
                FOut << resultPrefix << word << ": " << written << '/' << total
                     << (note.empty() ? "" : " \u2014 " + note) << '\n';
            FOut << PrintablePath(plan.OutputFolder()) << '\n' << std::flush;
        };
        thread.OnError = [&](const TConvertProgress&) {
            ClearProgress();
            FErr << "quorvane-thumbs: " << thread.ErrorMessage() << '\n';
            exitCode = ExitFailed;
        };
        thread.OnDone = [&](const TConvertProgress& progress) {
            // A range cut at the end runs to the last frame there is, so what exists is its total.
            const bool cut = plan.RangeCut();
            const int64_t total = cut ? std::min(progress.Total, progress.Written) : progress.Total;
            const std::string note =
                cut ? "the range is cut at the end of the video (" + std::to_string(info.Duration) + " s)"
                    : plan.ResultNote(progress.Written);
            result("Done", progress.Written, total, note);
            exitCode = ExitDone;
        };
        thread.OnStopped = [&](const TConvertProgress& progress) {
            result("Stopped", progress.Written, progress.Total, {});
            exitCode = 128 + StopSignal;
        };
        thread.Resume();
        // The handler only sets the flag: the stop itself is asked for here, between two files.
        while (!thread.WaitFinished(std::chrono::milliseconds(20))) {
            if (StopSignal != 0)
                thread.Terminate();
        }
        thread.WaitFor();
        // Drawn here, on the thread that owns the application, once every piece is on disk.
        if (exitCode == ExitDone && WantsSheet(options))
            return WriteSheet(options, plan, pieces);
        return exitCode;
    } catch (const EMPEG2Error& e) {
        return failed(e.Cause.empty() ? std::string(e.what()) : std::string(e.what()) + ": " + e.Cause);
    } catch (const std::exception& e) {
        // Ours, and those of std::filesystem and std::thread: each ends the run with its cause.
        return failed(e.what());
    }
}

int TThumbsCommand::WriteSheet(const TThumbsOptions& options, const TRunPlan& plan,
                               const std::vector<TSheetPiece>& pieces) {
    // The sheet's text needs Qt's fonts, and the offscreen platform needs no display. The application
    // lives only while the sheet is drawn: with one, the conversion thread's notifications would
    // wait for an event loop that the command line never runs.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const TQuietPlatformNotes quiet;
    static int argc = 1;
    static char name[] = "quorvane-thumbs";
    static char* argv[] = {name, nullptr};
    const auto application = std::make_unique<QGuiApplication>(argc, argv);
    const TSaveResult saved =
        TContactSheet::SaveRunSheet(plan, pieces, options.SheetColumns, options.SheetRows, 0);
    if (!saved) {
        FErr << "quorvane-thumbs: " << saved.Error << '\n';
        return ExitFailed;
    }
    FOut << PrintablePath(plan.SheetPath()) << '\n' << std::flush;
    return ExitDone;
}
