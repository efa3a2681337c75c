/*
 * Collects labelled pictures and row breaks in the order Add and Break are called, then Render
 * turns them into one image in two passes. The first pass flows tiles left to right, wraps a row
 * before the tile that would cross FMaxWidth less the margin, and records each picture's box, each
 * heading's top and the sheet's size. The second pass paints the title, the headings, each tile's
 * backdrop, the picture and its label. A break is stored as a tile with RowBreak set and only a
 * heading.
 */
#include "tests/snapshots/SnapshotSheet.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

const int Margin = 20;
const int Gap = 18;
const int LabelHeight = 18;
const int HeadingHeight = 26;
const QColor Page(0xf4, 0xf6, 0xf8);
const QColor Text(0x28, 0x31, 0x3c);
const QColor Faint(0x70, 0x7c, 0x8a);
const QColor Slate(0x1d, 0x24, 0x2d);

QFont SheetFont(int pixels, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Six-pixel cells: white everywhere, grey where the cell's column plus row index is odd; the clip
// keeps the last partial cells inside r.
void Checker(QPainter& p, const QRect& r) {
    const int cell = 6;
    p.save();
    p.setClipRect(r);
    p.fillRect(r, QColor(0xff, 0xff, 0xff));
    for (int y = r.top(); y <= r.bottom(); y += cell)
        for (int x = r.left(); x <= r.right(); x += cell)
            if (((x - r.left()) / cell + (y - r.top()) / cell) % 2)
                p.fillRect(QRect(x, y, cell, cell), QColor(0xdd, 0xe1, 0xe6));
    p.restore();
}

} // namespace

TSnapshotSheet::TSnapshotSheet(const QString& title, int maxWidth) : FTitle(title), FMaxWidth(maxWidth) {}

void TSnapshotSheet::Add(const QString& label, const QImage& picture, int zoom, Backdrop backdrop) {
    // A zoom of zero or less is taken as 1, so a box is never empty because of the zoom.
    FTiles.push_back({label, picture, std::max(1, zoom), backdrop, false, {}});
}

void TSnapshotSheet::Break(const QString& heading) {
    FTiles.push_back({{}, {}, 1, Backdrop::Page, true, heading});
}

QImage TSnapshotSheet::Render() const {
    const QFontMetrics labels(SheetFont(11));
    struct Placed {
        const Tile* Item;
        QRect Box; // the picture's place
    };
    std::vector<Placed> placed;
    std::vector<std::pair<QString, int>> headings;
    // The first row starts 34 pixels below the margin, under the 16-pixel title drawn at baseline
    // Margin + 16.
    int x = Margin, y = Margin + 34, rowHeight = 0, width = 0;
    auto newRow = [&] {
        // y only advances when the row holds a tile, so a break at the start, after a heading or
        // after another break adds no empty row.
        if (x > Margin)
            y += rowHeight + LabelHeight + Gap;
        x = Margin;
        rowHeight = 0;
    };
    for (const Tile& tile : FTiles) {
        if (tile.RowBreak) {
            newRow();
            if (!tile.Heading.isEmpty()) {
                headings.push_back({tile.Heading, y});
                y += HeadingHeight;
            }
            continue;
        }
        const QSize size = tile.Picture.size() * tile.Zoom;
        // A tile is as wide as its zoomed picture or its label, whichever is wider, so labels
        // never run into the next tile.
        const int tileWidth = std::max(size.width(), labels.horizontalAdvance(tile.Label));
        // A row always takes at least one tile; a tile wider than the page sits alone on its row
        // and widens the sheet.
        if (x > Margin && x + tileWidth > FMaxWidth - Margin)
            newRow();
        placed.push_back({&tile, QRect(QPoint(x, y), size)});
        x += tileWidth + Gap;
        rowHeight = std::max(rowHeight, size.height());
        // x - Gap undoes the gap just added: a first tile 121 wide gives x = 20 + 121 + 18 = 159
        // and width = 159 - 18 + 20 = 141.
        width = std::max(width, x - Gap + Margin);
    }
    const int height = y + rowHeight + LabelHeight + Margin;

    // Never narrower than 360 pixels, even with no tiles.
    QImage sheet(std::max(width, 360), height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Page);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Text);
    p.setFont(SheetFont(16, true));
    p.drawText(QPoint(Margin, Margin + 16), FTitle);
    p.setFont(SheetFont(12, true));
    for (const auto& [heading, top] : headings)
        p.drawText(QPoint(Margin, top + 15), heading);
    p.setFont(SheetFont(11));
    for (const Placed& item : placed) {
        // The backdrop is painted first, so it shows through the picture's transparent parts.
        if (item.Item->Under == Backdrop::Checkered)
            Checker(p, item.Box);
        else if (item.Item->Under == Backdrop::Dark)
            p.fillRect(item.Box, Slate);
        // Zoomed pictures keep hard pixel edges so that single pixels can be judged.
        p.drawImage(item.Box, item.Item->Picture);
        p.setPen(Faint);
        p.drawText(QPoint(item.Box.left(), item.Box.bottom() + 15), item.Item->Label);
    }
    return sheet;
}
