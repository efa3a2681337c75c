#pragma once
// What the window program's own command line asks for: `quorvane [--] [VIDEO...]`, `--help` or
// `--version`. Read before anything starts, so that a second start asked for its help does not hand
// "--help" to the running copy as a video. Options of one dash are Qt's (-display, -style...): Qt
// takes them out, and the video is the first argument it leaves (VideoArgument). Pure functions.

#include <string>
#include <vector>

struct TCommandLine {
    enum class TAction { Run, Help, Version, UsageError };
    TAction Action = TAction::Run;
    std::string Error; // UsageError: why, for the standard error
};

// args: argv without the program's name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);
// The video among the arguments Qt left (without the program's name): the first, or the one after
// "--"; empty for none.
std::string VideoArgument(const std::vector<std::string>& args);
// Every video and folder among them, in order, without the "--" that ends the options.
std::vector<std::string> VideoArguments(const std::vector<std::string>& args);
// The text --help prints.
const char* CommandLineUsage();
