#pragma once
// One picture of a pieces run: a header naming the video and what it holds, then the pieces'
// thumbnails in a grid with thin gaps, each with its time. The sheet has a set width whatever the
// video's size, and its text is sized to that width, so every sheet reads alike. Text goes through
// QPainter with the application's font, so a QGuiApplication must exist (the offscreen platform
// will do). Plain value; one thread at a time.

#include "convert/OutputChoices.h"
#include "convert/SaveFileBytes.h"
#include "convert/SheetPiece.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

class TRunPlan;

struct TSheetTile {
    QImage Picture;         // scaled to the tile size when it differs
    int64_t PositionMs = 0; // where the frame lies in the video
};

// What the header tells of the video.
struct TSheetFacts {
    std::string FileName;
    int64_t FileBytes = -1; // -1: unknown
    int32_t Width = 0;      // the picture as shown
    int32_t Height = 0;
    int64_t DurationMs = 0;
    double FrameRate = 0;
    std::string VideoCodec{}; // FFmpeg's short names; "" for none
    std::string AudioCodec{};
};

// Where everything lies on a sheet of the given width: all in pixels.
struct TSheetLayout {
    int Gap = 0; // between tiles and around the grid
    int TileWidth = 0;
    int TileHeight = 0;
    int HeaderHeight = 0; // the grid starts below it
    int TitlePixels = 0;  // font sizes: the file name, the facts line, the tiles' times
    int FactsPixels = 0;
    int TimePixels = 0; // 0: the tiles are too small for a readable time, which is left out
    int SheetWidth = 0; // what the grid fills; at most the width asked for
    int SheetHeight = 0;
};

class TContactSheet {
public:
    int32_t Columns = 4;
    int32_t Rows = 3;
    int32_t Width = DefaultSheetWidth;
    // The tiles' shape: the thumbnails' height over their width.
    double TileShape = 0.75;
    TSheetFacts Facts;
    std::vector<TSheetTile> Tiles; // row by row; fewer than Columns x Rows leave the rest empty

    // Tiles narrower than this make no sheet.
    static constexpr int MinTileWidth = 16;
    // Sizes for this many columns and rows; TileWidth below MinTileWidth when the width cannot hold
    // them.
    TSheetLayout Layout() const;
    QImage Render() const;

    // "Size 12.3 MB · Duration 00:10:00 · 1280x720 · 25 fps · Video H.264 · Audio AAC"
    static std::string FactsLine(const TSheetFacts& facts);
    // A codec's usual name for FFmpeg's short one: "H.264" for "h264"; unknown ones in capitals.
    static std::string CodecName(const std::string& shortName);
    // "hh:mm:ss", or with `tenths` "hh:mm:ss.t"
    static std::string TimeText(int64_t positionMs, bool tenths = false);
    // Encodes the picture in the format and writes it whole, as the thumbnails are.
    static TSaveResult Save(const QImage& picture, const std::string& path, TOutputFormat format,
                            int32_t quality);

    // The plan's video as the header tells it; the file's size is read from the disk.
    static TSheetFacts FactsOf(const TRunPlan& plan);
    // The sheet of a pieces run that ended done, made from the files it wrote, read back in their
    // order (as many as the grid holds), and saved at plan.SheetPath() in the run's format and
    // quality. The sheet is `width` wide with tiles of the thumbnails' shape, and has no more rows
    // than the pieces fill. On failure Error names the file concerned and the cause; the pieces are
    // left as they are.
    static TSaveResult SaveRunSheet(const TRunPlan& plan, const std::vector<TSheetPiece>& pieces,
                                    int32_t columns, int32_t rows, int32_t width);
};
