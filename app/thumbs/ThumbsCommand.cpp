/*
 * Implements quorvane-thumbs. Parse turns the arguments into TThumbsOptions, checking each option
 * and then their combinations. Run sends those options to help, version, the file manager's
 * thumbnailer, a worker, one video or a batch. A batch scans the inputs into a library and hands
 * each video to a TBatchRunner that runs worker processes of this same program. A worker or a
 * single video goes through RunOne, which writes thumbnails or sprites, the sheet, the preview and
 * the done record, in that order. StopSignal is set only by the signal handler and is polled by
 * the run loops between files.
 */
#include "app/thumbs/ThumbsCommand.h"

#include "app/thumbs/SheetLibrary.h"
#include "batch/BatchRunner.h"
#include "batch/DoneRecord.h"
#include "batch/WorkerProtocol.h"
#include "convert/AnimatedPreview.h"
#include "convert/ConvertThread.h"
#include "convert/OutputChoices.h"
#include "convert/SpriteSheet.h"
#include "convert/ThumbnailFolder.h"
#include "convert/TimeText.h"
#include "platform/ApplicationFolder.h"
#include "source/DecoderLoader.h"
#include "source/FileKind.h"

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
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole text must be the number: "12" gives 12, while "12a", "" and " 12" give nothing. For
// double, from_chars also takes exponents, "inf" and "nan", so callers bound the value themselves.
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

// The handler only stores to a volatile sig_atomic_t. The loops read StopSignal and choose the
// moment to stop, between two files.
extern "C" void KeepStopSignal(int signal) {
    StopSignal = signal;
}

// From now on that signal only sets StopSignal; flags as sigaction takes them.
void KeepStopOn(int signal, int flags) {
    struct sigaction action {};
    action.sa_handler = KeepStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

// A path as one line of output: control characters (a newline in a file name) are written as
// escapes, so that a script reading line by line gets one line per path.
std::string PrintablePath(const std::string& path) {
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // A backslash is doubled so that an escape cannot be mistaken for literal text in a name.
        // A name holding a newline prints as a\x0ab, while a name that really holds "a\x" prints
        // as a\\x. Bytes from 0x80 up pass through, so UTF-8 names stay readable.
        if (c == '\\')
            text += "\\\\";
        else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            // "\x" plus two hex digits and the NUL make five bytes, well within the eight-byte
            // buffer.
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        } else
            text += c;
    }
    return text;
}

} // namespace

// FInPlace gates every redrawn progress line on err. Without it, the only progress output is the
// lines a worker writes on out.
TThumbsCommand::TThumbsCommand(std::ostream& out, std::ostream& err, bool progressInPlace)
    : FOut(out), FErr(err), FInPlace(progressInPlace) {}

namespace {

// The sheet of a finished pieces run, from the files it wrote.
TSaveResult SaveSheet(const TRunPlan& plan, const std::vector<TSheetPiece>& pieces,
                      const TBatchChoices& choices) {
    // Goes through the separately loaded library, so the command line itself links no Qt GUI code.
    return TSheetLibrary::SaveRunSheet(plan, pieces, choices.SheetColumns, choices.SheetRows,
                                       plan.Output().SheetWidth);
}

// The animated preview, once the decoder is free: after the run, or instead of one.
TSaveResult SavePreview(TDecoder& decoder, const TRunPlan& plan, const TBatchChoices& choices) {
    TAnimatedPreview preview(decoder, choices.PreviewMoments, choices.PreviewQuality);
    // Follows the run's choice, which Parse turns on by default for a sheet or for a preview
    // alone.
    preview.SkipDull = plan.Request().SkipDull;
    return preview.Save(plan.PreviewPath());
}

// Whether the inputs make a library (several videos, a folder, a list) rather than one named video.
bool IsBatch(const TThumbsOptions& options) {
    // For example, a single file "a.mp4" is a single video. "a.mp4 b.mp4", one folder, or any
    // --files-from is a batch, even when the list holds one name.
    return options.Videos.size() != 1 || !options.FilesFrom.empty() || IsFolder(options.Videos.front());
}

// The names in a list, each ended by a line end (or NUL); empty lines are skipped.
std::vector<std::string> ListedNames(std::istream& in, bool nullSeparated) {
    std::vector<std::string> names;
    std::string name;
    // With -0 a name may contain line ends. Without it, a CRLF list has its \r dropped, so the
    // line "a.mp4\r\n" gives "a.mp4".
    while (std::getline(in, name, nullSeparated ? '\0' : '\n')) {
        if (!nullSeparated && !name.empty() && name.back() == '\r')
            name.pop_back();
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

} // namespace

// The defaults, limits and exit codes named here are set or checked in code elsewhere. The text
// does not follow changes to them on its own.
const char* TThumbsCommand::Usage() {
    return "Usage: quorvane-thumbs [--whole | --pieces N | --range START END | --interval SECONDS |\n"
           "                        --at TIMES | --frames NUMBERS] [--spread] [--skip-dull]\n"
           "                       [--seek exact|fast] [--deinterlace auto|always|never] [--size WxH | "
           "--size W]\n"
           "                       [--format jpg|png|webp] [--quality Q] [--names plain|padded|time]\n"
           "                       [--sheet COLSxROWS [--sheet-width PIXELS] | --sprite COLSxROWS]\n"
           "                       [--animated N] [--out FOLDER] [--clean | --new-folder] [--quiet]\n"
           "                       [--recursive] [--files-from FILE [-0]] [--jobs N|auto] [--timeout "
           "SECONDS]\n"
           "                       [--skip-done] [--json] [--shard K/N] [--] VIDEO|FOLDER...\n"
           "       quorvane-thumbs --thumbnailer -s SIZE INPUT OUTPUT\n"
           "       quorvane-thumbs --help | --version\n"
           "Writes thumbnails of each video (MP4, MOV, MKV, WebM, AVI, MPEG-TS, MPEG-PS, WMV, 3GP, OGV,\n"
           "FLV, F4V) into FOLDER/<video name>/. A video found under a folder given writes into\n"
           "FOLDER/<its path under that folder>/<video name>/, a listed one mirrors its listed path.\n"
           "  --whole            every frame of the video\n"
           "  --pieces N         N frames at evenly spaced whole seconds (the default, with N = 12)\n"
           "  --range START END  every frame from START to the end of second END; a time with a\n"
           "                     fraction (2.5, 0:04.25) is that exact instant\n"
           "  --interval SECS    one frame every SECS seconds from the start (fractions allowed)\n"
           "  --at TIMES         the frames at these times, comma-separated: 7,3.5,1:02,0:03.5\n"
           "                     (seconds, or [h:]mm:ss[.mmm])\n"
           "  --frames NUMBERS   these frames, comma-separated, counted from 0 at the file's rate\n"
           "  --spread           pieces at the middles of N equal parts of the whole video, to the\n"
           "                     frame, rather than at whole seconds (the default with --sheet)\n"
           "  --skip-dull        a nearly black or blank frame gives way to the nearest one that is\n"
           "                     not, up to 2 s away (the default with --sheet and with --animated\n"
           "                     alone; --no-skip-dull, --no-spread turn them off)\n"
           "  --seek MODE        exact: the frame at each time (the default); fast: the keyframe\n"
           "                     before it, far quicker; the time used is reported and named\n"
           "  --deinterlace M    auto: frames flagged interlaced (the default); always; never\n"
           "  --size WxH         thumbnail size (default: the video's display size)\n"
           "  --size W           thumbnail width; the height follows the video's aspect\n"
           "  --format FORMAT    jpg (the default), png (lossless) or webp\n"
           "  --quality Q        1 to 100 for jpg and webp (default 100; webp at 100 is lossless)\n"
           "  --names STYLE      plain: <video>_7.jpg (the default); padded: <video>_007.jpg, as many\n"
           "                     digits as the run's largest number; time: <video>_00-01-23.480.jpg,\n"
           "                     the frame's position in the video\n"
           "  --sheet COLSxROWS  also one picture of the pieces in a grid, with their times, saved as\n"
           "                     <video>_sheet.<ext> beside the video's folder; pieces = COLS x ROWS\n"
           "                     unless --pieces is given; its header names the file, its size,\n"
           "                     length, picture and codecs\n"
           "  --sheet-width PIXELS  the whole sheet's width (default 1600, whatever the video's size)\n"
           "  --sprite COLSxROWS seek previews for web players instead of thumbnails: the frame every\n"
           "                     --interval SECS from 0 (default: the least of 1, 2, 5, 10, 15, 30,\n"
           "                     60, 120, 300 s that gives at most 200 frames) as tiles 160 pixels\n"
           "                     wide (or --size) in grids <video>_sprite_<n>.<ext>, and <video>.vtt\n"
           "                     whose cues point into them (#xywh=x,y,w,h)\n"
           "  --animated N       also one animated WebP of N moments (1 to 100) spread over the video,\n"
           "                     1.5 s each at 8 frames a second, at most 480 pixels on the long side,\n"
           "                     looping, saved as <video>_preview.webp beside the video's folder;\n"
           "                     its quality is --quality when given, else 75. Without a mode or\n"
           "                     --sheet, only the preview is made\n"
           "  --out FOLDER       where the folders of thumbnails go (default: the current folder)\n"
           "  --clean            remove each video's earlier thumbnails of this format from its folder "
           "first\n"
           "  --new-folder       one video only: if its folder holds earlier thumbnails, write into\n"
           "                     \"<video> (2)\", \"(3)\", ...\n"
           "  --quiet            no progress and no count line; the folder line is still printed\n"
           "  -r, --recursive    walk the folders given to any depth (else only the files in them);\n"
           "                     hidden files and folders are skipped, linked folders walked once\n"
           "  --files-from FILE  also the files and folders named in FILE, one per line ('-': standard "
           "input)\n"
           "  -0, --null         the names in the --files-from list end in NUL, not in a line end\n"
           "  --jobs N|auto      videos made at once, each in a process of its own (auto: one per core)\n"
           "  --timeout SECONDS  a video still running after SECONDS fails; the others go on\n"
           "  --skip-done        skip a video whose folder records a finished run of the same file\n"
           "                     (path, size, modification time) with the same choices\n"
           "  --json             one JSON object per video on standard output, nothing else there\n"
           "  --shard K/N        take only the videos in shard K of N (by a hash of each video's path\n"
           "                     under its input folder: the same on every machine)\n"
           "  --                 what follows is videos, even a name that starts with '-'\n"
           "  --thumbnailer -s SIZE INPUT OUTPUT\n"
           "                     a file manager's thumbnail (the freedesktop thumbnail standard): one\n"
           "                     PNG at OUTPUT of a frame from the middle of INPUT (a path or a\n"
           "                     file:// URI), at most SIZE pixels on its long side, with the Thumb::\n"
           "                     facts of the video; nothing is written on failure or after 10 s.\n"
           "                     (what file managers run, through the entry quorvane.thumbnailer)\n"
           "Without --clean or --new-folder, files of the same names are overwritten and others left.\n"
           "Each finished video's folder gets a record, .quorvane-done.json, that --skip-done reads.\n"
           "Progress is shown on standard error when it is a terminal; the result goes to standard output.\n"
           "With several videos, each result line starts with the video's name, and a last line counts\n"
           "those done, skipped and failed, naming the failed; the others are still done.\n"
           "Ctrl+C or SIGTERM stops after the file being written and ends the whole call.\n"
           "Exit status: 0 done (or skipped), 1 a video failed, 2 usage error, 130 stopped by SIGINT,\n"
           "143 by SIGTERM.\n";
}

std::string TThumbsCommand::VersionLine() {
    return std::string("quorvane-thumbs ") + QV_VERSION;
}

// One pass over the arguments checks each option as it comes; value() takes an option's argument
// by advancing i. The combinations are checked next. Last, the defaults that depend on those
// combinations are settled: preview quality, placement and skip-dull. Any refusal writes the
// message and the --help hint to FErr and yields nullopt. --help, --version and --thumbnailer
// return as soon as they are seen.
std::optional<TThumbsOptions> TThumbsCommand::Parse(const std::vector<std::string>& args) {
    TThumbsOptions options;
    TRunRequest& run = options.Choices.Run;
    auto fail = [this](const std::string& message) -> std::optional<TThumbsOptions> {
        FErr << "quorvane-thumbs: " << message << "\nTry 'quorvane-thumbs --help'.\n";
        return std::nullopt;
    };
    bool modeGiven = false;
    bool piecesGiven = false;
    bool qualityGiven = false;
    bool sheetWidthGiven = false;
    // Left unset until given, so the defaults at the end can tell "not asked" apart from an
    // explicit --no-spread or --no-skip-dull.
    std::optional<bool> spread;
    std::optional<bool> skipDull;
    constexpr const char* kOneMode =
        "choose one of --whole, --pieces, --range, --interval, --at and --frames";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Returns the next argument and moves i past it, or nullptr at the end. So "--format"
        // given last gets its own message, without the "not '...'" part.
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        // Refuses any second mode, even the same one again: "--pieces 4 --pieces 6" fails.
        auto setMode = [&](TRunRequest::TMode mode) {
            if (modeGiven)
                return false;
            modeGiven = true;
            run.Mode = mode;
            return true;
        };
        if (arg == "--") {
            // Whatever follows is a video, even a name that starts with a dash.
            options.Videos.insert(options.Videos.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                  args.end());
            break;
        } else if (arg == "--help" || arg == "-h") {
            // Returns at once, so options after it are never looked at; an option before it has
            // already been checked and may have failed.
            options.Help = true;
            return options;
        } else if (arg == "--version") {
            options.Version = true;
            return options;
        } else if (arg == "--thumbnailer") {
            // Its own arguments, which every other option's parsing would refuse.
            std::vector<std::string> rest(args.begin(), args.end());
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
            std::string error;
            options.Thumbnailer = TThumbnailerCommand::Parse(rest, error);
            if (!options.Thumbnailer)
                return fail(error);
            return options;
        } else if (arg == "--format") {
            const std::string* text = value();
            const auto format = text ? ParseFormat(*text) : std::nullopt;
            if (!format)
                return fail("--format takes one of " + FormatNames() + (text ? ", not '" + *text + "'" : ""));
            run.Output.Format = *format;
        } else if (arg == "--names") {
            const std::string* text = value();
            const auto style = text ? ParseNameStyle(*text) : std::nullopt;
            if (!style)
                return fail("--names takes one of " + NameStyleNames() +
                            (text ? ", not '" + *text + "'" : ""));
            run.Output.Names = *style;
        } else if (arg == "--quality") {
            const std::string* text = value();
            const auto quality = text ? ParseNumber<int32_t>(*text) : std::nullopt;
            if (!quality || *quality < 1 || *quality > 100)
                return fail("--quality takes a whole number from 1 to 100" +
                            (text ? ", not '" + *text + "'" : ""));
            run.Output.Quality = *quality;
            qualityGiven = true;
        } else if (arg == "--whole") {
            if (!setMode(TRunRequest::TMode::Whole))
                return fail(kOneMode);
        } else if (arg == "--pieces") {
            if (!setMode(TRunRequest::TMode::Pieces))
                return fail(kOneMode);
            const std::string* text = value();
            if (!text)
                return fail("--pieces needs a number");
            const auto pieces = ParseNumber<int32_t>(*text);
            if (!pieces || *pieces < 1)
                return fail("the number of pieces must be a whole number of at least 1, not '" + *text + "'");
            run.Pieces = *pieces;
            piecesGiven = true;
        } else if (arg == "--range") {
            if (!setMode(TRunRequest::TMode::Range))
                return fail(kOneMode);
            const std::string* start = value();
            const std::string* end = start ? value() : nullptr;
            if (!start || !end)
                return fail("--range needs a start and an end");
            bool startWhole = true;
            bool endWhole = true;
            const auto first = ParseTimeText(*start, &startWhole);
            const auto last = ParseTimeText(*end, &endWhole);
            if (!first)
                return fail("the start must be a time such as 12, 2.5 or 1:02.5, not '" + *start + "'");
            // A whole end second runs to its end, an instant only to itself.
            const int64_t lastUs = endWhole && last ? *last + 999999 : last.value_or(0);
            // The end is checked through lastUs. So "--range 5 5" passes as the whole fifth
            // second, and "--range 5.5 5" passes because 5500000 ≤ 5999999, while "--range 5 4.9"
            // fails.
            if (!last || lastUs < *first)
                return fail("the end must be a time such as 12, 2.5 or 1:02.5, not before the start, not '" +
                            *end + "'");
            // Worked example, "--range 3 5": seconds 3 to 5 with no StartUs or EndUs. For "--range
            // 2.5 5": StartUs 2500000 and EndUs 5999999. For "--range 3 4.25": EndUs 4250000.
            run.StartSecond = *first / 1000000;
            run.EndSecond = *last / 1000000;
            if (!startWhole)
                run.StartUs = *first;
            if (!endWhole)
                run.EndUs = *last;
            if (!startWhole && endWhole)
                run.EndUs = lastUs;
        } else if (arg == "--interval") {
            if (!setMode(TRunRequest::TMode::Interval))
                return fail(kOneMode);
            const std::string* text = value();
            const auto interval = text ? ParseTimeText(*text) : std::nullopt;
            // ParseTimeText returns microseconds, so the limit of 1000 is the 0.001 s that the
            // message names.
            if (!interval || *interval < 1000)
                return fail("--interval takes a time of at least 0.001 seconds, such as 10 or 2.5" +
                            (text ? ", not '" + *text + "'" : ""));
            run.IntervalUs = *interval;
        } else if (arg == "--at" || arg == "--frames") {
            const bool times = arg == "--at";
            if (!setMode(times ? TRunRequest::TMode::Times : TRunRequest::TMode::Frames))
                return fail(kOneMode);
            const std::string* text = value();
            if (!text)
                return fail(arg + " needs a comma-separated list");
            // Splits on every comma, passing empty items on as they are. For --frames, "1,,3" and
            // "1," fail because ParseNumber refuses an empty text. A length of npos in substr
            // means to the end.
            std::size_t start = 0;
            for (;;) {
                const std::size_t comma = text->find(',', start);
                const std::string item =
                    text->substr(start, comma == std::string::npos ? comma : comma - start);
                if (times) {
                    const auto time = ParseTimeText(item);
                    if (!time)
                        return fail("--at takes times such as 7, 3.5 or 0:03.5, not '" + item + "'");
                    run.TimesUs.push_back(*time);
                } else {
                    const auto frame = ParseNumber<int64_t>(item);
                    if (!frame || *frame < 0)
                        return fail("--frames takes frame numbers from 0, not '" + item + "'");
                    run.FrameNumbers.push_back(*frame);
                }
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (arg == "--spread" || arg == "--no-spread") {
            spread = arg == "--spread";
        } else if (arg == "--skip-dull" || arg == "--no-skip-dull") {
            skipDull = arg == "--skip-dull";
        } else if (arg == "--seek") {
            const std::string* text = value();
            if (!text || (*text != "exact" && *text != "fast"))
                return fail("--seek takes exact or fast" + (text ? ", not '" + *text + "'" : ""));
            run.Seek = *text == "fast" ? TSeekMode::Keyframe : TSeekMode::Exact;
        } else if (arg == "--deinterlace") {
            const std::string* text = value();
            if (!text || (*text != "auto" && *text != "always" && *text != "never"))
                return fail("--deinterlace takes auto, always or never" +
                            (text ? ", not '" + *text + "'" : ""));
            run.Deinterlace = *text == "always"  ? TDeinterlace::Always
                              : *text == "never" ? TDeinterlace::Never
                                                 : TDeinterlace::Auto;
        } else if (arg == "--size") {
            const std::string* text = value();
            if (!text)
                return fail("--size needs WIDTHxHEIGHT or WIDTH");
            // Splits at the first x. "640x360" gives both sides, and "640" gives a width whose
            // height follows the aspect. "640x", "x360" and "640x360x2" fail.
            const std::size_t x = text->find('x');
            const auto width = ParseNumber<int32_t>(text->substr(0, x));
            const auto height =
                x == std::string::npos ? std::optional<int32_t>() : ParseNumber<int32_t>(text->substr(x + 1));
            if (!width || (x != std::string::npos && !height))
                return fail("the size must be WIDTHxHEIGHT or WIDTH in whole pixels, not '" + *text + "'");
            if (*width < 1 || (height && *height < 1))
                return fail("the thumbnail width and height must be at least 1, not '" + *text + "'");
            run.Width = width;
            // Assigned even when there is no height, which also clears a height left by an earlier
            // --size.
            run.Height = height;
        } else if (arg == "--sheet" || arg == "--sprite") {
            static_assert(MaxSheetColumns == MaxSheetRows, "the usage text gives one limit for both");
            const std::string* text = value();
            // Without an x there is nothing to parse. "4x3" gives 4 columns and 3 rows; asking for
            // both --sheet and --sprite fills both and is refused after the loop.
            const std::size_t x = text ? text->find('x') : std::string::npos;
            const auto columns =
                x == std::string::npos ? std::nullopt : ParseNumber<int32_t>(text->substr(0, x));
            const auto rows =
                x == std::string::npos ? std::nullopt : ParseNumber<int32_t>(text->substr(x + 1));
            if (!columns || !rows || *columns < 1 || *rows < 1 || *columns > MaxSheetColumns ||
                *rows > MaxSheetRows)
                return fail(arg + " takes COLSxROWS, each a whole number from 1 to " +
                            std::to_string(MaxSheetColumns) + (text ? ", not '" + *text + "'" : ""));
            (arg == "--sheet" ? options.Choices.SheetColumns : options.Choices.SpriteColumns) = *columns;
            (arg == "--sheet" ? options.Choices.SheetRows : options.Choices.SpriteRows) = *rows;
        } else if (arg == "--sheet-width") {
            const std::string* text = value();
            // A missing or unparsable value becomes 0 and then goes through the same range check
            // as any other value.
            const int32_t width = text ? ParseNumber<int32_t>(*text).value_or(0) : 0;
            if (width < MinSheetWidth || width > MaxSheetWidth)
                return fail("--sheet-width takes a whole number of pixels from " +
                            std::to_string(MinSheetWidth) + " to " + std::to_string(MaxSheetWidth) +
                            (text ? ", not '" + *text + "'" : ""));
            run.Output.SheetWidth = width;
            sheetWidthGiven = true;
        } else if (arg == "--animated") {
            const std::string* text = value();
            const int32_t moments = text ? ParseNumber<int32_t>(*text).value_or(0) : 0;
            if (moments < 1 || moments > MaxPreviewMoments)
                return fail("--animated takes a whole number of moments from 1 to " +
                            std::to_string(MaxPreviewMoments) + (text ? ", not '" + *text + "'" : ""));
            options.Choices.PreviewMoments = moments;
        } else if (arg == "--animated-quality") {
            // The workers' own: the quality the batch settled for the preview.
            const std::string* text = value();
            const auto quality = text ? ParseNumber<int32_t>(*text) : std::nullopt;
            if (!quality || *quality < 1 || *quality > 100)
                return fail("--animated-quality takes a whole number from 1 to 100");
            options.Choices.PreviewQuality = *quality;
        } else if (arg == "--quiet" || arg == "-q") {
            options.Quiet = true;
        } else if (arg == "--clean" || arg == "--new-folder") {
            // The same option given twice also trips this test: "--clean --clean" is refused.
            if (options.Choices.Clean || options.NewFolder)
                return fail("choose one of --clean and --new-folder");
            (arg == "--clean" ? options.Choices.Clean : options.NewFolder) = true;
        } else if (arg == "--out") {
            const std::string* text = value();
            if (!text || text->empty())
                return fail("--out needs a folder");
            options.OutFolder = *text;
        } else if (arg == "--recursive" || arg == "-r") {
            options.Recursive = true;
        } else if (arg == "--files-from") {
            const std::string* text = value();
            if (!text || text->empty())
                return fail("--files-from needs a file, or '-' for standard input");
            options.FilesFrom = *text;
        } else if (arg == "-0" || arg == "--null") {
            options.NullSeparated = true;
        } else if (arg == "--jobs" || arg == "-j") {
            const std::string* text = value();
            // 'auto' is stored as 0, and so is a plain 0. RunBatch replaces 0 with
            // TBatchRunner::AutoJobs().
            const auto jobs =
                text && *text != "auto" ? ParseNumber<int32_t>(*text) : std::optional<int32_t>(0);
            if (!text || !jobs || *jobs < 0 || *jobs > 1024)
                return fail("--jobs takes 'auto' or a whole number from 1 to 1024" +
                            (text ? ", not '" + *text + "'" : ""));
            options.Jobs = *jobs;
        } else if (arg == "--timeout") {
            const std::string* text = value();
            const double seconds = text ? ParseNumber<double>(*text).value_or(0) : 0;
            // The negated test also refuses NaN, which compares false with everything. Infinity
            // and negative values fail the bounds.
            if (!(seconds > 0) || seconds > 1e7)
                return fail("--timeout takes a number of seconds above 0" +
                            (text ? ", not '" + *text + "'" : ""));
            options.TimeoutSeconds = seconds;
        } else if (arg == "--skip-done") {
            options.SkipDone = true;
        } else if (arg == "--json") {
            options.Json = true;
        } else if (arg == "--shard") {
            const std::string* text = value();
            const std::size_t slash = text ? text->find('/') : std::string::npos;
            const auto shard =
                slash == std::string::npos ? std::nullopt : ParseNumber<int32_t>(text->substr(0, slash));
            const auto count =
                slash == std::string::npos ? std::nullopt : ParseNumber<int32_t>(text->substr(slash + 1));
            // For example, "2/4" is shard 2 of 4, while "0/4", "5/4" and a bare "4" fail. A count
            // of 1 keeps every video, since Library filters only when ShardCount > 1.
            if (!shard || !count || *count < 1 || *shard < 1 || *shard > *count)
                return fail("--shard takes K/N, a shard K from 1 to N" +
                            (text ? ", not '" + *text + "'" : ""));
            options.Shard = *shard;
            options.ShardCount = *count;
        } else if (arg == "--worker") {
            // None of the options from here to --probe are in the usage text. RunWorker reads
            // --key, --into and --probe to rebuild the one video it was given.
            options.Worker = true;
        } else if (arg == "--key") {
            const std::string* text = value();
            if (!text)
                return fail("--key needs a name");
            options.WorkerKey = *text;
        } else if (arg == "--into") {
            const std::string* base = value();
            const std::string* name = base ? value() : nullptr;
            if (!name)
                return fail("--into needs a folder and a name");
            options.IntoBase = *base;
            options.IntoName = *name;
        } else if (arg == "--decode-threads") {
            const std::string* text = value();
            const auto threads = text ? ParseNumber<int32_t>(*text) : std::nullopt;
            if (!threads || *threads < 0 || *threads > 64)
                return fail("--decode-threads takes a whole number from 0 to 64");
            run.DecodeThreads = *threads;
        } else if (arg == "--probe") {
            options.Probe = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            return fail("unknown option '" + arg + "'");
        } else {
            options.Videos.push_back(arg);
        }
    }
    // The combination checks run after every argument has been seen, so the order of options does
    // not matter to them.
    if (options.Videos.empty() && options.FilesFrom.empty())
        return fail("no video given");
    if (options.NullSeparated && options.FilesFrom.empty())
        return fail("-0 goes with --files-from");
    // A worker makes exactly one video, into the folder named by --into.
    if (options.Worker && (options.Videos.size() != 1 || options.IntoName.empty()))
        return fail("--worker takes one video and --into");
    // IsBatch also counts --files-from, so --new-folder is refused with a list even when the list
    // holds a single name.
    if (options.NewFolder && IsBatch(options))
        return fail("--new-folder goes with one video: in a batch each video's folder follows from its path");
    if (options.Choices.WantsSprite()) {
        // Its tiles are the frames every --interval, exactly at each cue's start.
        static const std::map<TRunRequest::TMode, std::string> modeOptions = {
            {TRunRequest::TMode::Whole, "--whole"},
            {TRunRequest::TMode::Range, "--range"},
            {TRunRequest::TMode::Pieces, "--pieces"},
            {TRunRequest::TMode::Times, "--at"},
            {TRunRequest::TMode::Frames, "--frames"}};
        // Of the modes, only --interval may come with --sprite. With no mode given, Interval is
        // forced below.
        if (modeGiven && run.Mode != TRunRequest::TMode::Interval)
            return fail("--sprite cannot go with " + modeOptions.at(run.Mode) +
                        ": its frames are one every --interval");
        if (options.Choices.WantsSheet())
            return fail("--sprite cannot go with --sheet: choose one picture of the two");
        if (skipDull.value_or(false) || spread.value_or(false) || run.Seek == TSeekMode::Keyframe)
            return fail("--sprite takes the exact frame at each cue's start: not with --skip-dull, --spread "
                        "or --seek fast");
        run.Mode = TRunRequest::TMode::Interval;
    }
    // Checked after the loop, so "--sheet-width 2000 --sheet 4x3" is accepted in that order.
    if (sheetWidthGiven && !options.Choices.WantsSheet())
        return fail("--sheet-width goes with --sheet");
    if (options.Choices.WantsSheet()) {
        if (run.Mode != TRunRequest::TMode::Pieces)
            return fail("--sheet goes with the pieces mode, not with --whole, --range, --interval, --at or "
                        "--frames");
        // A 4x3 sheet takes 12 pieces, one per tile, unless --pieces set the count.
        if (!piecesGiven)
            run.Pieces = options.Choices.SheetColumns * options.Choices.SheetRows;
    }
    if (options.Choices.WantsPreview()) {
        // A preview is made alone when no mode, sheet or sprite was asked for. Its quality comes
        // from --quality when given, else TAnimatedPreview::DefaultQuality. A worker's
        // --animated-quality has already set it, and that value wins.
        options.Choices.PreviewOnly =
            !modeGiven && !options.Choices.WantsSheet() && !options.Choices.WantsSprite();
        if (options.Choices.PreviewQuality == 0)
            options.Choices.PreviewQuality =
                qualityGiven ? run.Output.Quality : TAnimatedPreview::DefaultQuality;
        if (options.Choices.PreviewOnly && (options.Choices.Clean || options.NewFolder))
            return fail("--clean and --new-folder go with thumbnails, not with --animated alone");
    }
    if (spread.value_or(false) && run.Mode != TRunRequest::TMode::Pieces)
        return fail("--spread goes with the pieces mode");
    // Whole and Range take every frame, so there is no single frame to skip past or to seek to
    // quickly.
    const bool singleFrames = run.Mode != TRunRequest::TMode::Whole && run.Mode != TRunRequest::TMode::Range;
    if ((skipDull.value_or(false) || run.Seek == TSeekMode::Keyframe) && !singleFrames)
        return fail("--skip-dull and --seek go with single frames: --pieces, --interval, --at or --frames");
    // A sheet or a preview alone is looked at as a whole: over the whole video, and without blank tiles.
    run.Placement = spread.value_or(options.Choices.WantsSheet()) ? TRunRequest::TPlacement::Spread
                                                                  : TRunRequest::TPlacement::Seconds;
    // For example, "--sheet 4x3" alone gives Spread and SkipDull. Adding --no-spread gives whole
    // seconds but still skips dull frames. "--animated 5" alone skips dull frames at whole
    // seconds.
    run.SkipDull = skipDull.value_or(options.Choices.WantsSheet() || options.Choices.PreviewOnly);
    return options;
}

void TThumbsCommand::InstallStopHandlers() {
    // SA_RESETHAND: a second Ctrl+C is not ignored while the job finishes its file.
    KeepStopOn(SIGINT, SA_RESTART | SA_RESETHAND);
    // SA_RESTART keeps a blocking read or wait going once the handler has set the flag. After the
    // first signal the default action is back, so a second one ends the process with no summary.
    KeepStopOn(SIGTERM, SA_RESTART | SA_RESETHAND);
}

// For example, 30 of 120 at 12.4/s gives "Processing: 30/120 · 12/s · … left", where the time left
// is 90 / 12.4, rounded to 7 seconds. A rate of zero, NaN or infinity leaves out the rate and the
// time; that happens when a first tile is measured over no time. Writing more than the total
// counts as 0 left.
std::string TThumbsCommand::ProgressLine(int64_t written, int64_t total, double rate) {
    std::string line = "Processing: " + std::to_string(written) + "/" + std::to_string(total);
    if (rate > 0 && std::isfinite(rate)) {
        const int64_t left = std::max<int64_t>(total - written, 0);
        line += " \u00b7 " + std::to_string(std::llround(rate)) + "/s \u00b7 " +
                DurationText(std::llround(static_cast<double>(left) / rate)) + " left";
    }
    return line;
}

void TThumbsCommand::ShowProgress(const std::string& line) {
    // \r returns to the start of the line, and ESC[K erases whatever an earlier, longer line left
    // past the new text.
    FErr << '\r' << line << "\x1b[K" << std::flush;
    FProgressShown = true;
}

void TThumbsCommand::ClearProgress() {
    // Writes only when a line is on screen, so output that never showed progress gets no stray
    // escape.
    if (FProgressShown)
        FErr << "\r\x1b[K" << std::flush;
    FProgressShown = false;
}

// Precedence is Help, Version, then Thumbnailer (set only when Parse stopped at --thumbnailer),
// then worker, then single video or batch.
int TThumbsCommand::Run(const TThumbsOptions& options) {
    if (options.Help) {
        FOut << Usage();
        return ExitDone;
    }
    if (options.Version) {
        FOut << VersionLine() << '\n';
        return ExitDone;
    }
    if (options.Thumbnailer)
        return TThumbnailerCommand(FErr).Run(*options.Thumbnailer);
    if (options.Worker)
        return RunWorker(options);
    // A time limit needs a worker to stop, even for one video.
    return IsBatch(options) || options.TimeoutSeconds > 0 ? RunBatch(options) : RunSingle(options);
}

// Collects the videos through one TLibraryScan: every named path, then each listed name. It prints
// the scan's problems and keeps only this shard. On nullopt, exitCode tells the caller why:
// ExitFailed for an unreadable list or when nothing was found, ExitUsage for the scan's refusal.
std::optional<std::vector<TLibraryVideo>> TThumbsCommand::Library(const TThumbsOptions& options,
                                                                  int& exitCode) {
    exitCode = ExitUsage;
    TLibraryScan scan(options.OutFolder, options.Recursive);
    for (const std::string& path : options.Videos)
        scan.Add(path);
    if (!options.FilesFrom.empty()) {
        std::ifstream file;
        if (options.FilesFrom != "-") {
            // Opened in binary mode so that a NUL-separated list and CRLF lines reach ListedNames
            // unchanged.
            file.open(options.FilesFrom, std::ios::binary);
            if (!file) {
                FErr << "quorvane-thumbs: Cannot read the list " << PrintablePath(options.FilesFrom) << ": "
                     << std::strerror(errno) << '\n';
                exitCode = ExitFailed;
                return std::nullopt;
            }
        }
        for (const std::string& path :
             ListedNames(options.FilesFrom == "-" ? std::cin : file, options.NullSeparated))
            scan.AddListed(path);
    }
    // Problems are reported but are not fatal: the videos that were found still run.
    for (const std::string& problem : scan.Problems())
        FErr << "quorvane-thumbs: " << PrintablePath(problem) << '\n';
    std::vector<TLibraryVideo> videos;
    try {
        videos = scan.Videos();
    } catch (const ERunRefused& refusal) {
        FErr << "quorvane-thumbs: " << PrintablePath(refusal.what()) << '\n';
        return std::nullopt;
    }
    if (videos.empty()) {
        // Nothing to do because nothing was found is a failure; an empty shard below is not.
        std::string inputs;
        for (const std::string& path : options.Videos)
            inputs += (inputs.empty() ? "" : ", ") + PrintablePath(path);
        if (!options.FilesFrom.empty())
            inputs += (inputs.empty() ? "the list " : ", the list ") + PrintablePath(options.FilesFrom);
        FErr << "quorvane-thumbs: No video found in " << inputs << '\n';
        exitCode = ExitFailed;
        return std::nullopt;
    }
    // An empty shard gives an empty list, not nullopt. RunSingle then returns ExitDone, and a
    // batch has nothing to run.
    if (options.ShardCount > 1)
        std::erase_if(videos, [&](const TLibraryVideo& video) {
            return TLibraryScan::ShardOf(video.Key, options.ShardCount) != options.Shard;
        });
    return videos;
}

// Errors go to err in every format. With --json, each report is one object on out and nothing else
// goes there. Otherwise a failed video prints nothing more; any other gets a status line (unless
// --quiet) and then one path per result. In a batch, for example, "a.mp4: Done: 12/12" is followed
// by the output folder.
void TThumbsCommand::PrintResult(const TThumbsOptions& options, const TVideoReport& report,
                                 const std::string& prefix) {
    ClearProgress();
    using TStatus = TVideoReport::TStatus;
    if (report.Status == TStatus::Failed && !report.Error.empty())
        FErr << "quorvane-thumbs: " << PrintablePath(report.Error) << '\n';
    if (options.Json) {
        FOut << report.Json() << '\n' << std::flush;
        return;
    }
    if (report.Status == TStatus::Failed)
        return;
    if (!options.Quiet) {
        FOut << prefix;
        if (report.Status == TStatus::Skipped)
            FOut << "Skipped: done earlier";
        else
            FOut << (report.Status == TStatus::Done ? "Done: " : "Stopped: ") << report.Files << '/'
                 << report.Expected << (report.Note.empty() ? "" : " \u2014 " + report.Note);
        FOut << '\n';
    }
    if (!report.Output.empty())
        FOut << PrintablePath(report.Output) << '\n';
    if (!report.Sheet.empty())
        FOut << PrintablePath(report.Sheet) << '\n';
    if (!report.Vtt.empty())
        FOut << PrintablePath(report.Vtt) << '\n';
    if (!report.Preview.empty())
        FOut << PrintablePath(report.Preview) << '\n';
    FOut << std::flush;
}

// Goes through Library as a batch does, so the single path is checked, scanned and sharded the
// same way. Only the first video found is made.
int TThumbsCommand::RunSingle(const TThumbsOptions& options) {
    int refusal = ExitUsage;
    const auto library = Library(options, refusal);
    if (!library)
        return refusal;
    if (library->empty())
        return ExitDone; // the one video lies in another shard
    const TLibraryVideo& video = library->front();
    if (options.SkipDone) {
        // --skip-done is checked here for a single video; in a batch the runner is given SkipDone
        // instead.
        if (const auto skipped = TBatchRunner::DoneEarlier(video, options.Choices)) {
            PrintResult(options, *skipped, {});
            return ExitDone;
        }
    }
    TVideoReport report;
    const int exitCode = RunOne(options, video, report);
    PrintResult(options, report, {});
    return exitCode;
}

int TThumbsCommand::RunWorker(const TThumbsOptions& options) {
    // The batch alone decides when its workers stop, with a SIGTERM each: Ctrl+C on a terminal
    // reaches the whole process group, and a worker that took it as well would die at the batch's
    // SIGTERM, in the middle of a file, once its own handler had been reset.
    signal(SIGINT, SIG_IGN);
    // No SA_RESETHAND here: every SIGTERM only sets the flag, so the worker always reaches a point
    // between files before stopping.
    KeepStopOn(SIGTERM, SA_RESTART);
    // The video is rebuilt from what the batch passed: its path, its key (the path when no key was
    // given), and the folder and name from --into.
    TLibraryVideo video;
    video.Path = options.Videos.front();
    video.Key = options.WorkerKey.empty() ? video.Path : options.WorkerKey;
    video.SaveFolder = options.IntoBase;
    video.FolderName = options.IntoName;
    video.Probe = options.Probe;
    TVideoReport report;
    RunOne(options, video, report);
    if (report.Status == TVideoReport::TStatus::Failed && !report.Error.empty())
        FOut << WorkerLine("error", report.Error);
    if (!report.Note.empty())
        FOut << WorkerLine("note", report.Note);
    if (!report.Sheet.empty())
        FOut << WorkerLine("sheet", report.Sheet);
    if (!report.Vtt.empty())
        FOut << WorkerLine("vtt", report.Vtt);
    if (!report.Preview.empty())
        FOut << WorkerLine("preview", report.Preview);
    // The "end STATUS FILES EXPECTED" line is written after every named line and comes last on
    // out.
    FOut << "end " << TVideoReport::StatusName(report.Status) << ' ' << report.Files << ' ' << report.Expected
         << '\n'
         << std::flush;
    // Only Done exits with ExitDone. A Skipped or Stopped worker exits with ExitFailed, and its
    // real status is in the end line.
    return report.Status == TVideoReport::TStatus::Done ? ExitDone : ExitFailed;
}

int TThumbsCommand::RunBatch(const TThumbsOptions& options) {
    int refusal = ExitUsage;
    const auto library = Library(options, refusal);
    if (!library)
        return refusal;
    const std::vector<TLibraryVideo>& videos = *library;
    TBatchSettings settings;
    // Workers are this program's own binary, taken from the folder it runs from.
    settings.Worker = ExecutableFolder() + "/quorvane-thumbs";
    settings.Choices = options.Choices;
    settings.Jobs = options.Jobs > 0 ? options.Jobs : TBatchRunner::AutoJobs();
    settings.TimeoutSeconds = options.TimeoutSeconds;
    settings.SkipDone = options.SkipDone;
    // The runner reads the flag through this lambda; only the signal handler ever sets it.
    settings.StopRequested = [] { return StopSignal != 0; };
    TBatchRunner runner(settings);

    int64_t done = 0, skipped = 0, stopped = 0, passedOver = 0;
    std::vector<std::string> failed;
    const auto started = std::chrono::steady_clock::now();
    auto lastShown = std::chrono::steady_clock::time_point{};
    const bool showProgress = FInPlace && !options.Quiet;
    // Passing now forces a redraw; otherwise a line is drawn at most once every 100 ms. ended
    // counts done, skipped, passed-over and failed videos, but not stopped ones. For example, 40
    // of 100 ended with 3 failed shows "Processing: 40/100 videos · 3 failed".
    const auto progress = [&](bool now) {
        const auto at = std::chrono::steady_clock::now();
        if (!showProgress || (!now && at - lastShown < std::chrono::milliseconds(100)))
            return;
        lastShown = at;
        const int64_t ended = done + skipped + passedOver + static_cast<int64_t>(failed.size());
        std::string line =
            "Processing: " + std::to_string(ended) + "/" + std::to_string(videos.size()) + " videos";
        if (!failed.empty())
            line += " \u00b7 " + std::to_string(failed.size()) + " failed";
        const double seconds = std::chrono::duration<double>(at - started).count();
        if (const auto left =
                TBatchRunner::SecondsLeft(seconds, ended, skipped, static_cast<int64_t>(videos.size())))
            line += " \u00b7 " + DurationText(*left) + " left";
        ShowProgress(line);
    };
    runner.OnStarted = [&](std::size_t) { progress(false); };
    runner.OnPassedOver = [&](std::size_t) {
        // Passed-over videos count toward the progress line but are not named in the summary
        // below.
        ++passedOver;
        progress(true);
    };
    runner.OnProgress = [&](std::size_t, int64_t, int64_t) { progress(false); };
    runner.OnFinished = [&](std::size_t index, const TVideoReport& report) {
        switch (report.Status) {
        case TVideoReport::TStatus::Done:
            ++done;
            break;
        case TVideoReport::TStatus::Skipped:
            ++skipped;
            break;
        case TVideoReport::TStatus::Stopped:
            ++stopped;
            break;
        case TVideoReport::TStatus::Failed:
            failed.push_back(videos[index].Path);
            break;
        }
        // Each result line is prefixed with the video's path, so lines from videos finishing in
        // any order can still be told apart.
        PrintResult(options, report, PrintablePath(videos[index].Path) + ": ");
        progress(true);
    };
    const bool finished = runner.Run(videos);
    ClearProgress();
    if (!options.Json) {
        std::string line = "quorvane-thumbs: " + std::to_string(done) + " done, " + std::to_string(skipped) +
                           " skipped, " + std::to_string(failed.size()) + " failed";
        if (stopped > 0)
            line += ", " + std::to_string(stopped) + " stopped";
        for (std::size_t i = 0; i < failed.size(); ++i)
            line += (i == 0 ? ": " : ", ") + PrintablePath(failed[i]);
        FErr << line << '\n';
    }
    // A false result gives 128 plus the signal: 130 for SIGINT, 143 for SIGTERM.
    if (!finished)
        return 128 + StopSignal;
    return failed.empty() ? ExitDone : ExitFailed;
}

// Fills the report step by step and returns the exit status. Every return goes through finish,
// which sets the status, the error and the elapsed seconds. The order is fixed: check the file,
// open it, plan, create the folder, then make a preview alone, or clean up, write sprites or
// thumbnails with the sheet, and finish with the preview and the done record.
int TThumbsCommand::RunOne(const TThumbsOptions& options, const TLibraryVideo& video, TVideoReport& report) {
    using TStatus = TVideoReport::TStatus;
    const auto started = std::chrono::steady_clock::now();
    report.Source = video.Path;
    // Taken before the run, so the record describes the file as it was when it was read; with no
    // stamp, no record is written.
    report.Stamp = TDoneRecord::StampOf(video.Path);
    report.Status = TStatus::Failed;
    const auto finish = [&](TStatus status, const std::string& error, int exitCode) {
        report.Status = status;
        report.Error = error;
        report.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return exitCode;
    };
    if (const std::string problem = VideoFileProblem(video.Path); !problem.empty())
        return finish(TStatus::Failed, problem, ExitFailed);

    try {
        TDecoder decoder("");
        try {
            decoder.SetDeinterlace(options.Choices.Run.Deinterlace);
            decoder.Open(video.Path);
        } catch (const EMPEG2Error&) {
            // A file found by probing that holds no video is only not one of the library's videos.
            if (options.Probe) {
                FOut << "notvideo\n" << std::flush;
                return finish(TStatus::Skipped, {}, ExitDone);
            }
            throw;
        }
        const TVideoInfo& info = decoder.Info();
        report.Video = info;
        // A worker tells the batch the display size, frame rate and duration as soon as the video
        // is open.
        if (options.Worker)
            FOut << "video " << info.DisplayWidth << ' ' << info.DisplayHeight << ' ' << info.FrameRate << ' '
                 << info.Duration << '\n';

        TRunRequest request = options.Choices.Run;
        request.VideoPath = video.Path;
        // Made absolute and normalized: run from /home/u, "out/./a/../b" becomes "/home/u/out/b".
        request.SaveFolder = std::filesystem::absolute(video.SaveFolder).lexically_normal().string();
        request.FolderName = video.FolderName;
        if (options.Choices.WantsSprite())
            TSpriteSheet::SettleRequest(request, info);
        std::optional<TRunPlan> made;
        std::optional<TSpriteSheet> sprite;
        try {
            made.emplace(request, info);
            if (options.Choices.WantsSprite())
                sprite.emplace(*made, options.Choices.SpriteColumns, options.Choices.SpriteRows);
        } catch (const ERunRefused& refusal) {
            // OutsideVideo turns the refusal into a usage error instead of a failed file.
            return finish(TStatus::Failed, refusal.what(), refusal.OutsideVideo ? ExitUsage : ExitFailed);
        }
        TRunPlan& plan = *made;
        std::error_code error;
        // create_directories also returns false when the folder already exists; only a set error
        // counts as failure.
        if (!std::filesystem::create_directories(request.SaveFolder, error) && error)
            return finish(TStatus::Failed,
                          "Cannot create the folder " + request.SaveFolder + ": " + error.message(),
                          ExitFailed);
        // Preview alone: one expected file, no thumbnails and no done record. Parse has already
        // refused --clean and --new-folder in this case.
        if (options.Choices.PreviewOnly) {
            report.Facts = PlanFacts(plan, options.Choices);
            report.Expected = 1;
            if (options.Worker)
                FOut << "info " << report.Facts << '\n' << std::flush;
            if (const TSaveResult saved = SavePreview(decoder, plan, options.Choices); !saved)
                return finish(TStatus::Failed, saved.Error, ExitFailed);
            report.Files = 1;
            report.Preview = plan.PreviewPath();
            return finish(TStatus::Done, {}, ExitDone);
        }
        // --clean removes this format's earlier files first. --new-folder moves to a fresh folder
        // only when earlier files are present, so a folder without them is reused.
        if (options.Choices.Clean) {
            plan.RemoveEarlier();
            if (sprite)
                sprite->RemoveEarlier();
        } else if (options.NewFolder &&
                   (!plan.EarlierThumbnails().empty() || (sprite && !sprite->EarlierFiles().empty())))
            plan.KeepApart();
        // Gone before the first file is written: a run that does not finish leaves no record.
        if (const std::string kept = TDoneRecord::RemoveFrom(plan.OutputFolder()); !kept.empty())
            return finish(TStatus::Failed, kept, ExitFailed);
        report.Facts = PlanFacts(plan, options.Choices);
        report.Output = plan.OutputFolder();
        // A sprite's expected count is its grid images, not its tiles.
        report.Expected = sprite ? sprite->ImageCount() : plan.Total();
        if (options.Worker)
            FOut << "info " << report.Facts << '\n' << WorkerLine("output", report.Output) << std::flush;

        // After the run's own files: the preview, once the decoder is free, then the record, written
        // last since it claims every file above.
        const auto finishDone = [&] {
            if (options.Choices.WantsPreview()) {
                if (const TSaveResult saved = SavePreview(decoder, plan, options.Choices); !saved)
                    return finish(TStatus::Failed, saved.Error, ExitFailed);
                report.Preview = plan.PreviewPath();
            }
            if (report.Stamp) {
                const TDoneRecord record(video.Key, *report.Stamp, ChoicesKey(options.Choices));
                if (const TSaveResult saved = record.WriteTo(plan.OutputFolder(), report.Files); !saved)
                    return finish(TStatus::Failed, saved.Error, ExitFailed);
            }
            return finish(TStatus::Done, {}, ExitDone);
        };
        if (sprite) {
            // Tiles are told as the thumbnails are, at most ten times a second.
            const auto tilesFrom = std::chrono::steady_clock::now();
            auto toldAt = std::chrono::steady_clock::time_point{};
            // The sprite checks for a stop itself through this; the thumbnails below are stopped
            // by the wait loop instead.
            sprite->StopRequested = [] { return StopSignal != 0; };
            sprite->OnTile = [&](int64_t taken, int64_t total) {
                const auto now = std::chrono::steady_clock::now();
                // Progress is shown only on a terminal without --quiet, or as lines for the batch.
                // On the first tile, seconds may be about 0, and ProgressLine leaves out a rate
                // that is not finite.
                if (!((FInPlace && !options.Quiet) || options.Worker) ||
                    now - toldAt < std::chrono::milliseconds(100))
                    return;
                toldAt = now;
                const double seconds = std::chrono::duration<double>(now - tilesFrom).count();
                if (options.Worker)
                    FOut << "progress " << taken << ' ' << total << '\n' << std::flush;
                else
                    ShowProgress(ProgressLine(taken, total, static_cast<double>(taken) / seconds));
            };
            const TSaveResult saved = sprite->Write(decoder);
            // Counted before the checks, so a stopped or failed sprite still reports the images it
            // wrote.
            report.Files = sprite->ImagesWritten();
            // A stop takes precedence over an error: the status is 128 + StopSignal.
            if (sprite->Stopped())
                return finish(TStatus::Stopped, {}, 128 + StopSignal);
            if (!saved)
                return finish(TStatus::Failed, saved.Error, ExitFailed);
            report.Vtt = sprite->VttPath();
            return finishDone();
        }

        int exitCode = ExitFailed;
        std::vector<TSheetPiece> pieces;
        TConvertThread thread(decoder, plan);
        // In a positions run, each file's asked and actual times go to the report (and to the
        // batch as a "piece" line). With --sheet, its path is kept for the grid as well.
        const bool piecesMode = plan.TakesPositions();
        const bool showProgress = (FInPlace && !options.Quiet) || options.Worker;
        auto lastShown = std::chrono::steady_clock::time_point{};
        thread.OnSaved = [&](const TConvertProgress& progress) {
            report.Files = progress.Written;
            report.Expected = progress.Total;
            if (piecesMode) {
                // Milliseconds to seconds: an AskedMs of 7000 and a PositionMs of 7040 become 7
                // and 7.04.
                TPieceReport piece{std::filesystem::path(progress.Path).filename().string(),
                                   static_cast<double>(progress.AskedMs) / 1000,
                                   static_cast<double>(progress.PositionMs) / 1000};
                if (options.Worker)
                    FOut << WorkerLine("piece", std::to_string(piece.AskedSeconds) + " " +
                                                    std::to_string(piece.ActualSeconds) + " " + piece.File);
                report.Pieces.push_back(std::move(piece));
                if (options.Choices.WantsSheet())
                    pieces.push_back({progress.Path, progress.PositionMs});
            }
            // Told at most ten times a second: a terminal is slower than the job.
            const auto now = std::chrono::steady_clock::now();
            if (!showProgress || now - lastShown < std::chrono::milliseconds(100))
                return;
            lastShown = now;
            if (options.Worker)
                FOut << "progress " << progress.Written << ' ' << progress.Total << '\n' << std::flush;
            else
                ShowProgress(ProgressLine(progress.Written, progress.Total, progress.Rate));
        };
        // The failure is recorded through finish right here; exitCode stays ExitFailed for the
        // check after the wait.
        thread.OnError = [&](const TConvertProgress& progress) {
            report.Files = progress.Written;
            finish(TStatus::Failed, thread.ErrorMessage(), ExitFailed);
            exitCode = ExitFailed;
        };
        thread.OnDone = [&](const TConvertProgress& progress) {
            // A range cut at the end runs to the last frame there is, so what exists is its total.
            const bool cut = plan.RangeCut();
            report.Files = progress.Written;
            // If the plan counted 525 frames and 375 were written before the video ended, the
            // report says 375/375 with the note, not 375/525.
            report.Expected = cut ? std::min(progress.Total, progress.Written) : progress.Total;
            report.Note =
                cut ? "the range is cut at the end of the video (" + std::to_string(info.Duration) + " s)"
                    : plan.ResultNote(progress.Written);
            exitCode = finish(TStatus::Done, {}, ExitDone);
        };
        thread.OnStopped = [&](const TConvertProgress& progress) {
            report.Files = progress.Written;
            report.Expected = progress.Total;
            exitCode = finish(TStatus::Stopped, {}, 128 + StopSignal);
        };
        // Every callback is set before Resume.
        thread.Resume();
        // The handler only sets the flag: the stop itself is asked for here, between two files.
        while (!thread.WaitFinished(std::chrono::milliseconds(20))) {
            if (StopSignal != 0)
                thread.Terminate();
        }
        // Waits for the thread to end in full before the decoder and the pieces are used on this
        // thread.
        thread.WaitFor();
        // A stopped or failed run ends here, with no sheet, no preview and no record.
        if (exitCode != ExitDone)
            return exitCode;
        // Drawn here, on the thread that owns the application, once every piece is on disk.
        if (options.Choices.WantsSheet()) {
            const TSaveResult saved = SaveSheet(plan, pieces, options.Choices);
            if (!saved)
                return finish(TStatus::Failed, saved.Error, ExitFailed);
            report.Sheet = plan.SheetPath();
        }
        return finishDone();
    } catch (const EMPEG2Error& e) {
        return finish(TStatus::Failed,
                      e.Cause.empty() ? std::string(e.what()) : std::string(e.what()) + ": " + e.Cause,
                      ExitFailed);
    } catch (const std::exception& e) {
        // Ours, and those of std::filesystem and std::thread: each ends the run with its cause.
        return finish(TStatus::Failed, e.what(), ExitFailed);
    }
}
