/*
 * Implements a horizontal slider drawn from pictures: a bar stretched across the width, with left
 * and right caps, a progress picture over the selected span, and a pointer that has a pressed
 * picture. A position from 0 to FMax maps to the pointer's left edge through FScale, which is the
 * track length (the width less the pointer's width) divided by FMax. Every setter, key and mouse
 * step ends in Changed, which recomputes the layout, schedules a paint and reports the value to
 * accessibility clients. Mouse events are passed on to the OnMouse callbacks, and only keyboard
 * moves call OnKeyMove.
 */
#include "controls/SliderBar.h"

#include "controls/ControlsAccessible.h"
#include "controls/FormLook.h"

#include "platform/Rounding.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

void DrawStretched(QPainter& painter, const QRect& target, const QImage& picture) {
    // A null picture or an empty target draws nothing, so a missing cap or progress picture just
    // leaves the bar showing.
    if (picture.isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    painter.drawImage(target, picture);
}

} // namespace

TSliderBar::TSliderBar(QWidget* parent) : QWidget(parent) {
    // Hovering moves are reported too, not only those of a drag.
    setMouseTracking(true);
    // Reached by Tab; a click leaves the focus where it is, as on the form's picture buttons.
    setFocusPolicy(Qt::TabFocus);
    InstallControlsAccessible();
}

void TSliderBar::SetBarLeft(const QImage& picture) {
    FBarLeft = picture;
    Changed();
}

void TSliderBar::SetBarRight(const QImage& picture) {
    FBarRight = picture;
    Changed();
}

void TSliderBar::SetBar(const QImage& picture) {
    FBar = picture;
    // UpdateLayout only places the bar when there is a picture, so the old rectangle is emptied
    // here instead.
    if (FBar.isNull())
        FBarRect = QRect();
    Changed();
}

void TSliderBar::SetBarPointer(const QImage& picture) {
    FBarPointer = picture;
    Changed();
}

void TSliderBar::SetBarPointerDown(const QImage& picture) {
    FBarPointerDown = picture;
    Changed();
}

void TSliderBar::SetBarProgress(const QImage& picture) {
    FBarProgress = picture;
    Changed();
}

int TSliderBar::TrackLength() const {
    // For example, a width of 110 and a 10-pixel pointer give a track of 100 pixels.
    return width() - FBarPointer.width();
}

int64_t TSliderBar::ToPixels(int64_t value) const {
    // Rounds value times FScale to a pixel. With a scale of 0.1, the value 450 gives 45.
    return RoundHalfEven(static_cast<long double>(value) * static_cast<long double>(FScale));
}

void TSliderBar::UpdateScale() {
    // With no range there is nothing to divide by; the last mapping stays.
    if (FMax == 0)
        return;
    // For example, a track of 100 with FMax 1000 gives a scale of 0.1.
    FScale = static_cast<double>(TrackLength()) / static_cast<double>(FMax);
}

void TSliderBar::SetMax(int64_t value) {
    FMax = value;
    UpdateScale();
    // The position is pulled back into the new range.
    if (FPosition > FMax)
        FPosition = FMax;
    Changed();
}

void TSliderBar::SetPosition(int64_t value) {
    const int64_t pixel = ToPixels(value);
    const int64_t track = TrackLength();
    // With a track of 100 and a scale of 0.1, the value 500 is kept and 1004 rounds to 100 and
    // snaps to FMax. The value 1006 rounds to 101, past the track, so it is ignored.
    if (pixel < track)
        FPosition = value;
    else if (pixel == track)
        FPosition = FMax;
    else
        return;
    Changed();
}

void TSliderBar::SetSelStart(int64_t value) {
    FSelStart = value;
    // This keeps FSelEnd at or after FSelStart; SetSelEnd keeps the same order from the other
    // side.
    if (FSelStart > FSelEnd)
        FSelEnd = FSelStart;
    // The span takes the bar's vertical extent at the time of the call.
    FSelRect = FromEdges(static_cast<int>(ToPixels(FSelStart)), FBarRect.top(),
                         static_cast<int>(ToPixels(FSelEnd)), FBarRect.top() + FBarRect.height());
    Changed();
}

void TSliderBar::SetSelEnd(int64_t value) {
    FSelEnd = value;
    if (FSelEnd < FSelStart)
        FSelStart = FSelEnd;
    // The span reaches the right edge of a pointer standing at the end point.
    FSelRect = FromEdges(static_cast<int>(ToPixels(FSelStart)), FBarRect.top(),
                         static_cast<int>(ToPixels(FSelEnd)) + FBarPointer.width(),
                         FBarRect.top() + FBarRect.height());
    Changed();
}

void TSliderBar::UpdateLayout() {
    if (!FBar.isNull()) {
        // The bar and the pointer are each centred vertically in the control.
        const int top = (height() - FBar.height()) / 2;
        FBarRect = FromEdges(0, top, width(), top + FBar.height());
    }
    if (!FBarPointer.isNull()) {
        // The pointer's left edge is the position in pixels. A null pointer picture leaves
        // FPointerRect as it was.
        const auto x = static_cast<int32_t>(ToPixels(FPosition));
        const int top = (height() - FBarPointer.height()) / 2;
        FPointerRect = FromEdges(x, top, x + FBarPointer.width(), top + FBarPointer.height());
    }
}

// The layout is brought up to date with every change, not only when painting, so that a press
// always tests the pointer where it is shown, even before the pending paint has run.
void TSliderBar::Changed() {
    UpdateLayout();
    update();
    // The value event is built only while an accessibility client is listening.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent moved(this, QVariant::fromValue<qlonglong>(FPosition));
        QAccessible::updateAccessibility(&moved);
    }
}

void TSliderBar::paintEvent(QPaintEvent*) {
    UpdateLayout();
    QPainter painter(this);
    // The pieces are drawn in order: bar, caps over its ends, selection, then the pointer on top.
    DrawStretched(painter, FBarRect, FBar);
    const int barBottom = FBarRect.top() + FBarRect.height();
    DrawStretched(painter, FromEdges(FBarRect.left(), FBarRect.top(), FBarLeft.width(), barBottom), FBarLeft);
    DrawStretched(painter, FromEdges(width() - FBarRight.width(), FBarRect.top(), width(), barBottom),
                  FBarRight);
    // An empty or collapsed selection draws no progress.
    if (FSelEnd > FSelStart)
        DrawStretched(painter, FSelRect, FBarProgress);
    if (!FBarPointerDown.isNull() && FIsDown)
        DrawStretched(painter, FPointerRect, FBarPointerDown);
    else
        DrawStretched(painter, FPointerRect, FBarPointer);
    // The keyboard's mark: a dotted frame around the pointer, as the form's buttons show it.
    if (hasFocus() && FFocusMark.Shown())
        DrawFocusFrame(painter, FPointerRect.adjusted(-2, -2, 1, 1), FocusColour());
}

int64_t TSliderBar::KeyTarget(int key) const {
    // Maps a navigation key to its target position, clamped to 0..FMax. Any other key gives -1,
    // which is how the callers tell handled keys apart.
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        return std::max<int64_t>(FPosition - SingleStep, 0);
    case Qt::Key_Right:
    case Qt::Key_Up:
        return std::min(FPosition + SingleStep, FMax);
    case Qt::Key_PageDown:
        return std::max<int64_t>(FPosition - PageStep, 0);
    case Qt::Key_PageUp:
        return std::min(FPosition + PageStep, FMax);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return FMax;
    default:
        return -1;
    }
}

bool TSliderBar::event(QEvent* event) {
    // Its keys go to the control before any window shortcut bound to the same keys.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only unmodified keys that KeyTarget knows are claimed, so modified combinations still
        // reach the window's shortcuts.
        if (key->modifiers() == Qt::NoModifier && KeyTarget(key->key()) >= 0) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TSliderBar::keyPressEvent(QKeyEvent* event) {
    const int64_t target = event->modifiers() == Qt::NoModifier ? KeyTarget(event->key()) : -1;
    // Keys are left alone while the mouse holds the pointer, so a drag and a key do not both move
    // it.
    if (target < 0 || FIsDown) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // A key that would not move the pointer, such as Home at 0, changes nothing and fires no
    // callback.
    if (target == FPosition)
        return;
    FPosition = target;
    Changed();
    if (OnKeyMove)
        OnKeyMove(this);
}

void TSliderBar::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    FFocusMark.FocusIn(event->reason());
    update();
}

void TSliderBar::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    FFocusMark.FocusOut(event->reason());
    update();
}

void TSliderBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scale depends on the width through TrackLength, so it is recomputed before the layout.
    UpdateScale();
    Changed();
}

void TSliderBar::ReportMouse(const TMouseEvent& handler, QMouseEvent* event) {
    if (!handler)
        return;
    const QPoint point = EventPoint(event);
    handler(this, event->button(), event->modifiers(), point.x(), point.y());
}

void TSliderBar::ReportMove(QMouseEvent* event) {
    if (!OnMouseMove)
        return;
    const QPoint point = EventPoint(event);
    OnMouseMove(this, event->modifiers(), point.x(), point.y());
}

void TSliderBar::mousePressEvent(QMouseEvent* event) {
    ReportMouse(OnMouseDown, event);
    // A right press is only reported; it never moves or grabs the pointer.
    if (event->button() == Qt::RightButton)
        return;
    const QPoint point = EventPoint(event);
    // A press on the track beside the pointer first moves the pointer's middle there.
    if (event->button() == Qt::LeftButton && !FPointerRect.contains(point) && FScale != 0.0) {
        // The pointer is centred on the click. With a track of 100, a 10-pixel pointer and a scale
        // of 0.1, a click at x 60 gives pixel 55 and position 550.
        const int pixel = std::clamp(point.x() - FBarPointer.width() / 2, 0, TrackLength());
        FPosition = std::clamp<int64_t>(
            RoundHalfEven(static_cast<long double>(pixel) / static_cast<long double>(FScale)), 0, FMax);
        UpdateLayout();
    }
    FDragged = false;
    // Any button on the pointer grabs it, and so does a left press anywhere once the scale is set,
    // since that press has already moved the pointer under the cursor.
    if (FPointerRect.contains(point) || (event->button() == Qt::LeftButton && FScale != 0.0)) {
        FIsDown = true;
        FMouseOnPointer = true;
        // The offset keeps the cursor at the same spot on the pointer during the drag. In the
        // example above it is 60 - 55 = 5.
        FGrabOffset = point.x() - FPointerRect.left();
        Changed();
    }
    ReportMouse(OnMouseDown, event);
}

void TSliderBar::mouseMoveEvent(QMouseEvent* event) {
    ReportMove(event);
    if (FIsDown && FScale != 0.0) {
        // The pointer's left edge follows the cursor less the grab offset and is converted back to
        // a position by dividing by the scale.
        const int pixel = EventPoint(event).x() - FGrabOffset;
        // Past either end the pointer stays at the last value it reached on the track.
        if (pixel >= 0 && pixel <= TrackLength()) {
            FPosition = RoundHalfEven(static_cast<long double>(pixel) / static_cast<long double>(FScale));
            FDragged = true;
            Changed();
        }
    }
    ReportMove(event);
}

void TSliderBar::mouseReleaseEvent(QMouseEvent* event) {
    ReportMouse(OnMouseUp, event);
    // Ending the hold brings back the normal pointer picture on the next paint.
    FIsDown = false;
    FMouseOnPointer = false;
    Changed();
    ReportMouse(OnMouseUp, event);
}
