/*
 * Builds seek previews for web players. The static helpers turn a video length and an interval
 * into contiguous cues, laid out row by row over numbered grid images, and render those cues as
 * WebVTT. An instance is bound to a run plan and a grid shape, and it names, finds and removes its
 * own files. In Write it grabs one frame per cue, assembles each grid image, encodes it and saves
 * it through the held-open output folder. Write needs a decoder open on the plan's video, and it
 * consults StopRequested and OnTile at each tile.
 */
#include "convert/SpriteSheet.h"

#include "convert/FastDIB.h"
#include "convert/FrameGrabber.h"
#include "convert/PictureEncoder.h"
#include "convert/ThumbnailFolder.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// Interval candidates in seconds, tried smallest first by DefaultIntervalUs.
constexpr int64_t IntervalSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300};

// The frame at timeUs (the first at or after it); past the last frame's start, the last frame,
// which is the one a player shows there.
bool TakeTile(TFrameGrabber& grabber, int64_t timeUs) {
    // An exact seek is tried first. When it finds no frame, the grabber seeks to the keyframe
    // before timeUs and steps with Next until Next fails.
    if (grabber.Grab(timeUs, TSeekMode::Exact))
        return true;
    if (!grabber.Grab(timeUs, TSeekMode::Keyframe))
        return false;
    while (grabber.Next()) {
    }
    return true;
}

} // namespace

int64_t TSpriteSheet::DefaultIntervalUs(int64_t lengthUs) {
    for (const int64_t seconds : IntervalSteps) {
        const int64_t intervalUs = seconds * 1000000;
        // The cue count is rounded up. For a 1800 s video the steps of 1, 2 and 5 s need 1800, 900
        // and 360 cues; 10 s needs 180, the first count within 200, so 10 s is chosen.
        if ((lengthUs + intervalUs - 1) / intervalUs <= DefaultCueLimit)
            return intervalUs;
    }
    // Past 300 s x 200 = 60000 s no step keeps within the limit, and the largest step is used
    // anyway.
    return IntervalSteps[std::size(IntervalSteps) - 1] * 1000000;
}

void TSpriteSheet::SettleRequest(TRunRequest& request, const TVideoInfo& video) {
    request.Mode = TRunRequest::TMode::Interval;
    // Only unset values are filled: a positive interval or a nonzero width from the caller is
    // kept.
    if (request.IntervalUs <= 0)
        request.IntervalUs = DefaultIntervalUs(video.LengthUs());
    if (!request.Width)
        request.Width = DefaultTileWidth;
}

std::vector<TSpriteCue> TSpriteSheet::Cues(int64_t lengthUs, int64_t intervalUs, int32_t columns,
                                           int32_t rows, int32_t tileWidth, int32_t tileHeight) {
    std::vector<TSpriteCue> cues;
    if (intervalUs <= 0 || columns < 1 || rows < 1)
        return cues;
    // The count is the ceiling of length over interval, with at least one cue. 25 s at 10 s gives
    // (25000000 - 1) / 10000000 + 1 = 3 cues: [0, 10), [10, 20) and [20, 25).
    const int64_t count = lengthUs > 0 ? (lengthUs - 1) / intervalUs + 1 : 1;
    const int64_t perImage = int64_t{columns} * rows;
    cues.reserve(static_cast<std::size_t>(count));
    for (int64_t k = 0; k < count; ++k) {
        // With 2 columns and 1 row, cue 1 sits at X = tileWidth in image 0, and cue 2 is the first
        // tile of image 1 at X = 0, Y = 0.
        const int64_t place = k % perImage;
        cues.push_back({.StartUs = k * intervalUs,
                        .EndUs = std::min((k + 1) * intervalUs, std::max<int64_t>(lengthUs, 0)),
                        .Image = static_cast<int32_t>(k / perImage),
                        .X = static_cast<int32_t>(place % columns) * tileWidth,
                        .Y = static_cast<int32_t>(place / columns) * tileHeight});
    }
    return cues;
}

std::string TSpriteSheet::CueTime(int64_t timeUs) {
    // Negative times print as zero, and hours are not wrapped, so they take more digits past 99.
    // For example, 3723456789 us gives 01:02:03.456.
    const long long ms = std::max<int64_t>(timeUs, 0) / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

std::string TSpriteSheet::VttText(const std::vector<TSpriteCue>& cues, int32_t tileWidth, int32_t tileHeight,
                                  const std::vector<std::string>& imageNames) {
    std::string text = "WEBVTT\n";
    // The tile size is the same for every cue, so its suffix is built once.
    const std::string size = "," + std::to_string(tileWidth) + "," + std::to_string(tileHeight) + "\n";
    for (const TSpriteCue& cue : cues) {
        text += "\n" + CueTime(cue.StartUs) + " --> " + CueTime(cue.EndUs) + "\n";
        // at throws when a cue refers to an image that has no entry in imageNames.
        text += imageNames.at(static_cast<std::size_t>(cue.Image)) + "#xywh=" + std::to_string(cue.X) + "," +
                std::to_string(cue.Y) + size;
    }
    return text;
}

TSpriteSheet::TSpriteSheet(const TRunPlan& plan, int32_t columns, int32_t rows)
    : FPlan(plan), FColumns(columns), FRows(rows) {
    // The products are formed in 64 bits, so they cannot overflow before they are checked against
    // the limits.
    const int64_t width = int64_t{columns} * plan.Width();
    const int64_t height = int64_t{rows} * plan.Height();
    const int32_t side = MaxPictureSide(plan.Output().Format);
    // A grid that breaks the side limit or the pixel limit is refused here, before any frame is
    // decoded.
    if (columns < 1 || rows < 1 || width > side || height > side || width * height > MaxThumbnailPixels)
        throw ERunRefused(
            "A sprite grid of " + std::to_string(columns) + "x" + std::to_string(rows) + " tiles of " +
                std::to_string(plan.Width()) + "x" + std::to_string(plan.Height()) + " is too large for " +
                FormatName(plan.Output().Format) + ": at most " + std::to_string(side) +
                " pixels on a side and " + std::to_string(MaxThumbnailPixels) + " pixels in all.",
            false);
    FCues =
        Cues(plan.Video().LengthUs(), plan.Request().IntervalUs, columns, rows, plan.Width(), plan.Height());
}

int32_t TSpriteSheet::ImageCount() const {
    // Cues are built in image order, so the last cue carries the highest image index.
    return FCues.empty() ? 0 : FCues.back().Image + 1;
}

std::string TSpriteSheet::ImageName(int32_t image) const {
    const std::string count = std::to_string(ImageCount());
    std::string number = std::to_string(image + 1);
    // The number is zero-padded to the width of the count so that names sort in image order: with
    // 12 images, image 2 becomes "03".
    number.insert(0, count.size() > number.size() ? count.size() - number.size() : 0, '0');
    return FPlan.VideoName() + "_sprite_" + number + "." + FormatName(FPlan.Output().Format);
}

std::string TSpriteSheet::ImagePath(int32_t image) const {
    return FPlan.OutputFolder() + ImageName(image);
}

std::string TSpriteSheet::VttPath() const {
    return FPlan.OutputFolder() + FPlan.VideoName() + ".vtt";
}

bool TSpriteSheet::IsSpriteFile(const std::string& fileName) const {
    if (fileName == FPlan.VideoName() + ".vtt")
        return true;
    const std::string start = FPlan.VideoName() + "_sprite_";
    const std::string end = "." + FormatName(FPlan.Output().Format);
    // At least one character must lie between the prefix and the extension, and only digits are
    // accepted there. So "<video>_sprite_.<ext>" and "<video>_sprite_x.<ext>" are not claimed.
    if (fileName.size() <= start.size() + end.size() || !fileName.starts_with(start) ||
        !fileName.ends_with(end))
        return false;
    const std::string number = fileName.substr(start.size(), fileName.size() - start.size() - end.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> TSpriteSheet::EarlierFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    // Errors do not throw. A failure opening or advancing the listing ends it, and the names found
    // so far are returned.
    for (std::filesystem::directory_iterator entry(FPlan.OutputFolder(), error), end; !error && entry != end;
         entry.increment(error))
        if (entry->is_regular_file(error) && IsSpriteFile(entry->path().filename().string()))
            names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void TSpriteSheet::RemoveEarlier() const {
    for (const std::string& name : EarlierFiles())
        if (std::remove((FPlan.OutputFolder() + name).c_str()) != 0 && errno != ENOENT)
            throw EOSError("Cannot remove " + FPlan.OutputFolder() + name + ": " + std::strerror(errno),
                           errno);
}

TSaveResult TSpriteSheet::Write(TDecoder& decoder) {
    // These are reset on each call, so ImagesWritten and Stopped describe only this run.
    FWritten = 0;
    FStopped = false;
    // Written through the folder held open, as the thumbnails are: a link put in its place is never
    // followed.
    TThumbnailFolder output(FPlan.BaseFolder(), FPlan.FolderName());
    try {
        output.Open();
    } catch (const std::exception& e) {
        // An open failure becomes the result's text, with ErrorCode 0, rather than an exception.
        return {false, e.what()};
    }
    const int folder = output.Descriptor()->Get();
    const std::string vttPath = VttPath();
    // A leftover temporary is removed only when its target is complete and is a sprite file. A cut
    // target cannot be matched reliably, so it is left alone.
    RemoveTemporaryFilesAt(
        folder, [this](const std::string& target, bool cut) { return !cut && IsSpriteFile(target); });
    const std::string vttName = FPlan.VideoName() + ".vtt";
    // A missing VTT (ENOENT) is accepted. Any other failure stops the run before any image is
    // written.
    if (unlinkat(folder, vttName.c_str(), 0) != 0 && errno != ENOENT)
        return SaveFailure(vttPath, std::strerror(errno), errno);

    const int32_t width = FPlan.Width();
    const int32_t height = FPlan.Height();
    TFrameGrabber grabber(decoder, width, height, TGrabScaling::Decoder);
    TPictureEncoder encoder;
    encoder.SetOutput(FPlan.Output().Format, FPlan.Output().Quality);
    TFastDIB grid;
    std::vector<std::string> names;
    const auto total = static_cast<int64_t>(FCues.size());
    for (std::size_t k = 0; k < FCues.size();) {
        const int32_t image = FCues[k].Image;
        const std::string path = ImagePath(image);
        // last becomes the index of this image's final cue, so cues k through last are its tiles.
        std::size_t last = k;
        while (last + 1 < FCues.size() && FCues[last + 1].Image == image)
            ++last;
        // The last image holds only the rows its tiles use.
        grid.SetSize(FColumns * width, FCues[last].Y + height);
        // The grid is reused from one image to the next, so it is cleared first; the places a
        // short last row leaves empty stay zero.
        std::fill_n(grid.Bits(), grid.PixelCount(), 0u);
        for (; k <= last; ++k) {
            if (StopRequested && StopRequested()) {
                FStopped = true;
                // A stop returns an empty result, with Written false and no Error. Stopped tells a
                // stop apart from a failure, and images already saved stay on disk.
                return {};
            }
            if (!TakeTile(grabber, FCues[k].StartUs))
                return SaveFailure(path, "no frame at " + CueTime(FCues[k].StartUs));
            const TFastDIB& tile = grabber.Picture();
            for (int32_t y = 0; y < height; ++y)
                std::copy_n(tile.Row(y), width, grid.Row(FCues[k].Y + y) + FCues[k].X);
            if (OnTile)
                OnTile(static_cast<int64_t>(k) + 1, total);
        }
        try {
            encoder.Encode(grid.View());
        } catch (const std::exception& e) {
            return SaveFailure(path, e.what());
        }
        // Each image is committed whole under its final name before the next one is built, so a
        // later failure leaves the earlier images complete.
        if (const TSaveResult saved = SaveFileBytesAt(folder, path, encoder.Data(), encoder.Size()); !saved)
            return saved;
        ++FWritten;
        // names is filled in image order from 0, so names[cue.Image] is the right entry for
        // VttText.
        names.push_back(ImageName(image));
    }
    const std::string text = VttText(FCues, width, height, names);
    return SaveFileBytesAt(folder, vttPath, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}
