#include "controls/FormLook.h"

#include "platform/Rounding.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QWidget>

QFont ProgramFont(int pixels, bool bold, bool italic) {
    QFont font(QStringLiteral("Trebuchet MS"));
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
    form.setAutoFillBackground(true);
}

QRect FromEdges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

void FrameRect(QPainter& painter, const QRect& r, const QColor& color) {
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), color);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
}

void TFocusMark::FocusIn(Qt::FocusReason reason) {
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
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.restore();
}

QPoint EventPoint(const QMouseEvent* event) {
    const QPointF point = event->position();
    return QPoint(static_cast<int>(RoundHalfEven(point.x())), static_cast<int>(RoundHalfEven(point.y())));
}
