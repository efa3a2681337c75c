#pragma once
// quorvane-thumbs --thumbnailer: the command a file manager runs (through the entry
// quorvane.thumbnailer) for the thumbnail of one video. Parses its own arguments and makes the PNG in
// this process, without Qt's GUI: a file manager runs it once per file, so its start counts. A
// watchdog ends a call that takes too long on a broken or hostile file before anything is written.
// One instance per call, on the main thread.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct TThumbnailerRequest {
    int Size = 0;       // the long side, in pixels
    std::string Input;  // a path or a file:// URI, as given
    std::string Output; // the PNG to write
};

class TThumbnailerCommand {
public:
    // A call still running after this long ends with nothing written.
    static constexpr unsigned WatchdogSeconds = 10;

    explicit TThumbnailerCommand(std::ostream& err) : FErr(err) {}

    // "-s SIZE INPUT OUTPUT" (the size also as -sSIZE or --size SIZE, anywhere); nullopt and why in
    // error on a usage error.
    static std::optional<TThumbnailerRequest> Parse(const std::vector<std::string>& args, std::string& error);

    // Makes and writes the thumbnail; 1 when not written (the cause said on err). Once written, the
    // process ends at once with status 0: unloading the decoder's hundred-odd libraries and running
    // every library's exit code would cost the call a tenth of its time, and nothing is left to
    // clean up. The default actions of SIGINT and SIGTERM come back: a file manager that gives up
    // ends the call at once.
    int Run(const TThumbnailerRequest& request);

private:
    std::ostream& FErr;
};
