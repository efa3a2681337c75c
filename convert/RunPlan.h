#pragma once
// TRunPlan: one thumbnail run, decided. From what the user asks for (TRunRequest) and the open
// video's facts it settles the thumbnail size, the frames to take, the folder, every file's name and
// how many files to expect; both front ends make their jobs through it and the conversion thread
// only carries it out. A plain value: any thread may read it. Only the constructor (the default
// folder), EarlierThumbnails, RemoveEarlier and KeepApart look at the disk.

#include "convert/OutputChoices.h"
#include "platform/Exception.h"
#include "source/VideoInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TRunRequest {
    // Pieces: Pieces frames spread as Placement says. Interval, Times, Frames: the frames at those
    // moments. Whole, Range: every frame, of the video or of the range.
    enum class TMode { Pieces, Whole, Range, Interval, Times, Frames };
    TMode Mode = TMode::Pieces;
    int32_t Pieces = 12;
    // Seconds: at whole seconds from the start, a video's length divided by the pieces apart.
    // Spread: the middles of that many equal parts of the whole video, to the microsecond.
    enum class TPlacement { Seconds, Spread };
    TPlacement Placement = TPlacement::Seconds;
    int64_t StartSecond = 0;
    int64_t EndSecond = 0; // the range runs to the end of this second
    // A range given to a fraction of a second: it starts at StartUs (else StartSecond) and ends at
    // the instant EndUs (else with EndSecond), both microseconds from the first frame.
    std::optional<int64_t> StartUs;
    std::optional<int64_t> EndUs;
    int64_t IntervalUs = 0;            // Interval: a frame every so many microseconds, from 0
    std::vector<int64_t> TimesUs;      // Times: microseconds from the first frame
    std::vector<int64_t> FrameNumbers; // Frames: from 0, at the file's frame rate
    // The modes that take single frames: a nearly uniform or black frame gives way to the nearest
    // one that is not, within DullWindowUs of it.
    bool SkipDull = false;
    // The modes that take single frames: exactly where asked, or the keyframe before (much faster).
    TSeekMode Seek = TSeekMode::Exact;
    // Taken by the decoder before it opens the video; the plan itself does not read it.
    TDeinterlace Deinterlace = TDeinterlace::Auto;
    std::optional<int32_t> Width;  // unset: the video's display width
    std::optional<int32_t> Height; // unset: from the width, in the video's shape
    TOutputChoices Output;
    std::string VideoPath;  // its file name without the suffix names the folder and the files
    std::string SaveFolder; // where the video's folder goes; empty: DefaultOutputBase()
    std::string FolderName; // the video's folder; empty: FolderNameOf(VideoPath)
    // At most this many decoding threads; 0: as the run sees fit. A batch that runs several videos
    // at once gives each its share of the cores (and of the memory every thread's frames take).
    int32_t DecodeThreads = 0;
};

// A request that cannot run on the video; what() says why in a sentence for the user.
class ERunRefused : public Exception {
public:
    ERunRefused(const std::string& message, bool outsideVideo)
        : Exception(message), OutsideVideo(outsideVideo) {}
    // The request itself is fine, but the range starts past the video's end.
    bool OutsideVideo;
};

class TRunPlan {
public:
    using TMode = TRunRequest::TMode;

    // Throws ERunRefused when the request cannot run on that video.
    TRunPlan(TRunRequest request, const TVideoInfo& video);

    // The thumbnail height that keeps the video's shape at that width: from the aspect ratio, else
    // from the display size's own shape; at least 1.
    static int32_t DefaultHeight(int32_t width, const TVideoInfo& video);
    // Frames in that many seconds at that rate, rounded halves to even.
    static int64_t TotalFrames(int64_t seconds, double frameRate);
    // How many of that many evenly spaced pieces lie inside a video of that many whole seconds, of
    // which the first secondsWithFrames hold a frame (the last one partly).
    static int32_t PiecesInside(int32_t duration, int32_t pieces, int32_t secondsWithFrames);
    // The whole seconds of the video that hold a frame, counting the last partial one.
    static int32_t SecondsWithFrames(const TVideoInfo& video);
    // More single frames than a run takes: a list that long is a mistake rather than a wish.
    static constexpr int64_t MaxPositions = 1000000;
    // The whole second piece k of that many is taken from, in a video of that many whole seconds.
    static int32_t PieceSecond(int32_t duration, int32_t pieces, int32_t k);

    const TRunRequest& Request() const { return FRequest; }
    const TVideoInfo& Video() const { return FVideo; }
    TMode Mode() const { return FRequest.Mode; }
    const TOutputChoices& Output() const { return FRequest.Output; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    const std::string& VideoName() const { return FVideoName; }

    // The range's start, and whether its end lay past the video's last second and was cut there.
    int64_t StartSecond() const { return FRequest.StartSecond; }
    bool RangeCut() const { return FEndSecond != FRequest.EndSecond; }
    // A range given to a fraction of a second: its first and last instants (microseconds); a run
    // takes the frames between them by their times rather than by counting.
    bool ExactRange() const { return FRequest.StartUs || FRequest.EndUs; }
    int64_t RangeStartUs() const;
    int64_t RangeLastUs() const;
    // Whether the run takes single frames at Positions() rather than a run of frames.
    bool TakesPositions() const;
    // Where each frame is asked for, in microseconds from the first frame, in the order taken.
    const std::vector<int64_t>& Positions() const { return FPositions; }
    // How far from position k a dull frame's replacement may lie: two seconds, or half the way to a
    // neighbour when that is nearer.
    int64_t DullWindowUs(std::size_t k) const;
    // The files the run expects: reported, not a bound; the stream decides where a run ends.
    int64_t Total() const;

    // The folder holding the video's folder, and the video's folder; both end in "/". The video's
    // folder is named after it, "<name>_thumbs" for a file without a suffix, which could be the
    // video itself.
    const std::string& BaseFolder() const { return FBase; }
    // The folder a video's thumbnails go to unless the request names one.
    static std::string FolderNameOf(const std::string& videoPath);
    const std::string& FolderName() const { return FFolderName; }
    std::string OutputFolder() const;
    // The file of thumbnail index, whose frame lies at positionMs; repeatedMs: the frame before lay
    // in the same millisecond (the time names tell them apart).
    std::string FilePath(int64_t index, int64_t positionMs, bool repeatedMs) const;
    // Whether a file name in the output folder is one of this video's thumbnails in the run's format.
    // cut: fileName is only the first bytes of a name, which may be any of this video's thumbnails.
    bool IsThumbnailOfRun(const std::string& fileName, bool cut = false) const;
    // The names of such files already in the output folder, sorted.
    std::vector<std::string> EarlierThumbnails() const;
    // Removes them and nothing else; throws EOSError naming a file that stays.
    void RemoveEarlier() const;
    // Makes the first free "<video> (n)" beside the video's folder, where the run writes from now on.
    // Throws EOSError when it cannot be made.
    void KeepApart();
    // Where a pieces run's contact sheet goes: beside its folder and named after it.
    std::string SheetPath() const;
    // Where the video's animated preview goes: beside its folder as the sheet, always a WebP.
    std::string PreviewPath() const;
    // What "Done: n/total" must add once written files are on disk: that the video ended before the
    // expected total, or that fewer pieces than asked fit; empty when neither.
    std::string ResultNote(int64_t written) const;

private:
    // The positions of the modes that take single frames; throws ERunRefused when none lies inside.
    void PlacePositions();
    // The longest name the run expects to write: its folder, its last thumbnail, its sheet.
    std::string LongestFileName() const;

    TRunRequest FRequest;
    TVideoInfo FVideo;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int64_t FEndSecond = 0;
    std::vector<int64_t> FPositions;
    std::size_t FAskedPositions = 0; // before those past the end were left out
    std::string FVideoName;
    std::string FBase;
    std::string FFolderName;
};
