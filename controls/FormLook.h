#pragma once
// The look every window and control of the program shares: its font, the frame and background of
// its forms, and the small geometry helpers the controls paint and hit-test with.
// Stateless; the widget functions belong to the GUI thread.

#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <Qt>

#include <initializer_list>

class QColor;
class QMouseEvent;
class QPainter;
class QWidget;

// The program's font, "Trebuchet MS", at a pixel height; where it is missing, the nearest of a few
// fonts of similar width stands in, so that texts fit their places.
QFont ProgramFont(int pixels, bool bold = false, bool italic = false);

// The frame of the program's small dialogs: fixed size, a title and a close box.
constexpr Qt::WindowFlags DialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                        Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
// The program's windows have a fixed client size and a white background.
void SetFormLook(QWidget& form, QSize size);

// A window's picture grown to size: the extra width goes to the listed columns and the extra height
// to the listed rows, each repeated by an equal share (the first ones take what does not divide), so
// that everything between them keeps its shape. A size below the picture's, or nothing listed, leaves
// that direction as it is.
QImage GrownPicture(const QImage& picture, QSize size, std::initializer_list<int> columns,
                    std::initializer_list<int> rows);

// A rectangle from its edges, the right and bottom ones outside: a right edge left of the left
// edge gives an empty rectangle.
QRect FromEdges(int left, int top, int right, int bottom);
// A one-pixel frame along the inside of r.
void FrameRect(QPainter& painter, const QRect& r, const QColor& color);
// Whether a custom control shows its focus mark: only when the keyboard brought the focus, so a
// window that merely starts with the focus on it, or a click, shows none; switching windows keeps
// the mark as it was.
class TFocusMark {
public:
    void FocusIn(Qt::FocusReason reason);
    void FocusOut(Qt::FocusReason reason);
    bool Shown() const { return FShown; }

private:
    bool FShown = false;
};

// The colour of the focus marks: the orange the style sheet gives a focused push button's border,
// which shows on the dark player panel as on the white form.
QColor FocusColour();
// The keyboard focus mark of the custom controls: a dotted one-pixel frame along the inside of r.
void DrawFocusFrame(QPainter& painter, const QRect& r, const QColor& color);
// The mouse position of event in whole pixels, rounded half to even as every position is.
QPoint EventPoint(const QMouseEvent* event);
