/*
 * The constructor settles the request once. It picks the thumbnail size, refuses what cannot run,
 * cuts a whole-second range at the video's last second, places the positions of the single-frame
 * modes, names the base and video folders, and refuses a run whose longest file name is too long.
 * The other members derive paths, counts and notes from that stored state. Only KeepApart changes
 * it afterwards, moving the folder name so that every later path follows.
 */
#include "convert/RunPlan.h"

#include "convert/JobDefaults.h"
#include "convert/OutputBase.h"
#include "convert/SaveFileBytes.h"
#include "convert/ThumbnailFolder.h"
#include "convert/ThumbnailName.h"
#include "convert/TimeText.h"
#include "platform/Rounding.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace {

// One path component only: no slash, and not "." or "..", which would step out of the base folder
// or stay at it.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Later paths are made by appending to the base, so it must end in a slash.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string FormatTitle(TOutputFormat format) {
    switch (format) {
    case TOutputFormat::Jpeg:
        return "JPEG";
    case TOutputFormat::Webp:
        return "WebP";
    case TOutputFormat::Png:
        break;
    }
    return "PNG";
}

// Empty when the request can run; else why not.
std::string Refusal(const TRunRequest& request, int32_t width, int32_t height, const std::string& videoName) {
    using TMode = TRunRequest::TMode;
    if (width < 1 || height < 1)
        return "The thumbnail size " + std::to_string(width) + "x" + std::to_string(height) +
               " is too small: width and height must be at least 1.";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const int32_t side = MaxPictureSide(request.Output.Format);
    if (width > side || height > side)
        return "The thumbnail size " + size + " is too large for " + FormatTitle(request.Output.Format) +
               ": its pictures are at most " + std::to_string(side) + " pixels on a side.";
    // Multiplied in 64 bits, so two sides each within a format's limit cannot overflow before the
    // compare. 7680x4320 is 33,177,600 pixels and passes, while 7680x4321 does not.
    if (int64_t{width} * height > MaxThumbnailPixels)
        return "The thumbnail size " + size + " is too large: a thumbnail has at most " +
               std::to_string(MaxThumbnailPixels) + " pixels (7680x4320).";
    if (request.Mode == TMode::Range && request.EndSecond < request.StartSecond)
        return "The end second " + std::to_string(request.EndSecond) + " lies before the start second " +
               std::to_string(request.StartSecond) + ".";
    if (request.Output.Quality < 1 || request.Output.Quality > 100)
        return "The quality " + std::to_string(request.Output.Quality) +
               " is out of range: it must be 1 to 100.";
    if (request.Mode == TMode::Pieces && request.Pieces < 1)
        return "The number of pieces must be at least 1, not " + std::to_string(request.Pieces) + ".";
    // A missing end falls back to the start of the second after EndSecond. For example, StartUs
    // 2,500,000 with EndSecond 1 gives an end of 2,000,000, before the start, so the request is
    // refused.
    if (request.Mode == TMode::Range && (request.StartUs || request.EndUs)) {
        const int64_t start = request.StartUs.value_or(request.StartSecond * 1000000);
        const int64_t end = request.EndUs.value_or((request.EndSecond + 1) * 1000000);
        if (start < 0 || end < start)
            return "The end " + SecondsText(end) + " s lies before the start " + SecondsText(start) + " s.";
    }
    // This also keeps PlacePositions from dividing by zero when it counts the interval's frames.
    if (request.Mode == TMode::Interval && request.IntervalUs < 1000)
        return "The interval must be at least 0.001 seconds.";
    if (request.Mode == TMode::Times && request.TimesUs.empty())
        return "No time was given.";
    if (request.Mode == TMode::Frames && request.FrameNumbers.empty())
        return "No frame number was given.";
    // Entries are checked here only for their sign; those past the video's end are left out later,
    // in PlacePositions.
    for (const int64_t time : request.TimesUs)
        if (time < 0)
            return "The time " + std::to_string(time) + " us lies before the start.";
    for (const int64_t frame : request.FrameNumbers)
        if (frame < 0)
            return "The frame number " + std::to_string(frame) + " is negative: frames count from 0.";
    // The name becomes a folder and file names: it must stay one plain name inside the base folder.
    if (!IsPlainName(videoName))
        return "\"" + videoName + "\" cannot name the output folder.";
    // An empty FolderName means one derived from the video, so only a name that was given is
    // checked.
    if (!request.FolderName.empty() && !IsPlainName(request.FolderName))
        return "\"" + request.FolderName + "\" cannot name the output folder.";
    return {};
}

} // namespace

TRunPlan::TRunPlan(TRunRequest request, const TVideoInfo& video)
    : FRequest(std::move(request)), FVideo(video), FVideoName(VideoNameOf(FRequest.VideoPath)) {
    // The width is settled first, because the default height is scaled from it.
    FWidth = FRequest.Width.value_or(video.DisplayWidth);
    FHeight = FRequest.Height.value_or(DefaultHeight(FWidth, video));
    // Refusals about the request itself carry outsideVideo false; only the checks against the
    // video's length below set it to true.
    if (const std::string refusal = Refusal(FRequest, FWidth, FHeight, FVideoName); !refusal.empty())
        throw ERunRefused(refusal, false);
    // Checked only when the exact length is known (DurationUs above 0). A start equal to
    // DurationUs is refused as well.
    if (FRequest.Mode == TMode::Range && FRequest.StartUs && video.DurationUs > 0 &&
        *FRequest.StartUs >= video.DurationUs)
        throw ERunRefused("the range starts at " + SecondsText(*FRequest.StartUs) + " s, past the end of " +
                              FRequest.VideoPath + ", which is " + SecondsText(video.DurationUs) + " s long",
                          true);
    // Whole seconds are compared with > rather than >=. Frames of the partial last second lie at
    // second Duration, so with a Duration of 5 a start at second 5 still runs.
    if (FRequest.Mode == TMode::Range && !FRequest.StartUs && FRequest.StartSecond > video.Duration)
        throw ERunRefused("the range starts at second " + std::to_string(FRequest.StartSecond) +
                              ", past the end of " + FRequest.VideoPath + ", which is " +
                              std::to_string(video.Duration) + " s long",
                          true);
    // Frames of the last, partial second lie at second Duration: a range is cut after it.
    FEndSecond = FRequest.Mode == TMode::Range ? std::min<int64_t>(FRequest.EndSecond, video.Duration)
                                               : FRequest.EndSecond;
    // Placed before LongestFileName runs, because Total counts FPositions in these modes. FBase
    // and FFolderName must be set before it too.
    if (TakesPositions())
        PlacePositions();
    FBase = WithSlash(FRequest.SaveFolder.empty() ? DefaultOutputBase() : FRequest.SaveFolder);
    FFolderName = FRequest.FolderName.empty() ? FolderNameOf(FRequest.VideoPath) : FRequest.FolderName;
    // A name the file system refuses would fail the run at its first file, or at a later one once
    // the numbers grow wider: the longest the run expects is checked before it starts.
    if (const std::string longest = LongestFileName(); longest.size() > MaxFileNameLength)
        throw ERunRefused("The file name \"" + longest + "\" is too long: it has " +
                              std::to_string(longest.size()) + " bytes, and a file name has at most " +
                              std::to_string(MaxFileNameLength) + ".",
                          false);
}

// The candidates are the folder name, the last thumbnail's name at index Total - 1 (0 when there
// are none) with the video's whole length as its time, and the sheet name when positions are
// taken. The longest by bytes is kept, and the first wins a tie.
std::string TRunPlan::LongestFileName() const {
    std::string longest = FFolderName;
    const auto keep = [&longest](std::string name) {
        if (name.size() > longest.size())
            longest = std::move(name);
    };
    const int64_t total = Total();
    keep(ThumbnailFileName(FVideoName, FRequest.Output.Names, FRequest.Output.Format,
                           std::max<int64_t>(total - 1, 0), total, int64_t{FVideo.Duration} * 1000, false));
    if (TakesPositions())
        keep(FFolderName + "_sheet." + FormatName(FRequest.Output.Format));
    return longest;
}

std::string TRunPlan::FolderNameOf(const std::string& videoPath) {
    // A file without a suffix would name a folder of its own name beside it: the video itself when
    // the run writes beside the video.
    const std::string videoName = VideoNameOf(videoPath);
    // For example, "clip.mp4" keeps "clip", while a path ending in a suffixless "clip" gives
    // "clip_thumbs".
    const bool suffixless = std::filesystem::path(videoPath).filename().string() == videoName;
    return suffixless ? videoName + "_thumbs" : videoName;
}

int32_t TRunPlan::DefaultHeight(int32_t width, const TVideoInfo& video) {
    // Without an aspect ratio the display size's own shape scales with the width.
    // Held at the 32-bit limit, which every format's own limit refuses, rather than wrapped round.
    const int32_t shapeHeight =
        video.DisplayWidth > 0
            ? static_cast<int32_t>(std::min<long long>(
                  std::llround(static_cast<long double>(video.DisplayHeight) * width / video.DisplayWidth),
                  std::numeric_limits<int32_t>::max()))
            : video.DisplayHeight;
    // A picture far wider than high still keeps a row rather than vanishing to none.
    return std::max<int32_t>(1, ThumbHeightFor(width, shapeHeight, video.AspectRatio));
}

// For example, 5 seconds at 12.5 fps is 62.5, which rounds to 62, and 10 seconds at 29.97 fps is
// 299.7, which rounds to 300.
int64_t TRunPlan::TotalFrames(int64_t seconds, double frameRate) {
    return RoundHalfEven(static_cast<long double>(seconds) * frameRate);
}

int32_t TRunPlan::PiecesInside(int32_t duration, int32_t pieces, int32_t secondsWithFrames) {
    // With fewer seconds than pieces each piece takes the next second, and those without a frame
    // are left out; a video shorter than a second still has its first.
    if (pieces < 1)
        return 0;
    // For example, 60 seconds and 12 pieces give 60/12 = 5, so all 12 fit. With 10 seconds the
    // quotient is 0, so only min(12, 11) = 11 fit when 11 seconds hold a frame.
    return duration / pieces != 0 ? pieces : std::min(pieces, std::max(secondsWithFrames, 1));
}

int32_t TRunPlan::SecondsWithFrames(const TVideoInfo& video) {
    // The last frame starts a frame period before the end: a 5.52 s video has one at second 5, a
    // 5.02 s one at 25 fps does not.
    if (video.DurationUs <= 0 || !(video.FrameRate > 0) || !std::isfinite(video.FrameRate))
        return video.Duration;
    // For example, at 5.52 s and 25 fps the last frame starts at 5,520,000 - 40,000 = 5,480,000
    // us, giving 5 + 1 = 6 seconds. At 5.02 s it starts at 4,980,000 us, giving 5. The clamp holds
    // the answer to Duration or Duration + 1.
    const int64_t lastFrame = video.DurationUs - std::llround(1e6 / video.FrameRate);
    if (lastFrame < 0)
        return 1;
    return static_cast<int32_t>(
        std::clamp<int64_t>(lastFrame / 1000000 + 1, video.Duration, int64_t{video.Duration} + 1));
}

// For example, 60 seconds in 12 pieces give a step of 5, so the pieces fall at seconds 0, 5, ...,
// 55. 10 seconds in 12 pieces give a step of 0, so piece k falls at second k.
int32_t TRunPlan::PieceSecond(int32_t duration, int32_t pieces, int32_t k) {
    const int32_t step = pieces > 0 ? duration / pieces : 0;
    return step != 0 ? step * k : k;
}

bool TRunPlan::TakesPositions() const {
    return FRequest.Mode == TMode::Pieces || FRequest.Mode == TMode::Interval ||
           FRequest.Mode == TMode::Times || FRequest.Mode == TMode::Frames;
}

void TRunPlan::PlacePositions() {
    const int64_t length = FVideo.LengthUs();
    // Always throws, so a call to it ends PlacePositions.
    const auto tooMany = [this](int64_t count) {
        throw ERunRefused("That would make " + std::to_string(count) + " thumbnails of " +
                              FRequest.VideoPath + "; a run of single frames makes at most " +
                              std::to_string(MaxPositions) + " (every frame: --whole or --range).",
                          false);
    };
    std::vector<int64_t> positions;
    switch (FRequest.Mode) {
    case TMode::Pieces:
        if (FRequest.Placement == TRunRequest::TPlacement::Spread) {
            // The middle of each of Pieces equal parts: the first and last parts are shown too.
            const int64_t span = std::max<int64_t>(length, 1);
            for (int32_t k = 0; k < FRequest.Pieces; ++k)
                positions.push_back(static_cast<int64_t>((static_cast<long double>(span) * (2 * k + 1)) /
                                                         (2 * static_cast<long double>(FRequest.Pieces))));
        } else {
            // Whole seconds from PieceSecond, only as many of them as PiecesInside finds inside
            // the video.
            const int32_t inside = PiecesInside(FVideo.Duration, FRequest.Pieces, SecondsWithFrames(FVideo));
            for (int32_t k = 0; k < inside; ++k)
                positions.push_back(int64_t{PieceSecond(FVideo.Duration, FRequest.Pieces, k)} * 1000000);
        }
        break;
    case TMode::Interval: {
        // For example, a length of 10,000,000 us at an interval of 3,000,000 gives 9,999,999 /
        // 3,000,000 + 1 = 4 positions: 0, 3, 6 and 9 s. The count is checked before the loop, so
        // an oversized vector is never built.
        const int64_t count = length > 0 ? (length - 1) / FRequest.IntervalUs + 1 : 1;
        if (count > MaxPositions)
            tooMany(count);
        for (int64_t k = 0; k < count; ++k)
            positions.push_back(k * FRequest.IntervalUs);
        break;
    }
    case TMode::Times:
        positions = FRequest.TimesUs;
        break;
    case TMode::Frames:
        // Half a frame early, so that a frame whose time is rounded in the file is still the one found.
        for (const int64_t frame : FRequest.FrameNumbers) {
            const double rate = FVideo.FrameRate > 0 ? FVideo.FrameRate : 25;
            // At 25 fps, frame 10 is asked for at 9.5 x 40,000 = 380,000 us, and frame 0 would
            // fall at -20,000, which is held at 0. When the rate is unknown, 25 fps is assumed.
            positions.push_back(
                std::max<int64_t>(0, std::llround((static_cast<double>(frame) - 0.5) * 1e6 / rate)));
        }
        break;
    case TMode::Whole:
    case TMode::Range:
        break;
    }
    if (static_cast<int64_t>(positions.size()) > MaxPositions)
        tooMany(static_cast<int64_t>(positions.size()));
    // Taken in order through the file, each once.
    if (FRequest.Mode == TMode::Times || FRequest.Mode == TMode::Frames) {
        // Duplicates are removed before FAskedPositions is counted, so ResultNote compares against
        // distinct requests. Positions at or past DurationUs are dropped only when the length is
        // known.
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        FAskedPositions = positions.size();
        if (FVideo.DurationUs > 0)
            std::erase_if(positions, [this](int64_t position) { return position >= FVideo.DurationUs; });
        if (positions.empty())
            throw ERunRefused(std::string(FRequest.Mode == TMode::Times ? "every time" : "every frame") +
                                  " asked for lies past the end of " + FRequest.VideoPath + ", which is " +
                                  SecondsText(FVideo.DurationUs) + " s long",
                              true);
    } else {
        // Pieces and Interval positions are built in ascending order, so they are kept as they
        // are.
        FAskedPositions = positions.size();
    }
    FPositions = std::move(positions);
}

// For example, with positions at 0, 1 s and 10 s, the window for k = 1 is min(2 s, 0.5 s, 4.5 s) =
// 500,000 us. The first and last positions have a single neighbour, and a lone position keeps the
// full 2 s.
int64_t TRunPlan::DullWindowUs(std::size_t k) const {
    int64_t window = 2000000;
    if (k > 0 && k < FPositions.size())
        window = std::min(window, (FPositions[k] - FPositions[k - 1]) / 2);
    if (k + 1 < FPositions.size())
        window = std::min(window, (FPositions[k + 1] - FPositions[k]) / 2);
    return std::max<int64_t>(window, 0);
}

int64_t TRunPlan::RangeStartUs() const {
    return FRequest.StartUs.value_or(FRequest.StartSecond * 1000000);
}

// For example, an EndSecond of 4 gives 4,999,999.
int64_t TRunPlan::RangeLastUs() const {
    // A whole end second runs to its last microsecond.
    return FRequest.EndUs.value_or((FRequest.EndSecond + 1) * 1000000 - 1);
}

int64_t TRunPlan::Total() const {
    switch (FRequest.Mode) {
    case TMode::Whole:
        return TotalFrames(FVideo.Duration, FVideo.FrameRate);
    case TMode::Range:
        if (ExactRange()) {
            // The frames whose times fall between the two instants, at the file's rate.
            const double rate = FVideo.FrameRate;
            if (!(rate > 0) || !std::isfinite(rate))
                return 1;
            // For example, at 25 fps from 1,000,000 to 1,999,999 us: first = ceil(25) = 25 and end
            // = floor(49.99998) = 49, so there are 25 frames. The last instant is held to the
            // video's length, and the count is at least 1.
            const int64_t last = std::min(RangeLastUs(), FVideo.LengthUs());
            const auto first =
                static_cast<int64_t>(std::ceil(static_cast<double>(RangeStartUs()) * rate / 1e6));
            const auto end = static_cast<int64_t>(std::floor(static_cast<double>(last) * rate / 1e6));
            return std::max<int64_t>(end - first + 1, 1);
        }
        // Seconds StartSecond through the cut FEndSecond, both included; seconds 2 to 4 at 25 fps
        // make 75 frames.
        return TotalFrames(FEndSecond - FRequest.StartSecond + 1, FVideo.FrameRate);
    case TMode::Pieces:
    case TMode::Interval:
    case TMode::Times:
    case TMode::Frames:
        break;
    }
    // The single-frame modes expect one file per placed position.
    return static_cast<int64_t>(FPositions.size());
}

std::string TRunPlan::OutputFolder() const {
    return FBase + FFolderName + '/';
}

std::string TRunPlan::FilePath(int64_t index, int64_t positionMs, bool repeatedMs) const {
    return OutputFolder() + ThumbnailFileName(FVideoName, FRequest.Output.Names, FRequest.Output.Format,
                                              index, Total(), positionMs, repeatedMs);
}

bool TRunPlan::IsThumbnailOfRun(const std::string& fileName, bool cut) const {
    if (cut) {
        const std::string start = FVideoName + "_";
        // A cut name matches when it is a prefix of "<video>_" or starts with it. With the video
        // "clip", both "cl" and "clip_00" match.
        return start.starts_with(fileName) || fileName.starts_with(start);
    }
    return IsThumbnailName(fileName, FVideoName, FormatName(FRequest.Output.Format));
}

std::vector<std::string> TRunPlan::EarlierThumbnails() const {
    return FindThumbnails(OutputFolder(), FVideoName, FormatName(FRequest.Output.Format));
}

void TRunPlan::RemoveEarlier() const {
    RemoveThumbnails(OutputFolder(), FVideoName, FormatName(FRequest.Output.Format));
}

// Only FFolderName changes, so OutputFolder, SheetPath and PreviewPath follow the new folder from
// here on.
void TRunPlan::KeepApart() {
    FFolderName = ClaimFreeFolder(FBase, FVideoName);
}

std::string TRunPlan::SheetPath() const {
    return FBase + FFolderName + "_sheet." + FormatName(FRequest.Output.Format);
}

std::string TRunPlan::PreviewPath() const {
    return FBase + FFolderName + "_preview.webp";
}

std::string TRunPlan::ResultNote(int64_t written) const {
    const int64_t total = Total();
    // Checked in this order, so an early end hides the two notes below.
    if (written < total)
        return "the video ends early";
    if (FRequest.Mode == TMode::Pieces && total < FRequest.Pieces)
        return "only " + std::to_string(total) + " of " + std::to_string(FRequest.Pieces) +
               " pieces fit in the video";
    if ((FRequest.Mode == TMode::Times || FRequest.Mode == TMode::Frames) &&
        FPositions.size() < FAskedPositions)
        return "only " + std::to_string(FPositions.size()) + " of " + std::to_string(FAskedPositions) +
               (FRequest.Mode == TMode::Times ? " times" : " frames") + " lie inside the video";
    return {};
}
