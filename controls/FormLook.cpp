/*
 * Implements the shared look: the program font with its fallback families, the white fixed-size
 * form, a picture enlarged by repeating chosen rows and columns, the rectangle and frame helpers,
 * the focus mark's state and drawing, and mouse positions in whole pixels. GrownPicture splits
 * each axis into source-to-target spans with GrownSpans and copies every pair of spans. The other
 * functions stand alone and keep no state.
 */
#include "controls/FormLook.h"

#include "platform/Rounding.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <vector>

QFont ProgramFont(int pixels, bool bold, bool italic) {
    QFont font(QStringLiteral("Trebuchet MS"));
    // The families are tried in this order, so the first one installed is the one used.
    font.setFamilies({QStringLiteral("Trebuchet MS"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void SetFormLook(QWidget& form, QSize size) {
    form.setFixedSize(size);
    QPalette colours = form.palette();
    colours.setColor(QPalette::Window, Qt::white);
    form.setPalette(colours);
    // Without auto-fill the palette's white Window colour is not painted behind the form's
    // contents.
    form.setAutoFillBackground(true);
}

namespace {

// One stretch of a picture along an axis: where it is taken from and where it goes, of what length.
struct TSpan {
    int From, Length, To, NewLength;
};

std::vector<TSpan> GrownSpans(int length, int grownLength, std::initializer_list<int> lines) {
    std::vector<int> kept;
    for (const int line : lines)
        if (line >= 0 && line < length)
            kept.push_back(line);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    const int extra = grownLength - length;
    // No usable line, or a target no longer than the axis, maps the whole axis one to one.
    if (kept.empty() || extra <= 0)
        return {{0, length, 0, length}};
    const int count = static_cast<int>(kept.size());
    std::vector<TSpan> spans;
    int from = 0, to = 0;
    for (int i = 0; i < count; ++i) {
        const int line = kept[static_cast<size_t>(i)];
        if (line > from)
            spans.push_back({from, line - from, to, line - from});
        to += line - from;
        // Each line gets extra / count pixels, and the remainder goes one pixel each to the first
        // lines.
        const int share = extra / count + (i < extra % count ? 1 : 0);
        spans.push_back({line, 1, to, 1 + share});
        to += 1 + share;
        from = line + 1;
    }
    if (from < length)
        spans.push_back({from, length - from, to, length - from});
    return spans;
}

} // namespace

QImage GrownPicture(const QImage& picture, QSize size, std::initializer_list<int> columns,
                    std::initializer_list<int> rows) {
    const std::vector<TSpan> across = GrownSpans(picture.width(), size.width(), columns);
    const std::vector<TSpan> down = GrownSpans(picture.height(), size.height(), rows);
    // The size comes from where the last spans end, so it equals the picture's size whenever no
    // direction grows.
    const QSize grown(across.back().To + across.back().NewLength, down.back().To + down.back().NewLength);
    if (picture.isNull() || grown == picture.size())
        return picture;
    QImage result(grown, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Copied, not blended, and a line of one pixel repeated rather than smoothed into its neighbours.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const TSpan& y : down)
        for (const TSpan& x : across)
            painter.drawImage(QRect(x.To, y.To, x.NewLength, y.NewLength), picture,
                              QRect(x.From, y.From, x.Length, y.Length));
    return result;
}

QRect FromEdges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

void FrameRect(QPainter& painter, const QRect& r, const QColor& color) {
    // QRect's right() and bottom() are the last pixels inside r, so all four lines stay within r.
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), color);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
}

void TFocusMark::FocusIn(Qt::FocusReason reason) {
    // Keyboard reasons show the mark. Window switches and popups leave it as it was. Any other
    // reason, such as a click, hides it.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        FShown = true;
    else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        FShown = false;
}

void TFocusMark::FocusOut(Qt::FocusReason reason) {
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        FShown = false;
}

QColor FocusColour() {
    return QColor(0xff, 0x8a, 0x3d);
}

void DrawFocusFrame(QPainter& painter, const QRect& r, const QColor& color) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter.save();
    QPen pen(color, 1, Qt::DotLine);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen's outline reaches one pixel past the right and bottom edges, so the
    // rectangle is shrunk to keep the frame inside r.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.restore();
}

QPoint EventPoint(const QMouseEvent* event) {
    const QPointF point = event->position();
    // Each coordinate is rounded on its own with RoundHalfEven.
    return QPoint(static_cast<int>(RoundHalfEven(point.x())), static_cast<int>(RoundHalfEven(point.y())));
}
