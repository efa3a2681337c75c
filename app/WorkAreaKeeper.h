#pragma once
// TWorkAreaKeeper: keeps a window inside its screen's work area, applying the rule right after each
// move (the window manager moves the window on X11, so the move cannot be refused beforehand).
// Ownership: a QObject watching a window that outlives it. Threading: GUI thread only.

#include <QObject>
#include <QRect>

class QWidget;

class TWorkAreaKeeper : public QObject {
    Q_OBJECT
public:
    explicit TWorkAreaKeeper(QWidget& window);
    ~TWorkAreaKeeper() override;

    // Moves the window back inside the work area when it lies outside; nothing while it is hidden or
    // maximized.
    void Keep();

    // Edges of a window rectangle; Right and Bottom are exclusive (Left + width, Top + height).
    struct TEdges {
        int Left = 0, Top = 0, Right = 0, Bottom = 0;
        bool operator==(const TEdges&) const = default;
    };
    // A moving window of width x height kept inside the work area: left, right, top, bottom rules
    // in this order, so for a window larger than the area the right and bottom edges win.
    static TEdges WMMoving(TEdges proposed, int width, int height, const QRect& workArea);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& FWindow;
    // Set during the keeper's own move, which raises a move event of its own.
    bool FKeeping = false;
};
