/*
 * Draws the program's own tooltips. While any TMyFlatHint component exists, one shared hook
 * filters every application event, decides which control's tooltip text to show and when, and
 * shows it in a single frameless window with an arrow pointing at the cursor. The first
 * component's constructor creates the hook, and the destructor of the last one deletes it. The
 * oldest live component supplies the timings, colours, font and OnShowHint handler. Free functions
 * do the geometry: the cursor's screen quadrant decides on which side of the cursor the window,
 * its arrow strip and its text go, both when showing and when painting.
 */
#include "controls/FlatHint.h"

#include "controls/ControlsAccessible.h"
#include "controls/FormLook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The left-half quadrants put the hint to the right of the cursor, so their arrow strip sits on
// the window's left edge.
bool HintIsRightOfCursor(int quadrant) {
    return quadrant == hqTopLeft || quadrant == hqBottomLeft;
}

// Replaces Qt's tooltips while components exist: it follows the mouse with its own timers, shows
// the one hint window, and swallows the ToolTip events Qt sends.
class THintHook : public QObject {
public:
    // Qt's own tooltip is hidden once here and afterwards suppressed by swallowing ToolTip events.
    // The filter is application-wide, so it sees events for every widget.
    THintHook() {
        FShowTimer.setSingleShot(true);
        FHideTimer.setSingleShot(true);
        connect(&FShowTimer, &QTimer::timeout, this, [this] { ShowFor(FTarget, FPendingPos); });
        connect(&FHideTimer, &QTimer::timeout, this, [this] { Cancel(); });
        QToolTip::hideText();
        qApp->installEventFilter(this);
    }
    // The application may already be gone when the static hook is destroyed at exit.
    ~THintHook() override {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }

    // The window is created on the first show only.
    TMyFlatHintWindow& Window() {
        if (!HintWindow)
            HintWindow = std::make_unique<TMyFlatHintWindow>();
        return *HintWindow;
    }

    void Hide() {
        FHideTimer.stop();
        if (HintWindow)
            HintWindow->hide();
    }

    std::vector<TMyFlatHint*> Components;
    std::unique_ptr<TMyFlatHintWindow> HintWindow;

protected:
    // The hint window's own events are skipped, so its showing and hiding never change the target.
    // Every event except ToolTip goes on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || watched == HintWindow.get())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::ToolTip: {
            // Hints of a control the mouse is being tracked over follow our own timers; a request
            // for any other control (sent by code, not by hovering) is shown at once.
            QWidget* target = HintTargetFrom(widget);
            // A ToolTip for the control already being tracked is swallowed without showing, which
            // leaves the timers in charge.
            if (target && target != FTarget) {
                FTarget = target;
                FTargetDone = false;
                ShowFor(target, static_cast<QHelpEvent*>(event)->globalPos());
            }
            return true;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Only moves with no button held are tracked, so dragging brings up no hints.
            if (mouse->buttons() == Qt::NoButton)
                Track(mouse->globalPosition().toPoint());
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            // A click, wheel turn or key press while a control is tracked dismisses its hint until
            // the mouse reaches another control.
            if (FTarget)
                Cancel();
            break;
        case QEvent::Leave:
            // Only leaving a top-level window forgets the target; moves between child widgets are
            // handled by Track.
            if (widget->isWindow())
                Forget();
            break;
        case QEvent::WindowDeactivate:
            Forget();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Walks up from the widget to the nearest ancestor with tooltip text, stopping at its window.
    // A child inside a panel with a tooltip therefore shows the panel's hint. The result is
    // nullptr inside the hint window or when nothing up to the window has text.
    QWidget* HintTargetFrom(QWidget* widget) const {
        for (; widget; widget = widget->parentWidget()) {
            if (widget == HintWindow.get())
                return nullptr;
            if (!widget->toolTip().isEmpty())
                return widget;
            if (widget->isWindow())
                break;
        }
        return nullptr;
    }

    void Track(const QPoint& cursor) {
        QWidget* target = HintTargetFrom(QApplication::widgetAt(cursor));
        // Controls in inactive windows get no hints.
        if (target && !target->window()->isActiveWindow())
            target = nullptr;
        // Still on the same control, so only the position the delayed show will use is updated.
        if (target == FTarget) {
            FPendingPos = cursor;
            return;
        }
        const bool wasShowing = HintWindow && HintWindow->isVisible();
        FShowTimer.stop();
        Hide();
        // Records when a visible hint vanished, which lets the next control use the short pause.
        if (wasShowing)
            FSinceHidden.start();
        FTarget = target;
        FTargetDone = false;
        FPendingPos = cursor;
        // Without a component there are no timings, so nothing is scheduled, though the new target
        // is still recorded.
        const TMyFlatHint* component = TMyFlatHint::FindFlatHint();
        if (!target || !component)
            return;
        // Moving on from one hint to the next control's takes only the short pause.
        const bool shortPause = FSinceHidden.isValid() && FSinceHidden.elapsed() < component->HintPause();
        FShowTimer.start(shortPause ? component->HintShortPause() : component->HintPause());
    }

    void ShowFor(QWidget* target, const QPoint& cursor) {
        FShowTimer.stop();
        TMyFlatHint* component = TMyFlatHint::FindFlatHint();
        // FTargetDone blocks a show that was queued before a Cancel.
        if (!target || !component || FTargetDone)
            return;
        QString text = target->toolTip();
        bool canShow = true;
        THintInfo info{target, cursor, component->HintHidePause()};
        // The handler may change the text, veto the hint, or change the position and hide timeout
        // through info.
        if (component->OnShowHint)
            component->OnShowHint(text, canShow, info);
        // The window refuses empty text, so a handler that clears the text hides the hint.
        if (!canShow || !Window().ActivateHint(info.CursorPos, text)) {
            Hide();
            return;
        }
        // Invalidated while a hint shows, so the short pause counts only from when it goes away.
        FSinceHidden.invalidate();
        FHideTimer.start(info.HideTimeout);
    }

    // A hint that timed out or was dismissed stays away until the mouse moves to another control.
    void Cancel() {
        FShowTimer.stop();
        Hide();
        FTargetDone = true;
    }

    void Forget() {
        FShowTimer.stop();
        Hide();
        // Unlike Cancel, this clears the target, so hovering the same control again starts fresh.
        FTarget = nullptr;
    }

    QTimer FShowTimer;
    QTimer FHideTimer;
    QElapsedTimer FSinceHidden;
    QPointer<QWidget> FTarget;
    bool FTargetDone = false;
    QPoint FPendingPos;
};

// The static pointer lets components create and reset the hook; it is empty while no component
// exists.
std::unique_ptr<THintHook>& Hook() {
    static std::unique_ptr<THintHook> hook;
    return hook;
}

} // namespace

// The window is 22 pixels wider than the text, for the 14-pixel arrow strip, the frame and the
// text insets, and 6 taller: a 100 by 14 text gives a 122 by 20 window.
QSize HintWindowSize(const QSize& textSize) {
    return QSize(textSize.width() + 22, textSize.height() + 6);
}

// Works in coordinates relative to the screen, splitting it at the integer halves. Any point
// outside the first three regions, including off-screen points and points on an empty screen
// rectangle, is bottom-right. Example: on a 1920 by 1080 screen at the origin, (1000, 300) has x ≥
// 960 and y < 540, so it is top-right.
int HintCursorQuadrant(const QPoint& cursor, const QRect& screen) {
    const int width = screen.width();
    const int height = screen.height();
    const int x = cursor.x() - screen.x();
    const int y = cursor.y() - screen.y();
    const auto inside = [x, y](int left, int top, int right, int bottom) {
        return x >= left && x < right && y >= top && y < bottom;
    };
    if (inside(0, 0, width / 2, height / 2))
        return hqTopLeft;
    if (inside(width / 2, 0, width, height / 2))
        return hqTopRight;
    if (inside(0, height / 2, width / 2, height))
        return hqBottomLeft;
    return hqBottomRight;
}

QRect HintWindowRect(int quadrant, const QPoint& cursor, const QSize& size) {
    // The window goes diagonally away from the cursor toward the screen's middle. Example: cursor
    // (100, 100), size 122 by 20, top-left quadrant gives edges 112, 112 to 234, 132.
    const int gap = quadrant == hqTopLeft ? 12 : 5;
    const int x = cursor.x();
    const int y = cursor.y();
    const int w = size.width();
    const int h = size.height();
    switch (quadrant) {
    case hqTopLeft:
        return FromEdges(x + gap, y + gap, x + gap + w, y + gap + h);
    case hqTopRight:
        return FromEdges(x - gap - w, y + gap, x - gap, y + gap + h);
    case hqBottomLeft:
        return FromEdges(x + gap, y - gap - h, x + gap + w, y - gap);
    default:
        return FromEdges(x - gap - w, y - gap - h, x - gap, y - gap);
    }
}

// The arrow strip is 14 pixels wide inside the one-pixel frame, on the side facing the cursor.
QRect HintArrowRect(int quadrant, const QSize& size) {
    const int w = size.width();
    const int h = size.height();
    return HintIsRightOfCursor(quadrant) ? FromEdges(1, 1, 15, h - 1) : FromEdges(w - 15, 1, w - 1, h - 1);
}

QRect HintTextRect(int quadrant, const QSize& size) {
    const int w = size.width();
    const int h = size.height();
    return HintIsRightOfCursor(quadrant) ? FromEdges(15, 1, w - 1, h - 1) : FromEdges(1, 1, w - 15, h - 1);
}

// The anchor is the strip's corner nearest the cursor, inset by 2. Here right and bottom are one
// past the rectangle, hence the 3.
QPoint HintArrowAnchor(int quadrant, const QRect& arrowRect) {
    const int left = arrowRect.x();
    const int top = arrowRect.y();
    const int right = arrowRect.x() + arrowRect.width();
    const int bottom = arrowRect.y() + arrowRect.height();
    switch (quadrant) {
    case hqTopLeft:
        return QPoint(left + 2, top + 2);
    case hqTopRight:
        return QPoint(right - 3, top + 2);
    case hqBottomLeft:
        return QPoint(left + 2, bottom - 3);
    default:
        return QPoint(right - 3, bottom - 3);
    }
}

std::array<QPoint, 18> HintArrowPoints(int quadrant, const QPoint& anchor) {
    // The arrow for a hint below and right of the cursor; the others mirror it.
    static constexpr int offsets[18][2] = {{0, 0}, {0, 6}, {1, 6}, {1, 0}, {6, 0}, {6, 1},
                                           {2, 1}, {2, 4}, {5, 7}, {6, 7}, {3, 4}, {3, 3},
                                           {6, 6}, {7, 6}, {3, 2}, {4, 2}, {7, 5}, {7, 6}};
    // Flipping the signs per axis mirrors the offset table, so the drawing always starts at the
    // anchor and grows away from the cursor.
    const int sx = HintIsRightOfCursor(quadrant) ? 1 : -1;
    const int sy = (quadrant == hqTopLeft || quadrant == hqTopRight) ? 1 : -1;
    std::array<QPoint, 18> points;
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = QPoint(anchor.x() + sx * offsets[i][0], anchor.y() + sy * offsets[i][1]);
    return points;
}

TMyFlatHint::TMyFlatHint(QObject* owner) : QObject(owner), FFont(QApplication::font()) {
    auto& hook = Hook();
    if (!hook)
        hook = std::make_unique<THintHook>();
    // Components register in creation order, and the front one is the one in use.
    hook->Components.push_back(this);
}

TMyFlatHint::~TMyFlatHint() {
    auto& hook = Hook();
    if (!hook)
        return;
    std::erase(hook->Components, this);
    // Hides a hint drawn with this component's colours before the component is gone. Removing the
    // last component deletes the hook, its event filter and its window.
    if (hook->HintWindow && hook->HintWindow->FlatHint() == this)
        hook->Hide();
    if (hook->Components.empty())
        hook.reset();
}

TMyFlatHint* TMyFlatHint::FindFlatHint() {
    const auto& hook = Hook();
    // Later components take over only when earlier ones are destroyed.
    return hook && !hook->Components.empty() ? hook->Components.front() : nullptr;
}

// Tooltip flags and attributes keep the window from taking focus or mouse input, so showing it
// leaves the control under the cursor undisturbed.
TMyFlatHintWindow::TMyFlatHintWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    InstallControlsAccessible();
}

TMyFlatHintWindow* TMyFlatHintWindow::Current() {
    const auto& hook = Hook();
    return hook ? hook->HintWindow.get() : nullptr;
}

bool TMyFlatHintWindow::ActivateHint(const QPoint& cursor, const QString& text) {
    FText = text;
    FFlatHint = TMyFlatHint::FindFlatHint();
    // Returns false and hides the window when there is no component or the text is empty.
    if (!FFlatHint || text.isEmpty()) {
        hide();
        return false;
    }
    FFont = FFlatHint->Font();
    setFont(FFont);

    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QFontMetrics metrics(FFont);
    // The text width limit is MaxHintWidth minus the 22 pixels of frame, arrow and insets, never
    // below zero.
    const int limit = std::max(FFlatHint->MaxHintWidth() - 22, 0);
    // Whole words only: a word wider than the limit widens the window instead of breaking.
    const QRect first = metrics.boundingRect(
        QRect(0, 0, limit, 0x10000), Qt::TextWordWrap | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft), text);
    // Re-wraps the text, left-aligned, in the size the first pass found, to get the text size the
    // window is built around.
    const QRect measured =
        metrics.boundingRect(QRect(QPoint(0, 0), first.size()), Qt::TextWordWrap | Qt::AlignLeft, text);
    const QSize size = HintWindowSize(measured.size());

    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, the empty rectangle puts every cursor in the bottom-right quadrant.
    FCursorQuadrant = HintCursorQuadrant(cursor, screen ? screen->geometry() : QRect());
    setGeometry(HintWindowRect(FCursorQuadrant, cursor, size));
    show();
    update();
    return true;
}

void TMyFlatHintWindow::paintEvent(QPaintEvent*) {
    // Without a component there are no colours, so nothing is painted.
    if (!FFlatHint)
        return;
    QPainter painter(this);
    const QRect arrowRect = HintArrowRect(FCursorQuadrant, size());
    const QRect textRect = HintTextRect(FCursorQuadrant, size());
    painter.fillRect(arrowRect, FFlatHint->ColorArrowBackground());
    painter.fillRect(textRect, FFlatHint->ColorBackground());
    FrameRect(painter, rect(), FFlatHint->ColorBorder());

    FArrowAnchor = HintArrowAnchor(FCursorQuadrant, arrowRect);
    const auto points = HintArrowPoints(FCursorQuadrant, FArrowAnchor);
    painter.setPen(QPen(FFlatHint->ColorArrow(), 0));
    painter.drawPolyline(points.data(), int(points.size()));

    painter.setFont(FFont);
    painter.setPen(FFlatHint->FontColor());
    const Qt::Alignment align = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // The text is inset 3 pixels at the sides and 1 at top and bottom, with the same word wrap
    // that was used for measuring.
    painter.drawText(textRect.adjusted(3, 1, -3, -1), int(Qt::TextWordWrap | Qt::AlignTop | align), FText);
}
