/*
 * Turns the window program's arguments into one action and picks the videos from them.
 * ParseCommandLine decides first whether to run, print help, print the version or fail.
 * VideoArguments and VideoArgument then read what Qt left, and the first "--" is the only argument
 * they drop.
 */
#include "app/CommandLine.h"

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine line;
    // Sets the error on line and returns a copy of it, so each failing branch ends the parse in
    // one statement.
    const auto fail = [&line](std::string error) {
        line.Action = TCommandLine::TAction::UsageError;
        line.Error = std::move(error);
        return line;
    };
    bool optionsEnded = false;
    // The first option met decides: "--bogus --help" fails, "--help --bogus" asks for help, and
    // nothing after "--" is checked. One-dash arguments other than -h pass untouched.
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            line.Action = TCommandLine::TAction::Help;
            return line;
        } else if (!optionsEnded && arg == "--version") {
            line.Action = TCommandLine::TAction::Version;
            return line;
        } else if (!optionsEnded && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            return fail("unknown option '" + arg + "'");
        }
    }
    return line;
}

std::string VideoArgument(const std::vector<std::string>& args) {
    const std::vector<std::string> videos = VideoArguments(args);
    return videos.empty() ? std::string() : videos.front();
}

std::vector<std::string> VideoArguments(const std::vector<std::string>& args) {
    std::vector<std::string> videos;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        // Only the first "--" is dropped: {"--", "--", "a"} yields {"--", "a"}.
        if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else
            videos.push_back(arg);
    }
    return videos;
}

const char* CommandLineUsage() {
    return "Usage: quorvane [--] [VIDEO...]\n"
           "       quorvane --help | --version\n"
           "Opens VIDEO in the Quorvane window, to preview it and write thumbnails of its frames.\n"
           "Several videos, or a folder, open the batch window, which makes thumbnails of each.\n"
           "When Quorvane already runs in this session, the first VIDEO is handed to that window\n"
           "and this start ends. quorvane-thumbs writes the same thumbnails from the command line.\n"
           "  --help     this text\n"
           "  --version  the program's version\n"
           "  --         what follows is the video, even a name that starts with '-'\n";
}
