#include "app/thumbs/ThumbsCommand.h"

#include "convert/convertthread.h"
#include "platform/Exception.h"
#include "platform/Rounding.h"
#include "playback/decoder.h"

#include <charconv>
#include <cstdio>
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

std::string VideoNameOf(const std::string& path) {
    return std::filesystem::path(path).stem().string();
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
        job.Width = options.Width.value_or(info.DisplayWidth);
        job.Height = options.Height.value_or(
            info.AspectRatio > 0 ? static_cast<int32_t>(RoundHalfEven(
                                       info.DisplayWidth / static_cast<long double>(info.AspectRatio)))
                                 : info.DisplayHeight);
        job.WholeVideo = options.Mode == TThumbsOptions::TMode::Whole;
        job.StartToEnd = options.Mode == TThumbsOptions::TMode::Range;
        job.Pieces = options.Pieces;
        job.StartSecond = options.StartSecond;
        job.EndSecond = options.EndSecond;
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
        thread.SetOnStatus([&](uint16_t status, void* data) {
            const auto& progress = *static_cast<const TConvertProgress*>(data);
            if (status & evSaved)
                Progress("Processing: %lld/%lld", progress.Written, progress.Total);
            if (status & evConvertError) {
                if (FInPlace && progress.Written > 0)
                    FOut << '\n';
                FErr << "quorvane-thumbs: " << thread.ErrorMessage() << '\n';
                exitCode = ExitFailed;
            } else if (status & evConvertDone) {
                Progress("Done: %lld/%lld", progress.Written, progress.Total);
                if (FInPlace)
                    FOut << '\n';
                FOut << TConvertThread::OutputFolder(job) << '\n';
                exitCode = ExitDone;
            }
        });
        thread.Resume();
        thread.WaitFor();
        return exitCode;
    } catch (const EMPEG2Error& e) {
        return failed(e.Cause.empty() ? std::string(e.what()) : std::string(e.what()) + ": " + e.Cause);
    } catch (const Exception& e) {
        return failed(e.what());
    }
}
