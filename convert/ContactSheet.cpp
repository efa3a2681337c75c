/*
 * Lays out, draws and saves the one-picture summary of a pieces run. Layout derives every size
 * from Width against a 1600-pixel design width, and Render draws with that layout: a title and a
 * facts line, then the tiles row by row, each with its time on a dark band. FactsLine, CodecName
 * and TimeText build the text, FactsOf gathers the facts from a run plan, and Save turns the
 * QImage into the encoder's bitmap and writes it. SaveRunSheet ties these together: it sizes the
 * grid to the pieces, reads their files back as tiles, renders, clears what an interrupted earlier
 * sheet left and saves.
 */
#include "convert/ContactSheet.h"

#include "convert/EncodeError.h"
#include "convert/FastDIB.h"
#include "convert/PictureEncoder.h"
#include "convert/RunPlan.h"
#include "convert/TimeText.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>

namespace {

// A sheet's sizes are set for this width and scale with it.
constexpr double kDesignWidth = 1600;

// The font never drops below 6 pixels, however small the scaled size.
QFont SheetFont(int pixelSize, bool bold = false) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(pixelSize, 6));
    font.setBold(bold);
    return font;
}

// At scale 0.5 the 24-pixel title gives 12. At scale 0.25 it would be 6, which the least of 11
// lifts.
int Scaled(double scale, double pixels, int least, int most) {
    return std::clamp(static_cast<int>(std::lround(pixels * scale)), least, most);
}

// The widest time a tile shows.
const QString kWidestTime = QStringLiteral("00:00:00.0");

} // namespace

// Width 1600 with 4 columns: scale 1, Gap 4, TileWidth (1600 − 20) / 4 = 395, TileHeight
// lround(395 × 0.75) = 296, SheetWidth 4 + 4 × 399 = 1600. At width 1601 the integer division
// leaves SheetWidth at 1600, one pixel short of the width asked for.
TSheetLayout TContactSheet::Layout() const {
    TSheetLayout layout;
    const double scale = Width / kDesignWidth;
    const int columns = std::max(Columns, 1);
    layout.Gap = Scaled(scale, 4, 2, 16);
    layout.TileWidth = (Width - layout.Gap * (columns + 1)) / columns;
    layout.TileHeight = std::max(static_cast<int>(std::lround(layout.TileWidth * TileShape)), 1);
    layout.TitlePixels = Scaled(scale, 24, 11, 64);
    layout.FactsPixels = Scaled(scale, 15, 9, 40);
    // Two gaps above the title, the title's line, the facts line's height, and one gap below the
    // facts.
    layout.HeaderHeight = 2 * layout.Gap + QFontMetrics(SheetFont(layout.TitlePixels, true)).height() +
                          QFontMetrics(SheetFont(layout.FactsPixels)).height() + layout.Gap;
    // A time never covers more than a third of its tile's width nor a quarter of its height: on a
    // small or a portrait tile the picture comes first.
    for (int pixels = Scaled(scale, 14, 8, 40); pixels >= 7; --pixels) {
        const QFontMetrics metrics(SheetFont(pixels));
        if (3 * (metrics.horizontalAdvance(kWidestTime) + 4) <= layout.TileWidth &&
            4 * (metrics.height() + 2) <= layout.TileHeight) {
            layout.TimePixels = pixels;
            break;
        }
    }
    layout.SheetWidth = layout.Gap + columns * (layout.TileWidth + layout.Gap);
    layout.SheetHeight =
        layout.HeaderHeight + layout.Gap + std::max(Rows, 1) * (layout.TileHeight + layout.Gap);
    return layout;
}

QImage TContactSheet::Render() const {
    const TSheetLayout layout = Layout();
    // Checked before allocating, so a grid with no room for its tiles costs no picture.
    if (layout.TileWidth < MinTileWidth)
        return {};
    QImage sheet(layout.SheetWidth, layout.SheetHeight, QImage::Format_RGB32);
    // QImage gives a null image when the size is too large to allocate, which the caller reports.
    if (sheet.isNull())
        return sheet;
    sheet.fill(QColor(32, 32, 32));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int textWidth = layout.SheetWidth - 2 * layout.Gap;
    // Draws one line across the sheet's width less the gaps, shortened in the middle when too
    // long, and returns the top of the line below it.
    const auto line = [&](const std::string& text, const QFont& font, const QColor& colour, int top) {
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRect(layout.Gap, top, textWidth, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(QString::fromStdString(text), Qt::ElideMiddle, textWidth));
        return top + metrics.height();
    };
    const int factsTop = line(Facts.FileName, SheetFont(layout.TitlePixels, true), Qt::white, 2 * layout.Gap);
    line(FactsLine(Facts), SheetFont(layout.FactsPixels), QColor(200, 200, 200), factsTop);

    const QFont timeFont = SheetFont(layout.TimePixels);
    const QFontMetrics timeMetrics(timeFont);
    painter.setFont(timeFont);
    painter.setPen(Qt::white);
    // Tiles beyond Columns × Rows are not drawn; missing ones leave their cells the background
    // grey.
    const std::size_t count = std::min<std::size_t>(Tiles.size(), static_cast<std::size_t>(Columns) * Rows);
    // Two tiles in one second would read as the same moment: then every time shows its tenths.
    bool tenths = false;
    // Positions 1200 ms and 1900 ms both fall in second 1, so every tile then shows tenths, not
    // just those two.
    for (std::size_t i = 1; i < count; ++i)
        tenths = tenths || Tiles[i].PositionMs / 1000 == Tiles[i - 1].PositionMs / 1000;
    for (std::size_t i = 0; i < count; ++i) {
        // With 4 columns, tile 5 lands in column 1 of row 1.
        const int x = layout.Gap + static_cast<int>(i % Columns) * (layout.TileWidth + layout.Gap);
        const int y = layout.HeaderHeight + layout.Gap +
                      static_cast<int>(i / Columns) * (layout.TileHeight + layout.Gap);
        const QImage& picture = Tiles[i].Picture;
        // A picture already the tile's size is drawn without rescaling.
        if (picture.width() == layout.TileWidth && picture.height() == layout.TileHeight)
            painter.drawImage(x, y, picture);
        else
            painter.drawImage(x, y,
                              picture.scaled(layout.TileWidth, layout.TileHeight, Qt::IgnoreAspectRatio,
                                             Qt::SmoothTransformation));
        if (layout.TimePixels == 0)
            continue;
        // The time sits low in the tile, on a dark band, where it hides the least of the picture.
        const QString time = QString::fromStdString(TimeText(Tiles[i].PositionMs, tenths));
        const int width = timeMetrics.horizontalAdvance(time) + 4;
        const int height = timeMetrics.height() + 2;
        // The band sits in the tile's bottom-right corner, 2 pixels in from both edges.
        const QRect band(x + layout.TileWidth - width - 2, y + layout.TileHeight - height - 2, width, height);
        painter.fillRect(band, QColor(0, 0, 0, 160));
        painter.drawText(band, Qt::AlignCenter, time);
    }
    painter.end();
    return sheet;
}

// Unknown names come back in capitals, for example "dnxhd" gives "DNXHD"; an empty name gives an
// empty one.
std::string TContactSheet::CodecName(const std::string& shortName) {
    static const std::map<std::string, std::string> names = {
        {"h264", "H.264"},        {"hevc", "HEVC"},         {"vp9", "VP9"},
        {"vp8", "VP8"},           {"av1", "AV1"},           {"mpeg2video", "MPEG-2"},
        {"mpeg1video", "MPEG-1"}, {"mpeg4", "MPEG-4"},      {"flv1", "Sorenson Spark"},
        {"theora", "Theora"},     {"wmv2", "WMV 8"},        {"wmv3", "WMV 9"},
        {"vc1", "VC-1"},          {"mjpeg", "Motion JPEG"}, {"prores", "ProRes"},
        {"aac", "AAC"},           {"mp3", "MP3"},           {"mp2", "MP2"},
        {"opus", "Opus"},         {"vorbis", "Vorbis"},     {"ac3", "AC-3"},
        {"eac3", "E-AC-3"},       {"dts", "DTS"},           {"flac", "FLAC"},
        {"wmav2", "WMA"},         {"alac", "ALAC"},
    };
    if (const auto found = names.find(shortName); found != names.end())
        return found->second;
    std::string upper = shortName;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string TContactSheet::FactsLine(const TSheetFacts& facts) {
    char text[64];
    std::vector<std::string> parts;
    // Decimal units: 450,000 bytes gives "Size 450 KB" and 12,345,678 gives "Size 12.3 MB". A
    // FileBytes of −1 leaves the size out.
    if (facts.FileBytes >= 0) {
        const double bytes = static_cast<double>(facts.FileBytes);
        if (bytes < 1e6)
            std::snprintf(text, sizeof text, "Size %.0f KB", bytes / 1e3);
        else if (bytes < 1e9)
            std::snprintf(text, sizeof text, "Size %.1f MB", bytes / 1e6);
        else
            std::snprintf(text, sizeof text, "Size %.2f GB", bytes / 1e9);
        parts.emplace_back(text);
    }
    parts.push_back("Duration " + TimeText(facts.DurationMs));
    parts.push_back(std::to_string(facts.Width) + "x" + std::to_string(facts.Height));
    if (facts.FrameRate > 0) {
        // %.4g prints 25 as "25" and 29.97002997 as "29.97".
        std::snprintf(text, sizeof text, "%.4g fps", facts.FrameRate);
        parts.emplace_back(text);
    }
    if (!facts.VideoCodec.empty())
        parts.push_back("Video " + CodecName(facts.VideoCodec));
    parts.push_back(facts.AudioCodec.empty() ? "no sound" : "Audio " + CodecName(facts.AudioCodec));
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : " \u00b7 ") + part;
    return line;
}

// 3,725,400 ms gives ClockText(3725) and, with tenths, 37254 % 10 = 4, so ".4" is appended. A
// negative position reads as 0.
std::string TContactSheet::TimeText(int64_t positionMs, bool tenths) {
    positionMs = std::max<int64_t>(positionMs, 0);
    std::string text = ClockText(positionMs / 1000);
    if (tenths)
        text += "." + std::to_string(positionMs / 100 % 10);
    return text;
}

TSheetFacts TContactSheet::FactsOf(const TRunPlan& plan) {
    const TVideoInfo& video = plan.Video();
    const std::filesystem::path path(plan.Request().VideoPath);
    std::error_code error;
    // The error_code overload reports failure without throwing; the size then becomes −1 and the
    // facts line leaves it out.
    const auto bytes = std::filesystem::file_size(path, error);
    return TSheetFacts{.FileName = path.filename().string(),
                       .FileBytes = error ? -1 : static_cast<int64_t>(bytes),
                       .Width = video.DisplayWidth,
                       .Height = video.DisplayHeight,
                       .DurationMs = video.LengthUs() / 1000,
                       .FrameRate = video.FrameRate,
                       .VideoCodec = video.VideoCodec,
                       .AudioCodec = video.AudioCodec};
}

TSaveResult TContactSheet::Save(const QImage& picture, const std::string& path, TOutputFormat format,
                                int32_t quality) {
    // The conversion gives each pixel one 32-bit word, which the mask below copies with its top
    // byte cleared, as the encoder's bitmaps hold them.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    TFastDIB bitmap;
    bitmap.SetSize(rgb.width(), rgb.height());
    if (bitmap.Empty())
        return SaveFailure(path, "the sheet is empty");
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
        uint32_t* target = bitmap.Row(y);
        for (int x = 0; x < rgb.width(); ++x)
            target[x] = row[x] & 0x00ffffffu;
    }
    TPictureEncoder encoder;
    // Encoder failures arrive as exceptions and become a SaveFailure naming the path.
    try {
        encoder.SetOutput(format, quality);
        encoder.Encode(bitmap.View());
    } catch (const std::exception& e) {
        return SaveFailure(path, e.what());
    }
    return SaveFileBytes(path, encoder.Data(), encoder.Size());
}

TSaveResult TContactSheet::SaveRunSheet(const TRunPlan& plan, const std::vector<TSheetPiece>& pieces,
                                        int32_t columns, int32_t rows, int32_t width) {
    const std::string path = plan.SheetPath();
    const auto failed = [&path](const std::string& cause) {
        return TSaveResult{false, "Cannot make the contact sheet \"" + path + "\": " + cause};
    };
    TContactSheet sheet;
    sheet.Columns = columns;
    // No empty rows below the pieces: a clip shorter than the grid asked for makes a shorter sheet.
    const auto filled = static_cast<int32_t>((pieces.size() + columns - 1) / std::max(columns, 1));
    sheet.Rows = std::clamp(filled, 1, rows);
    sheet.Width = width;
    sheet.TileShape = static_cast<double>(plan.Height()) / std::max(plan.Width(), 1);
    sheet.Facts = FactsOf(plan);
    // Checked before any piece is read, so a width that cannot hold the columns fails without
    // touching the files.
    if (sheet.Layout().TileWidth < MinTileWidth)
        return failed("a sheet " + std::to_string(width) + " pixels wide has no room for " +
                      std::to_string(columns) + " columns");
    // Only as many pieces as the grid holds are read back; the rest are left unread.
    for (std::size_t k = 0; k < pieces.size() && static_cast<int64_t>(k) < int64_t{columns} * sheet.Rows;
         ++k) {
        const std::string& piece = pieces[k].Path;
        QImage picture(QString::fromStdString(piece));
        // When Qt lists no reader for the run's format, the message says so, since the files
        // themselves may be fine.
        if (picture.isNull()) {
            const std::string extension = FormatName(plan.Output().Format);
            return failed("cannot read back \"" + piece + "\"" +
                          (QImageReader::supportedImageFormats().contains(extension.c_str())
                               ? std::string()
                               : " (no reader for " + extension + " is installed)"));
        }
        sheet.Tiles.push_back({std::move(picture), pieces[k].PositionMs});
    }
    const QImage picture = sheet.Render();
    if (picture.isNull())
        return failed("a picture of that many tiles is too large");
    // The sheet lies beside the folder, where the folder's own clean-up never looks: what a run
    // killed while writing it left goes here.
    const std::string sheetName = std::filesystem::path(path).filename().string();
    // Matches only leftovers of this sheet's own name: when cut is set a leftover's target need
    // only be a prefix of that name, otherwise the two must be equal.
    RemoveTemporaryFiles(plan.BaseFolder(), [&sheetName](const std::string& target, bool cut) {
        return cut ? sheetName.starts_with(target) : target == sheetName;
    });
    // Written in the same format and quality as the run's thumbnails.
    return Save(picture, path, plan.Output().Format, plan.Output().Quality);
}
