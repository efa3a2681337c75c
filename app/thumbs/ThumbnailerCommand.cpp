#include "app/thumbs/ThumbnailerCommand.h"

#include "convert/FileManagerThumbnail.h"
#include "convert/FileUri.h"
#include "source/DecoderLoader.h"

#include <charconv>
#include <csignal>
#include <cstring>
#include <exception>
#include <ostream>
#include <unistd.h>

namespace {

// The largest size ParseSize accepts, and the number given in its error message.
constexpr int LargestSize = 4096;

extern "C" void GiveUp(int) {
    // Only async-signal-safe calls: the decoder may be anywhere. The output is written only after
    // the watchdog is stopped, so there is nothing to clean up.
    static const char message[] = "quorvane-thumbs: gave up on the video after the time limit\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    // _exit rather than exit: exit would run exit handlers and flush stdio, and neither is
    // async-signal-safe.
    _exit(1);
}

// The whole text must be decimal digits: "256" gives 256. "12px", " 12", "+12", an empty text, 0
// and 5000 all give nullopt.
std::optional<int> ParseSize(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || last != end || value < 1 || value > LargestSize)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TThumbnailerRequest> TThumbnailerCommand::Parse(const std::vector<std::string>& args,
                                                              std::string& error) {
    TThumbnailerRequest request;
    std::vector<std::string> files;
    bool sizeGiven = false;
    bool onlyFiles = false;
    // A size may come anywhere among the arguments, and a later one replaces an earlier one. A
    // name not starting with a dash, a lone "-" and everything after "--" count as files.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string> sizeText;
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        if (arg == "-s" || arg == "--size") {
            if (i + 1 == args.size()) {
                error = "--thumbnailer: " + arg + " needs a size";
                return std::nullopt;
            }
            sizeText = args[++i];
        } else if (arg.rfind("-s", 0) == 0 && arg.rfind("--", 0) != 0) {
            // The glued form: "-s128" gives the text "128". An "-s" standing alone was taken by
            // the branch above.
            sizeText = arg.substr(2);
        } else {
            error = "--thumbnailer takes -s SIZE INPUT OUTPUT, not '" + arg + "'";
            return std::nullopt;
        }
        const auto size = ParseSize(*sizeText);
        if (!size) {
            error = "--thumbnailer: the size must be a whole number from 1 to " +
                    std::to_string(LargestSize) + ", not '" + *sizeText + "'";
            return std::nullopt;
        }
        request.Size = *size;
        sizeGiven = true;
    }
    // Exactly two files and a size are needed: "-s 128 a.mp4" alone, or with a third name, gets
    // the usage line.
    if (!sizeGiven || files.size() != 2) {
        error = "--thumbnailer takes -s SIZE INPUT OUTPUT";
        return std::nullopt;
    }
    request.Input = files[0];
    request.Output = files[1];
    return request;
}

int TThumbnailerCommand::Run(const TThumbnailerRequest& request) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    std::string path = request.Input;
    // A URI that cannot be turned into a local path ends the call before the watchdog is armed.
    if (IsUri(request.Input)) {
        std::string error;
        const auto local = PathOfFileUri(request.Input, error);
        if (!local) {
            FErr << "quorvane-thumbs: " << error << '\n';
            return 1;
        }
        path = *local;
    }

    // The watchdog covers only Make. A decoder stuck on a broken file is ended by GiveUp after
    // WatchdogSeconds, before any output exists.
    struct sigaction action {};
    action.sa_handler = GiveUp;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(WatchdogSeconds);
    TFileManagerThumbnail thumbnail;
    try {
        thumbnail.Make(path, request.Size);
    } catch (const EMPEG2Error& e) {
        alarm(0);
        FErr << "quorvane-thumbs: " << e.what() << (e.Cause.empty() ? "" : ": " + e.Cause) << '\n';
        return 1;
    } catch (const std::exception& e) {
        alarm(0);
        FErr << "quorvane-thumbs: " << e.what() << '\n';
        return 1;
    }
    // Stopped before the file is written: a call ended in the middle would leave its temporary file.
    alarm(0);
    if (const TSaveResult saved = thumbnail.Save(request.Output); !saved) {
        FErr << "quorvane-thumbs: " << saved.Error << '\n';
        return 1;
    }
    // _exit runs no destructors and no exit handlers, so whatever FErr holds is flushed first.
    FErr.flush();
    _exit(0);
}
