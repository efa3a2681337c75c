#pragma once
// One picture of a pieces run: a header line naming the video, then the pieces' thumbnails in a grid
// with thin gaps, each with its time. Text goes through QPainter with the application's font, so a
// QGuiApplication must exist (the offscreen platform will do). Plain value; one thread at a time.

#include "convert/OutputChoices.h"
#include "convert/SaveFileBytes.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

class TRunPlan;

// A thumbnail a run wrote: its file, and where its frame lies in the video.
struct TSheetPiece {
    std::string Path;
    int64_t PositionMs = 0;
};

struct TSheetTile {
    QImage Picture;         // scaled to the tile size when it differs
    int64_t PositionMs = 0; // where the frame lies in the video
};

class TContactSheet {
public:
    // Between tiles and around the grid, in pixels.
    static constexpr int Gap = 4;

    int32_t Columns = 4;
    int32_t Rows = 3;
    int32_t TileWidth = 0;
    int32_t TileHeight = 0;
    std::string Header;
    std::vector<TSheetTile> Tiles; // row by row; fewer than Columns x Rows leave the rest empty

    // The header band's height; the grid starts below it. The whole sheet is
    // Gap + Columns x (TileWidth + Gap) wide and HeaderHeight() + Gap + Rows x (TileHeight + Gap) high.
    int HeaderHeight() const;
    QImage Render() const;

    // "clip.mp4 · 640x360 · 0:10:00 · 25 fps"
    static std::string HeaderLine(const std::string& fileName, int width, int height, int64_t seconds,
                                  double frameRate);
    // "hh:mm:ss", or with `tenths` "hh:mm:ss.t"
    static std::string TimeText(int64_t positionMs, bool tenths = false);
    // Encodes the picture in the format and writes it whole, as the thumbnails are.
    static TSaveResult Save(const QImage& picture, const std::string& path, TOutputFormat format,
                            int32_t quality);

    // "<video file name> · 640x360 · 0:10:00 · 25 fps" for the plan's video.
    static std::string HeaderLine(const TRunPlan& plan);
    // The sheet of a pieces run that ended done, made from the files it wrote, read back in their
    // order (as many as the grid holds), and saved at plan.SheetPath() in the run's format and
    // quality. Tiles are tileWidth wide with the thumbnails' shape, or the thumbnails' own size for
    // 0. On failure Error names the file concerned and the cause; the pieces are left as they are.
    static TSaveResult SaveRunSheet(const TRunPlan& plan, const std::vector<TSheetPiece>& pieces,
                                    int32_t columns, int32_t rows, int32_t tileWidth);
};
