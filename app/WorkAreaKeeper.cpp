/*
 * Keeps a window inside its screen's work area. An event filter on the window calls Keep after
 * every Move event. Keep turns the frame geometry into edges, asks WMMoving for the kept edges,
 * and moves the window only when they differ. FKeeping stops the keeper's own move from being
 * handled again.
 */
#include "app/WorkAreaKeeper.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

TWorkAreaKeeper::TWorkAreaKeeper(QWidget& window) : FWindow(window) {
    FWindow.installEventFilter(this);
}

TWorkAreaKeeper::~TWorkAreaKeeper() {
    FWindow.removeEventFilter(this);
}

// With a work area of 0,0,1920×1040 and a window 800 wide at Left −50, the window becomes Left 0,
// Right 800. A Top of 500 with height 600 is at or past 440, so it becomes Top 440.
TWorkAreaKeeper::TEdges TWorkAreaKeeper::WMMoving(TEdges r, int width, int height, const QRect& workArea) {
    const int areaLeft = workArea.x();
    const int areaTop = workArea.y();
    const int areaRight = workArea.x() + workArea.width();
    const int areaBottom = workArea.y() + workArea.height();
    if (r.Left <= areaLeft) {
        r.Left = areaLeft;
        r.Right = areaLeft + width;
    }
    if (r.Right >= areaRight) {
        r.Left = areaRight - width;
        r.Right = areaRight;
    }
    if (r.Top <= areaTop) {
        r.Top = areaTop;
        r.Bottom = areaTop + height;
    }
    if (r.Top >= areaBottom - height) {
        r.Top = areaBottom - height;
        r.Bottom = r.Top + height;
    }
    return r;
}

bool TWorkAreaKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &FWindow && event->type() == QEvent::Move)
        Keep();
    // The move is passed on to the base filter's result rather than consumed.
    return QObject::eventFilter(watched, event);
}

void TWorkAreaKeeper::Keep() {
    // A maximized window is the window manager's to place; its frame may lie past the area's edges.
    if (FKeeping || !FWindow.isVisible() || FWindow.screen() == nullptr || FWindow.isMaximized() ||
        FWindow.isFullScreen())
        return;
    const QRect frame = FWindow.frameGeometry();
    const TEdges proposed{frame.x(), frame.y(), frame.x() + frame.width(), frame.y() + frame.height()};
    const TEdges kept =
        WMMoving(proposed, frame.width(), frame.height(), FWindow.screen()->availableGeometry());
    // When nothing changed, no move is issued, so no further Move event follows.
    if (kept == proposed)
        return;
    FKeeping = true;
    FWindow.move(kept.Left, kept.Top);
    FKeeping = false;
}
