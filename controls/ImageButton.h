#pragma once
// A push button drawn only from four pictures (normal, mouse over, held down, disabled); the
// click is its own OnClick, fired by a left release on the picture while Enabled, or by Space or
// Enter while it has the focus (reached by Tab and marked by a dotted frame).
// Ownership: a child widget owned by its Qt parent; it keeps its own copies of the pictures.
// Threading: GUI thread only.

#include "controls/FormLook.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>

class TImageButton : public QWidget {
public:
    using TNotifyEvent = std::function<void(TImageButton* sender)>;

    explicit TImageButton(QWidget* parent = nullptr);

    const QImage& Image() const { return FImage; }
    const QImage& ImageOver() const { return FImageOver; }
    const QImage& ImageDown() const { return FImageDown; }
    const QImage& ImageDisable() const { return FImageDisable; }
    // A null image empties the picture.
    void SetImage(const QImage& picture);
    void SetImageOver(const QImage& picture);
    void SetImageDown(const QImage& picture);
    void SetImageDisable(const QImage& picture);

    // Draws the held picture 2 pixels right and down.
    bool UseDown = true;
    TNotifyEvent OnClick;

    // The button's own flag, apart from QWidget::isEnabled: a button with Enabled false still
    // tracks the mouse and shows its cursor and tool tip, but draws ImageDisable and never clicks.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);

    // Where the current picture is drawn, which is also the only area that clicks.
    QRect ImageRect() const { return FImageRect; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const QImage& UpdateImageRect();
    void Changed();
    void DoClick();

    TFocusMark FFocusMark;
    QImage FImage, FImageOver, FImageDown, FImageDisable;
    bool FEnabled = true;
    bool FIsOver = false;
    bool FIsPressed = false;
    QRect FImageRect;
};
