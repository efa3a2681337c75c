#pragma once
// Seek previews for web players: the frames at a fixed interval as tiles of grid images, and a WebVTT
// file whose cues point into them ("<image>#xywh=x,y,w,h"). Borrows the run plan, which says the
// folder, names, tile size, interval and format, and the decoder while Write runs; one thread.

#include "convert/RunPlan.h"
#include "convert/SaveFileBytes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDecoder;

// One cue: its span of the video, and where its tile lies.
struct TSpriteCue {
    int64_t StartUs = 0;
    int64_t EndUs = 0;
    int32_t Image = 0; // the grid image, from 0
    int32_t X = 0;     // the tile's top left corner in that image
    int32_t Y = 0;
};

class TSpriteSheet {
public:
    static constexpr int32_t DefaultTileWidth = 160;
    // A default interval keeps the cues at about this many, so a player loads a few images only.
    static constexpr int64_t DefaultCueLimit = 200;

    // The smallest of 1, 2, 5, 10, 15, 30, 60, 120 and 300 s that gives a video that long at most
    // DefaultCueLimit cues; 300 s for anything longer.
    static int64_t DefaultIntervalUs(int64_t lengthUs);
    // Fills what a sprite run leaves unset: the interval from the video's length, the tile width
    // (DefaultTileWidth, the height in the video's shape); the mode becomes Interval.
    static void SettleRequest(TRunRequest& request, const TVideoInfo& video);
    // Cue k spans [k x interval, min((k + 1) x interval, length)): from 0 to the end without a gap;
    // one cue [0, 0) for a video of unknown length. Tiles go row by row, columns x rows to an image.
    static std::vector<TSpriteCue> Cues(int64_t lengthUs, int64_t intervalUs, int32_t columns, int32_t rows,
                                        int32_t tileWidth, int32_t tileHeight);
    // "HH:MM:SS.mmm", the milliseconds cut rather than rounded, so cues stay contiguous.
    static std::string CueTime(int64_t timeUs);
    // The whole WebVTT file; imageNames[cue.Image] is each cue's image, as the file refers to it.
    static std::string VttText(const std::vector<TSpriteCue>& cues, int32_t tileWidth, int32_t tileHeight,
                               const std::vector<std::string>& imageNames);

    // Throws ERunRefused when a grid image would be too large for the format.
    TSpriteSheet(const TRunPlan& plan, int32_t columns, int32_t rows);

    const std::vector<TSpriteCue>& Cues() const { return FCues; }
    int32_t ImageCount() const;
    // "<video>_sprite_<n>.<ext>", n from 1 with as many digits as the count; in the plan's folder
    // as it is when asked (KeepApart may still move it).
    std::string ImageName(int32_t image) const;
    std::string ImagePath(int32_t image) const;
    // "<video>.vtt" in the same folder.
    std::string VttPath() const;
    // Whether a file name in the folder is a sprite image of this video in the format, or its VTT.
    bool IsSpriteFile(const std::string& fileName) const;
    // Such files already in the folder, sorted; and removing them (throws EOSError naming one that stays).
    std::vector<std::string> EarlierFiles() const;
    void RemoveEarlier() const;

    // Asked before each tile; true ends Write with Stopped().
    std::function<bool()> StopRequested;
    // After each tile: tiles taken, of all.
    std::function<void(int64_t taken, int64_t total)> OnTile;

    // Takes the frames from the decoder (open on the plan's video) and writes each grid image whole,
    // then the VTT, last, so it never names a missing image; an earlier VTT goes first, so none
    // points into images of another run. On failure Error names the file and the cause.
    TSaveResult Write(TDecoder& decoder);
    int32_t ImagesWritten() const { return FWritten; }
    bool Stopped() const { return FStopped; }

private:
    const TRunPlan& FPlan;
    int32_t FColumns;
    int32_t FRows;
    std::vector<TSpriteCue> FCues;
    int32_t FWritten = 0;
    bool FStopped = false;
};
