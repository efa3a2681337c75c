// The contact sheet: its tile times (whole seconds, or tenths where two tiles share a second), its
// header's facts, and how much of a tile a time may cover.

#include "convert/ContactSheet.h"
#include "platform/QtMainThread.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(ContactSheetTimes, TenthsTellApartTilesOfOneSecond) {
    struct Case {
        int64_t ms;
        bool tenths;
        const char* text;
    };
    for (const Case& c :
         {Case{2120, false, "00:00:02"}, Case{2120, true, "00:00:02.1"}, Case{2999, true, "00:00:02.9"},
          Case{3723000, true, "01:02:03.0"}, Case{-5, true, "00:00:00.0"}})
        EXPECT_EQ(TContactSheet::TimeText(c.ms, c.tenths), c.text) << c.ms;
}

TEST(ContactSheetFacts, TheHeaderLineTellsWhatTheFileHolds) {
    const TSheetFacts video{.FileName = "clip.mp4",
                            .FileBytes = 12345678,
                            .Width = 1280,
                            .Height = 720,
                            .DurationMs = 600500,
                            .FrameRate = 29.97002997,
                            .VideoCodec = "h264",
                            .AudioCodec = "aac"};
    struct Case {
        TSheetFacts facts;
        const char* line;
    };
    TSheetFacts small = video, large = video, unknown = video;
    small.FileBytes = 999;
    small.AudioCodec = "";
    large.FileBytes = 2500000000;
    large.FrameRate = 25;
    large.VideoCodec = "rv40";
    large.AudioCodec = "opus";
    unknown.FileBytes = -1;
    unknown.FrameRate = 0;
    unknown.VideoCodec = "";
    for (const Case& c : {
             Case{video,
                  "Size 12.3 MB \u00b7 Duration 00:10:00 \u00b7 1280x720 \u00b7 29.97 fps \u00b7 Video H.264 "
                  "\u00b7 Audio AAC"},
             Case{small,
                  "Size 1 KB \u00b7 Duration 00:10:00 \u00b7 1280x720 \u00b7 29.97 fps \u00b7 Video H.264 "
                  "\u00b7 no sound"},
             Case{large,
                  "Size 2.50 GB \u00b7 Duration 00:10:00 \u00b7 1280x720 \u00b7 25 fps \u00b7 Video RV40 "
                  "\u00b7 Audio Opus"},
             Case{unknown, "Duration 00:10:00 \u00b7 1280x720 \u00b7 Audio AAC"},
         })
        EXPECT_EQ(TContactSheet::FactsLine(c.facts), c.line);
}

// A tile's time sits on a dark band in its bottom right corner. On wide, portrait and small tiles
// alike the band stays within a third of the tile's width and a quarter of its height, and tiles too
// small for a readable time show none.
TEST(ContactSheetLayout, TimesNeverCoverMuchOfATile) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "convert_tests";
    char* argv[] = {name, nullptr};
    InstallQtMainThread();
    const QGuiApplication application(argc, argv);
    struct Case {
        int width, columns;
        double shape;
        bool timed;
    };
    for (const Case& c :
         {Case{1600, 4, 9.0 / 16, true}, Case{1600, 4, 16.0 / 9, true}, Case{1600, 12, 16.0 / 9, true},
          Case{4000, 2, 9.0 / 16, true}, Case{320, 12, 9.0 / 16, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " px, " + std::to_string(c.columns) + " columns");
        TContactSheet sheet;
        sheet.Width = c.width;
        sheet.Columns = c.columns;
        sheet.Rows = 1;
        sheet.TileShape = c.shape;
        sheet.Facts = {.FileName = "clip.mp4", .Width = 640, .Height = 360, .DurationMs = 8000};
        const TSheetLayout layout = sheet.Layout();
        QImage white(layout.TileWidth, layout.TileHeight, QImage::Format_RGB32);
        white.fill(Qt::white);
        sheet.Tiles.push_back({white, 3723400});
        const QImage picture = sheet.Render();
        ASSERT_FALSE(picture.isNull());
        ASSERT_EQ(picture.width(), layout.SheetWidth);
        EXPECT_LE(layout.SheetWidth, c.width);
        EXPECT_GT(layout.SheetWidth, c.width - c.columns - 1);
        // The band: the tile's pixels that are no longer white.
        const int left = layout.Gap, top = layout.HeaderHeight + layout.Gap;
        int bandWidth = 0, bandHeight = 0;
        for (int y = 0; y < layout.TileHeight; ++y) {
            int row = 0;
            for (int x = 0; x < layout.TileWidth; ++x)
                row += qGray(picture.pixel(left + x, top + y)) < 250;
            bandWidth = std::max(bandWidth, row);
            bandHeight += row > 0;
        }
        EXPECT_EQ(bandWidth > 0, c.timed);
        EXPECT_LE(3 * bandWidth, layout.TileWidth);
        EXPECT_LE(4 * bandHeight, layout.TileHeight);
    }
}
