#include "app/CommandLine.h"

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine line;
    const auto fail = [&line](std::string error) {
        line.Action = TCommandLine::TAction::UsageError;
        line.Error = std::move(error);
        return line;
    };
    bool optionsEnded = false;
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
    if (args.empty())
        return {};
    if (args.front() == "--")
        return args.size() > 1 ? args[1] : std::string();
    return args.front();
}

const char* CommandLineUsage() {
    return "Usage: quorvane [--] [VIDEO]\n"
           "       quorvane --help | --version\n"
           "Opens VIDEO in the Quorvane window, to preview it and write thumbnails of its frames.\n"
           "When Quorvane already runs in this session, VIDEO is handed to that window and this\n"
           "start ends. quorvane-thumbs writes the same thumbnails from the command line.\n"
           "  --help     this text\n"
           "  --version  the program's version\n"
           "  --         what follows is the video, even a name that starts with '-'\n";
}
