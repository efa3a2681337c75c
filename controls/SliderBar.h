#pragma once
// The timeline: a track drawn from six pictures, a pointer that shows and sets Position, and a
// highlighted span between SelStart and SelEnd. Values are 64-bit in the caller's own unit.
// A press on the track moves the pointer there and grabs it; with the focus, the arrow keys,
// Page Up/Down and Home/End move it.
// Ownership: a child widget owned by its Qt parent; it keeps its own copies of the pictures.
// Threading: GUI thread only.

#include "controls/FormLook.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>

class TSliderBar : public QWidget {
public:
    // Press and release handlers get the button, the keyboard modifiers and the point in the
    // control's own coordinates. Each event is reported twice, around the control's own handling.
    using TMouseEvent = std::function<void(TSliderBar* sender, Qt::MouseButton button,
                                           Qt::KeyboardModifiers shift, int x, int y)>;
    using TMouseMoveEvent =
        std::function<void(TSliderBar* sender, Qt::KeyboardModifiers shift, int x, int y)>;

    explicit TSliderBar(QWidget* parent = nullptr);

    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    // The pointer was moved by a key; Position holds the new value.
    std::function<void(TSliderBar* sender)> OnKeyMove;

    // The value as assistive technology reads it (a time, say); the number when unset.
    std::function<QString(int64_t value)> ValueText;

    // The steps of the arrow keys and of Page Up/Down.
    int64_t SingleStep = 1;
    int64_t PageStep = 10;

    bool MouseOnPointer() const { return FMouseOnPointer; }
    bool IsDown() const { return FIsDown; }
    // Whether the pointer was moved by the mouse since the last press: a drag, not a click.
    bool Dragged() const { return FDragged; }

    const QImage& BarLeft() const { return FBarLeft; }
    const QImage& BarRight() const { return FBarRight; }
    const QImage& Bar() const { return FBar; }
    const QImage& BarPointer() const { return FBarPointer; }
    const QImage& BarPointerDown() const { return FBarPointerDown; }
    const QImage& BarProgress() const { return FBarProgress; }
    // A null image empties the picture. None of these recompute Scale: assign the pointer
    // picture before Max so that the usable track length is known.
    void SetBarLeft(const QImage& picture);
    void SetBarRight(const QImage& picture);
    void SetBar(const QImage& picture);
    void SetBarPointer(const QImage& picture);
    void SetBarPointerDown(const QImage& picture);
    void SetBarProgress(const QImage& picture);

    int64_t Position() const { return FPosition; }
    int64_t Max() const { return FMax; }
    int64_t SelStart() const { return FSelStart; }
    int64_t SelEnd() const { return FSelEnd; }
    void SetPosition(int64_t value);
    void SetMax(int64_t value);
    void SetSelStart(int64_t value);
    void SetSelEnd(int64_t value);

    // Pixels per unit of value, and where the track, the pointer and the selection are drawn
    // (also where a press grabs the pointer).
    double Scale() const { return FScale; }
    QRect BarRect() const { return FBarRect; }
    QRect PointerRect() const { return FPointerRect; }
    QRect SelRect() const { return FSelRect; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int TrackLength() const;
    int64_t ToPixels(int64_t value) const;
    void UpdateScale();
    void UpdateLayout();
    void Changed();
    void ReportMouse(const TMouseEvent& handler, QMouseEvent* event);
    void ReportMove(QMouseEvent* event);
    // The value a key asks for, or -1 for a key the control does not take.
    int64_t KeyTarget(int key) const;

    TFocusMark FFocusMark;
    QImage FBarLeft, FBarRight, FBar, FBarPointer, FBarPointerDown, FBarProgress;
    bool FMouseOnPointer = false;
    bool FIsDown = false;
    bool FDragged = false;
    int64_t FPosition = 0;
    int64_t FMax = 10;
    int64_t FSelStart = 0;
    int64_t FSelEnd = 0;
    double FScale = 0.0;
    QRect FBarRect;
    QRect FPointerRect;
    QRect FSelRect;
    int FGrabOffset = 0;
};
