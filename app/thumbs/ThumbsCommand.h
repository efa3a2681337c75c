#pragma once
// quorvane-thumbs: one thumbnail job from the command line, with the same decoder and conversion
// thread as the window. TThumbsCommand parses the arguments and runs the job; one instance per run,
// used on the main thread only. There is no event loop: without one, the job's notifications run on
// the conversion thread itself, which spares every file a round trip between two threads.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct TThumbsOptions {
    enum class TMode { Pieces, Whole, Range };
    TMode Mode = TMode::Pieces;
    int32_t Pieces = 12;
    int64_t StartSecond = 0;
    int64_t EndSecond = 0;
    std::optional<int32_t> Width; // unset: the video's display size
    std::optional<int32_t> Height;
    std::string OutFolder; // empty: the current folder
    std::string Video;
    bool Help = false;
};

class TThumbsCommand {
public:
    static constexpr int ExitDone = 0;
    static constexpr int ExitFailed = 1;
    static constexpr int ExitUsage = 2;

    TThumbsCommand(std::ostream& out, std::ostream& err, bool progressInPlace);

    // Parses args (without the program name); on a usage error returns nullopt after saying why.
    std::optional<TThumbsOptions> Parse(const std::vector<std::string>& args);
    // Runs the job and returns the exit code.
    int Run(const TThumbsOptions& options);

    static const char* Usage();

private:
    void Progress(const char* format, int64_t current, int64_t total);

    std::ostream& FOut;
    std::ostream& FErr;
    bool FInPlace;
};
