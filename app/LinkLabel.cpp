/*
 * Turns a QLabel into a link that works by mouse and keyboard. A left release inside the label, or
 * Return, Enter or Space while it has the focus, runs the OnClick callback. While focused, the
 * label draws a focus frame around its text.
 */
#include "app/LinkLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab, not taken by a click: a click runs the link at once.
    setFocusPolicy(Qt::TabFocus);
}

void TLinkLabel::ShowAsLink(const QColor& colour) {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, colour);
    setPalette(colours);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Without an OnClick handler the keys fall through to QLabel rather than being swallowed.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && OnClick) {
        OnClick();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    // The frame hugs the text plus two pixels rather than the whole label, clipped to the contents
    // rectangle when the text is wider.
    frame.rect = contentsRect().intersected(
        QRect(QPoint(0, 0), QSize(fontMetrics().horizontalAdvance(text()) + 2, height())));
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A release outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick();
}
