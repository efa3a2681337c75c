#include "app/thumbs/ThumbsCommand.h"

#include "convert/ConvertThread.h"
#include "convert/JobDefaults.h"
#include "playback/DecoderLoader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <ostream>

namespace {

template <typename T> std::optional<T> ParseNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || last != end || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

TThumbsCommand::TThumbsCommand(std::ostream& out, std::ostream& err, bool progressInPlace)
    : FOut(out), FErr(err), FInPlace(progressInPlace) {}

const char* TThumbsCommand::Usage() {
    return "Usage: quorvane-thumbs [--whole | --pieces N | --range START END] [--size WxH] [--out FOLDER] "
           "VIDEO\n"
           "Writes JPEG thumbnails of a Flash video (FLV, F4V) into FOLDER/<video name>/.\n"
           "  --whole            every frame of the video\n"
           "  --pieces N         N frames at evenly spaced whole seconds (the default, with N = 12)\n"
           "  --range START END  every frame from second START to the end of second END\n"
           "  --size WxH         thumbnail size (default: the video's display size)\n"
           "  --out FOLDER       where the folder named after the video goes (default: the current "
           "folder)\n"
           "Exit status: 0 done, 1 the job failed, 2 usage error.\n";
}

std::optional<TThumbsOptions> TThumbsCommand::Parse(const std::vector<std::string>& args) {
    TThumbsOptions options;
    auto fail = [this](const std::string& message) -> std::optional<TThumbsOptions> {
        FErr << "quorvane-thumbs: " << message << "\nTry 'quorvane-thumbs --help'.\n";
        return std::nullopt;
    };
    bool modeGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        auto setMode = [&](TThumbsOptions::TMode mode) {
            if (modeGiven)
                return false;
            modeGiven = true;
            options.Mode = mode;
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
            return options;
        } else if (arg == "--whole") {
            if (!setMode(TThumbsOptions::TMode::Whole))
                return fail("choose one of --whole, --pieces and --range");
        } else if (arg == "--pieces") {
            if (!setMode(TThumbsOptions::TMode::Pieces))
                return fail("choose one of --whole, --pieces and --range");
            const std::string* text = value();
            if (!text)
                return fail("--pieces needs a number");
            const auto pieces = ParseNumber<int32_t>(*text);
            if (!pieces || *pieces < 1)
                return fail("the number of pieces must be a whole number of at least 1, not '" + *text + "'");
            options.Pieces = *pieces;
        } else if (arg == "--range") {
            if (!setMode(TThumbsOptions::TMode::Range))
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
            options.StartSecond = *first;
            options.EndSecond = *last;
        } else if (arg == "--size") {
            const std::string* text = value();
            if (!text)
                return fail("--size needs WIDTHxHEIGHT");
            const std::size_t x = text->find('x');
            const auto width =
                x == std::string::npos ? std::nullopt : ParseNumber<int32_t>(text->substr(0, x));
            const auto height =
                x == std::string::npos ? std::nullopt : ParseNumber<int32_t>(text->substr(x + 1));
            if (!width || !height)
                return fail("the size must be WIDTHxHEIGHT in whole pixels, not '" + *text + "'");
            if (*width < 1 || *height < 1)
                return fail("the thumbnail width and height must be at least 1, not '" + *text + "'");
            options.Width = width;
            options.Height = height;
        } else if (arg == "--out") {
            const std::string* text = value();
            if (!text || text->empty())
                return fail("--out needs a folder");
            options.OutFolder = *text;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            return fail("unknown option '" + arg + "'");
        } else if (!options.Video.empty()) {
            return fail("give one video, not '" + options.Video + "' and '" + arg + "'");
        } else {
            options.Video = arg;
        }
    }
    if (options.Video.empty())
        return fail("no video given");
    return options;
}

void TThumbsCommand::Progress(const char* format, int64_t current, int64_t total) {
    char line[96];
    std::snprintf(line, sizeof line, format, static_cast<long long>(current), static_cast<long long>(total));
    if (FInPlace)
        FOut << '\r' << line << "\x1b[K" << std::flush;
    else
        FOut << line << '\n';
}

int TThumbsCommand::Run(const TThumbsOptions& options) {
    if (options.Help) {
        FOut << Usage();
        return ExitDone;
    }
    auto failed = [this](const std::string& message) {
        FErr << "quorvane-thumbs: " << message << '\n';
        return ExitFailed;
    };
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.Video, error))
        return failed("No such video file: " + options.Video);

    try {
        TDecoder decoder("");
        decoder.Open(options.Video, 0, 0);
        const TDecoderFileInfo& info = *decoder.FileInfo;

        TConvertRec job;
        if (options.Mode == TThumbsOptions::TMode::Range && options.StartSecond > info.Duration) {
            FErr << "quorvane-thumbs: the range starts at second " << options.StartSecond
                 << ", past the end of " << options.Video << ", which is " << info.Duration << " s long\n";
            return ExitUsage;
        }
        job.Width = options.Width.value_or(info.DisplayWidth);
        job.Height =
            options.Height.value_or(ThumbHeightFor(info.DisplayWidth, info.DisplayHeight, info.AspectRatio));
        job.WholeVideo = options.Mode == TThumbsOptions::TMode::Whole;
        job.StartToEnd = options.Mode == TThumbsOptions::TMode::Range;
        job.Pieces = options.Pieces;
        job.StartSecond = options.StartSecond;
        job.EndSecond = options.EndSecond;
        // Frames of the last, partial second lie at second Duration: the range is cut after it.
        const bool cut = job.StartToEnd && job.EndSecond > info.Duration;
        if (cut)
            job.EndSecond = info.Duration;
        job.VideoName = VideoNameOf(options.Video);
        std::filesystem::path base = options.OutFolder.empty() ? std::filesystem::current_path()
                                                               : std::filesystem::path(options.OutFolder);
        if (!options.OutFolder.empty() && !std::filesystem::create_directories(base, error) && error)
            return failed("Cannot create the folder " + base.string() + ": " + error.message());
        job.SaveFolder = std::filesystem::absolute(base).lexically_normal().string();
        if (job.SaveFolder.back() != '/')
            job.SaveFolder += '/';
        if (const std::string refusal = TConvertThread::CheckJob(job); !refusal.empty())
            return failed(refusal);

        int exitCode = ExitFailed;
        TConvertThread thread(decoder);
        thread.Job = job;
        thread.Duration = info.Duration;
        thread.OnSaved = [&](const TConvertProgress& progress) {
            Progress("Processing: %lld/%lld", progress.Written, progress.Total);
        };
        thread.OnError = [&](const TConvertProgress& progress) {
            if (FInPlace && progress.Written > 0)
                FOut << '\n';
            FErr << "quorvane-thumbs: " << thread.ErrorMessage() << '\n';
            exitCode = ExitFailed;
        };
        thread.OnDone = [&](const TConvertProgress& progress) {
            // A range cut at the end runs to the last frame there is, so what exists is its total.
            const int64_t total = cut ? std::min(progress.Total, progress.Written) : progress.Total;
            const std::string note =
                cut ? "the range is cut at the end of the video (" + std::to_string(info.Duration) + " s)"
                    : TConvertThread::ResultNote(job, progress);
            const std::string line = "Done: " + std::to_string(progress.Written) + "/" +
                                     std::to_string(total) + (note.empty() ? "" : " \u2014 " + note);
            FOut << (FInPlace ? "\r" : "") << line << (FInPlace ? "\x1b[K\n" : "\n");
            FOut << TConvertThread::OutputFolder(job) << '\n';
            exitCode = ExitDone;
        };
        thread.Resume();
        thread.WaitFor();
        return exitCode;
    } catch (const std::exception& e) {
        // Ours, and those of std::filesystem and std::thread: each ends the run with its cause.
        return failed(e.what());
    }
}
