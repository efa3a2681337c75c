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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

namespace {

QFont SheetFont(int pixelSize) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(pixelSize, 8));
    return font;
}

// Text as large as a fraction of the tile, so the sheet reads alike at any tile size.
int HeaderPixels(int tileHeight) {
    return std::clamp(tileHeight / 8, 10, 24);
}

} // namespace

int TContactSheet::HeaderHeight() const {
    return QFontMetrics(SheetFont(HeaderPixels(TileHeight))).height() + 2 * Gap;
}

QImage TContactSheet::Render() const {
    const int width = Gap + Columns * (TileWidth + Gap);
    const int top = HeaderHeight();
    const int height = top + Gap + Rows * (TileHeight + Gap);
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(32, 32, 32));
    QPainter painter(&sheet);
    painter.setFont(SheetFont(HeaderPixels(TileHeight)));
    painter.setPen(Qt::white);
    painter.drawText(QRect(Gap, 0, width - 2 * Gap, top), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(Header));

    // The time sits low in the tile, on a dark band, where it hides the least of the picture.
    const QFont timeFont = SheetFont(TileHeight / 10);
    const QFontMetrics timeMetrics(timeFont);
    painter.setFont(timeFont);
    const std::size_t count = std::min<std::size_t>(Tiles.size(), static_cast<std::size_t>(Columns) * Rows);
    // Two tiles in one second would read as the same moment: then every time shows its tenths.
    bool tenths = false;
    for (std::size_t i = 1; i < count; ++i)
        tenths = tenths || Tiles[i].PositionMs / 1000 == Tiles[i - 1].PositionMs / 1000;
    for (std::size_t i = 0; i < count; ++i) {
        const int x = Gap + static_cast<int>(i % Columns) * (TileWidth + Gap);
        const int y = top + Gap + static_cast<int>(i / Columns) * (TileHeight + Gap);
        const QImage& picture = Tiles[i].Picture;
        if (picture.width() == TileWidth && picture.height() == TileHeight)
            painter.drawImage(x, y, picture);
        else
            painter.drawImage(
                QRect(x, y, TileWidth, TileHeight),
                picture.scaled(TileWidth, TileHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        const QString time = QString::fromStdString(TimeText(Tiles[i].PositionMs, tenths));
        const QRect band(x + TileWidth - timeMetrics.horizontalAdvance(time) - 6,
                         y + TileHeight - timeMetrics.height() - 4, timeMetrics.horizontalAdvance(time) + 4,
                         timeMetrics.height() + 2);
        painter.fillRect(band, QColor(0, 0, 0, 160));
        painter.drawText(band, Qt::AlignCenter, time);
    }
    painter.end();
    return sheet;
}

std::string TContactSheet::HeaderLine(const std::string& fileName, int width, int height, int64_t seconds,
                                      double frameRate) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3g", frameRate);
    return fileName + " \u00b7 " + std::to_string(width) + "x" + std::to_string(height) + " \u00b7 " +
           TimeText(seconds * 1000) + " \u00b7 " + rate + " fps";
}

std::string TContactSheet::TimeText(int64_t positionMs, bool tenths) {
    positionMs = std::max<int64_t>(positionMs, 0);
    std::string text = ClockText(positionMs / 1000);
    if (tenths)
        text += "." + std::to_string(positionMs / 100 % 10);
    return text;
}

std::string TContactSheet::HeaderLine(const TRunPlan& plan) {
    const TVideoInfo& video = plan.Video();
    return HeaderLine(std::filesystem::path(plan.Request().VideoPath).filename().string(), video.DisplayWidth,
                      video.DisplayHeight, video.Duration, video.FrameRate);
}

TSaveResult TContactSheet::Save(const QImage& picture, const std::string& path, TOutputFormat format,
                                int32_t quality) {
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
    try {
        encoder.SetOutput(format, quality);
        encoder.Encode(bitmap.View());
    } catch (const std::exception& e) {
        return SaveFailure(path, e.what());
    }
    return SaveFileBytes(path, encoder.Data(), encoder.Size());
}

TSaveResult TContactSheet::SaveRunSheet(const TRunPlan& plan, const std::vector<TSheetPiece>& pieces,
                                        int32_t columns, int32_t rows, int32_t tileWidth) {
    const std::string path = plan.SheetPath();
    const auto failed = [&path](const std::string& cause) {
        return TSaveResult{false, "Cannot make the contact sheet \"" + path + "\": " + cause};
    };
    const int32_t width = plan.Width();
    const int32_t height = plan.Height();
    TContactSheet sheet;
    sheet.Columns = columns;
    sheet.Rows = rows;
    sheet.TileWidth = tileWidth > 0 ? tileWidth : width;
    sheet.TileHeight = tileWidth > 0
                           ? std::max(static_cast<int32_t>(std::lround(static_cast<double>(height) *
                                                                       tileWidth / std::max(width, 1))),
                                      int32_t{1})
                           : height;
    sheet.Header = HeaderLine(plan);
    for (std::size_t k = 0; k < pieces.size() && static_cast<int64_t>(k) < int64_t{columns} * rows; ++k) {
        const std::string& piece = pieces[k].Path;
        QImage picture(QString::fromStdString(piece));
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
    RemoveTemporaryFiles(plan.BaseFolder(), [&sheetName](const std::string& target, bool cut) {
        return cut ? sheetName.starts_with(target) : target == sheetName;
    });
    return Save(picture, path, plan.Output().Format, plan.Output().Quality);
}
