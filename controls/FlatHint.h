#pragma once
// The program's own tooltips: a borderless window with a coloured arrow strip that points at the
// cursor, and the non-visual component that gives it colours, font and width and, while at least
// one exists, replaces Qt's tooltips application-wide.
// Ownership: a TMyFlatHint is owned by its form (QObject parent) or by whoever created it; the
// hook it installs and the one hint window belong to the unit and go with the last component.
// Threading: GUI thread only; components must be created after the QApplication.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

// Quarter of the screen the cursor was in when the hint was shown.
enum : std::uint8_t { hqTopRight = 0, hqTopLeft = 1, hqBottomRight = 2, hqBottomLeft = 3 };

// Everything OnShowHint may change before a hint is shown.
struct THintInfo {
    QWidget* HintControl = nullptr;
    QPoint CursorPos;    // screen coordinates; the window is placed beside it
    int HideTimeout = 0; // milliseconds before the hint hides
};

class TMyFlatHint : public QObject {
    Q_OBJECT
public:
    explicit TMyFlatHint(QObject* owner = nullptr);
    ~TMyFlatHint() override;

    QColor ColorBackground() const { return FColorBackground; }
    void setColorBackground(const QColor& value) { FColorBackground = value; }
    QColor ColorBorder() const { return FColorBorder; }
    void setColorBorder(const QColor& value) { FColorBorder = value; }
    QColor ColorArrowBackground() const { return FColorArrowBackground; }
    void setColorArrowBackground(const QColor& value) { FColorArrowBackground = value; }
    QColor ColorArrow() const { return FColorArrow; }
    void setColorArrow(const QColor& value) { FColorArrow = value; }
    int MaxHintWidth() const { return FMaxHintWidth; }
    void setMaxHintWidth(int value) { FMaxHintWidth = value; }
    const QFont& Font() const { return FFont; }
    void setFont(const QFont& value) { FFont = value; }
    // QFont carries no colour of its own.
    QColor FontColor() const { return FFontColor; }
    void setFontColor(const QColor& value) { FFontColor = value; }
    // Stored only: the window draws in its own layout direction.
    Qt::LayoutDirection BidiMode() const { return FBidiMode; }
    void setBidiMode(Qt::LayoutDirection value) { FBidiMode = value; }

    // Hint timings in milliseconds: before the first hint, before a hint hides, and before the
    // next control's hint while one is showing.
    int HintPause() const { return FHintPause; }
    void setHintPause(int value) { FHintPause = value; }
    int HintHidePause() const { return FHintHidePause; }
    void setHintHidePause(int value) { FHintHidePause = value; }
    int HintShortPause() const { return FHintShortPause; }
    void setHintShortPause(int value) { FHintShortPause = value; }

    // Called for every hint before it is shown; clearing CanShow drops the hint.
    std::function<void(QString& hintText, bool& canShow, THintInfo& info)> OnShowHint;

    // The component whose look the hints use: the oldest one alive; none gives nullptr.
    static TMyFlatHint* FindFlatHint();

private:
    QColor FColorBackground{255, 255, 255};
    QColor FColorBorder{0, 0, 0};
    QColor FColorArrowBackground{255, 210, 83};
    QColor FColorArrow{0, 0, 0};
    int FMaxHintWidth = 200;
    QFont FFont;
    QColor FFontColor{0, 0, 0};
    Qt::LayoutDirection FBidiMode = Qt::LeftToRight;
    int FHintPause = 500;
    int FHintHidePause = 5000;
    int FHintShortPause = 25;
};

class TMyFlatHintWindow : public QWidget {
    Q_OBJECT
public:
    TMyFlatHintWindow();

    // Places the window beside cursor (screen coordinates) and shows it without activating it.
    // Without a TMyFlatHint, or with an empty text, nothing is shown and the result is false.
    bool ActivateHint(const QPoint& cursor, const QString& text);

    const QString& Text() const { return FText; }
    int CursorQuadrant() const { return FCursorQuadrant; }
    QPoint ArrowAnchor() const { return FArrowAnchor; }
    TMyFlatHint* FlatHint() const { return FFlatHint; }

    // The one window the installed hook shows; nullptr while no hint has been shown.
    static TMyFlatHintWindow* Current();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FText;
    int FCursorQuadrant = hqTopLeft;
    QPoint FArrowAnchor;
    QPointer<TMyFlatHint> FFlatHint;
    QFont FFont;
};

// Placement arithmetic. Rectangles are QRects; "right" and "bottom" below mean the exclusive edges
// x() + width() and y() + height().

// Window size for a measured text size: strip, frame and padding.
QSize HintWindowSize(const QSize& textSize);
// Quarter of screen the cursor is in; the vertical middle line counts as the right half, the
// horizontal one as the bottom half, and anything outside the screen as the bottom-right quarter.
int HintCursorQuadrant(const QPoint& cursor, const QRect& screen);
// Screen rectangle of a window of the given size: beside the cursor, on the side facing the
// middle of the screen, 12 pixels away in the top-left quarter and 5 elsewhere.
QRect HintWindowRect(int quadrant, const QPoint& cursor, const QSize& size);
// The 14-pixel arrow strip on the side nearer the cursor, and the text area beside it.
QRect HintArrowRect(int quadrant, const QSize& size);
QRect HintTextRect(int quadrant, const QSize& size);
// Tip of the arrow: the strip's corner nearest the cursor.
QPoint HintArrowAnchor(int quadrant, const QRect& arrowRect);
// The arrow as one connected line through 18 points, pointing at the cursor.
std::array<QPoint, 18> HintArrowPoints(int quadrant, const QPoint& anchor);
