#include "controls/ImageButton.h"

#include "controls/ControlsAccessible.h"
#include "controls/FormLook.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TImageButton::TImageButton(QWidget* parent) : QWidget(parent) {
    // Moves without a held button count too: they end a pressed state just the same.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    InstallControlsAccessible();
}

void TImageButton::SetImage(const QImage& picture) {
    FImage = picture;
    Changed();
}

void TImageButton::SetImageOver(const QImage& picture) {
    FImageOver = picture;
    Changed();
}

void TImageButton::SetImageDown(const QImage& picture) {
    FImageDown = picture;
    Changed();
}

void TImageButton::SetImageDisable(const QImage& picture) {
    FImageDisable = picture;
    Changed();
}

void TImageButton::SetEnabled(bool value) {
    FEnabled = value;
    // Tab passes over a button that would not click.
    setFocusPolicy(value ? Qt::TabFocus : Qt::NoFocus);
    if (!value && hasFocus())
        focusNextChild();
    Changed();
}

// Chooses the picture for the current state (first match wins) and places it at its own size.
const QImage& TImageButton::UpdateImageRect() {
    const QImage* picture = &FImage;
    int offset = 0;
    if (!FEnabled) {
        picture = &FImageDisable;
    } else if (FIsPressed) {
        picture = FImageDown.isNull() ? &FImageOver : &FImageDown;
        offset = UseDown ? 2 : 0;
    } else if (FIsOver && !FImageOver.isNull()) {
        picture = &FImageOver;
    }
    FImageRect = QRect(offset, offset, picture->width(), picture->height());
    return *picture;
}

// The clickable area follows every change at once, so a release is tested against the picture
// it leaves on screen, not one still waiting to be painted.
void TImageButton::Changed() {
    UpdateImageRect();
    update();
}

void TImageButton::paintEvent(QPaintEvent*) {
    const QImage& picture = UpdateImageRect();
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(FImageRect, picture);
    if (hasFocus() && FFocusMark.Shown())
        DrawFocusFrame(painter, FImageRect, FocusColour());
}

namespace {

bool IsPressKey(const QKeyEvent& key) {
    return key.modifiers() == Qt::NoModifier || key.modifiers() == Qt::KeypadModifier
               ? key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter
               : false;
}

} // namespace

bool TImageButton::event(QEvent* event) {
    // A focused button takes Space and Enter before any window shortcut on the same keys.
    if (event->type() == QEvent::ShortcutOverride && IsPressKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void TImageButton::keyPressEvent(QKeyEvent* event) {
    if (!IsPressKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (FEnabled && !event->isAutoRepeat())
        DoClick();
}

void TImageButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    FFocusMark.FocusIn(event->reason());
    update();
}

void TImageButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    FFocusMark.FocusOut(event->reason());
    update();
}

void TImageButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    FIsOver = true;
    Changed();
}

void TImageButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    FIsOver = false;
    Changed();
}

void TImageButton::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    event->accept();
    FIsPressed = true;
    Changed();
}

void TImageButton::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    // Leaving the picture drops the pressed state for good; coming back does not restore it.
    if (!FImageRect.contains(EventPoint(event))) {
        FIsPressed = false;
        Changed();
    }
}

void TImageButton::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    event->accept();
    FIsPressed = false;
    Changed();
    if (FImageRect.contains(EventPoint(event)) && FEnabled && event->button() == Qt::LeftButton)
        DoClick();
}

void TImageButton::DoClick() {
    if (OnClick)
        OnClick(this);
}
