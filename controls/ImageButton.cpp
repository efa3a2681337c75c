#include "controls/ImageButton.h"

#include "controls/FormLook.h"

#include <QMouseEvent>
#include <QPainter>

TImageButton::TImageButton(QWidget* parent) : QWidget(parent) {
    // Moves without a held button count too: they end a pressed state just the same.
    setMouseTracking(true);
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
