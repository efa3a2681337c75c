/*
 * Checks the custom hint in two layers: pure placement functions tested against fixed numbers,
 * then the TMyFlatHint component and its window on a real form. The functions choose the screen
 * quadrant holding the cursor, place the window beside the cursor facing the middle, split the
 * window into an arrow strip and a text area, and draw an 18-point arrow from an anchor. While a
 * TMyFlatHint lives, tooltip events show a TMyFlatHintWindow, found through
 * TMyFlatHintWindow::Current(), in place of Qt's tooltip. Destroying the component gives tooltips
 * back to Qt. The widget tests use an active form with one button that has a tooltip and one that
 * has none.
 */
#include "controls/FlatHint.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QRect Screen(0, 0, 1920, 1080);

// The middle lines are at x = left + width / 2 and y = top + height / 2, and a point on a line
// belongs to the right or bottom half. A cursor off the screen counts as bottom right.
TEST(FlatHintPlacement, CursorQuadrant) {
    struct {
        QPoint cursor;
        int quadrant;
    } const cases[] = {
        {{100, 100}, hqTopLeft},      {{959, 539}, hqTopLeft},
        {{960, 100}, hqTopRight},   // the vertical middle line is the right half
        {{100, 540}, hqBottomLeft}, // the horizontal middle line is the bottom half
        {{960, 540}, hqBottomRight},  {{1919, 1079}, hqBottomRight},
        {{-1, 100}, hqBottomRight}, // outside the primary screen
        {{1920, 100}, hqBottomRight}, {{100, 1080}, hqBottomRight},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HintCursorQuadrant(c.cursor, Screen), c.quadrant) << c.cursor.x() << "," << c.cursor.y();
    // Odd sizes: the middle is W div 2, H div 2.
    EXPECT_EQ(HintCursorQuadrant({960, 0}, QRect(0, 0, 1921, 1081)), hqTopRight);
    EXPECT_EQ(HintCursorQuadrant({959, 539}, QRect(0, 0, 1921, 1081)), hqTopLeft);
    // A primary screen that does not start at the origin.
    EXPECT_EQ(HintCursorQuadrant({1000, 100}, QRect(800, 0, 800, 600)), hqTopLeft);
}

// For the top-left quadrant the window starts 12 pixels right of and below the cursor. Otherwise
// it keeps 5 pixels away: for top right, x = 700 - 5 - 122 = 573 and y = 400 + 5 = 405, and for
// bottom left, y = 400 - 5 - 26 = 369.
TEST(FlatHintPlacement, WindowBesideTheCursorFacingTheMiddle) {
    const QSize size(122, 26);
    const QPoint cursor(700, 400);
    struct {
        int quadrant;
        QRect rect;
    } const cases[] = {
        {hqTopLeft, QRect(712, 412, 122, 26)},     // 12 right of and below
        {hqTopRight, QRect(573, 405, 122, 26)},    // 5 left of and below
        {hqBottomLeft, QRect(705, 369, 122, 26)},  // 5 right of and above
        {hqBottomRight, QRect(573, 369, 122, 26)}, // 5 left of and above
    };
    for (const auto& c : cases)
        EXPECT_EQ(HintWindowRect(c.quadrant, cursor, size), c.rect) << c.quadrant;
    // The window adds 22 pixels of width and 6 of height to the text size.
    EXPECT_EQ(HintWindowSize(QSize(100, 18)), QSize(122, 24));
}

// Inside a one-pixel frame a 14-pixel strip holds the arrow, on the left for left quadrants and at
// x = 122 - 1 - 14 = 107 for right ones. The text takes the rest of the width.
TEST(FlatHintPlacement, StripTextAreaAndArrowAnchor) {
    const QSize size(122, 26);
    struct {
        int quadrant;
        QRect strip;
        QRect text;
        QPoint anchor;
    } const cases[] = {
        {hqTopLeft, QRect(1, 1, 14, 24), QRect(15, 1, 106, 24), QPoint(3, 3)},
        {hqBottomLeft, QRect(1, 1, 14, 24), QRect(15, 1, 106, 24), QPoint(3, 22)},
        {hqTopRight, QRect(107, 1, 14, 24), QRect(1, 1, 106, 24), QPoint(118, 3)},
        {hqBottomRight, QRect(107, 1, 14, 24), QRect(1, 1, 106, 24), QPoint(118, 22)},
    };
    // The anchor sits 2 pixels inside the strip's corner next to the cursor: (1 + 2, 1 + 2) = (3,
    // 3) at top left, and right() 120 - 2 = 118 and bottom() 24 - 2 = 22 on the far sides.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quadrant);
        EXPECT_EQ(HintArrowRect(c.quadrant, size), c.strip);
        EXPECT_EQ(HintTextRect(c.quadrant, size), c.text);
        EXPECT_EQ(HintArrowAnchor(c.quadrant, c.strip), c.anchor);
    }
}

TEST(FlatHintPlacement, ArrowPointsAtTheCursor) {
    const QPoint anchor(50, 50);
    const auto topLeft = HintArrowPoints(hqTopLeft, anchor);
    // The top-left arrow is listed as absolute points around the anchor (50, 50).
    const QPoint expected[18] = {{50, 50}, {50, 56}, {51, 56}, {51, 50}, {56, 50}, {56, 51},
                                 {52, 51}, {52, 54}, {55, 57}, {56, 57}, {53, 54}, {53, 53},
                                 {56, 56}, {57, 56}, {53, 52}, {54, 52}, {57, 55}, {57, 56}};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(topLeft[i], expected[i]) << i;
    // The others mirror it about the anchor, away from the cursor.
    struct {
        int quadrant;
        int sx;
        int sy;
    } const mirrors[] = {{hqTopRight, -1, 1}, {hqBottomLeft, 1, -1}, {hqBottomRight, -1, -1}};
    for (const auto& m : mirrors) {
        const auto points = HintArrowPoints(m.quadrant, anchor);
        for (int i = 0; i < 18; ++i) {
            // Each point is mirrored through its offset from the anchor. For top right, (56, 50)
            // has offset (6, 0) and must become (44, 50).
            const QPoint offset = expected[i] - anchor;
            EXPECT_EQ(points[i], anchor + QPoint(m.sx * offset.x(), m.sy * offset.y()))
                << m.quadrant << " " << i;
        }
    }
}

// A shown, active form with one hinted button, and the flat-hint component.
class FlatHint : public ::testing::Test {
protected:
    void SetUp() override {
        // Hides any Qt tooltip left over from an earlier test, so QToolTip::isVisible checks only
        // this test's tooltip.
        QToolTip::hideText();
        Form = std::make_unique<QWidget>();
        Form->setGeometry(40, 40, 300, 200);
        Button = new QPushButton(QStringLiteral("Play"), Form.get());
        Button->setGeometry(20, 20, 80, 30);
        Button->setToolTip(QStringLiteral("play"));
        Plain = new QPushButton(QStringLiteral("Plain"), Form.get());
        Plain->setGeometry(20, 100, 80, 30);
        Form->show();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        // The component is made after the form is shown, and from then on it takes over tooltip
        // events.
        Hint = std::make_unique<TMyFlatHint>();
    }
    void TearDown() override {
        // The component is destroyed first, so Qt's tooltips are back before the form goes.
        Hint.reset();
        QToolTip::hideText();
    }

    void SendToolTip(QWidget* widget) {
        const QPoint at(5, 5);
        // A ToolTip help event at local point (5, 5) with its global position, which is what
        // hovering produces.
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
    }

    static bool HintShown() {
        // Current() is null when no hint window exists, so the null check comes first.
        const TMyFlatHintWindow* window = TMyFlatHintWindow::Current();
        return window && window->isVisible();
    }

    std::unique_ptr<QWidget> Form;
    QPushButton* Button = nullptr;
    QPushButton* Plain = nullptr;
    std::unique_ptr<TMyFlatHint> Hint;
};

TEST_F(FlatHint, ToolTipEventShowsOurWindowAndDestroyingTheComponentRestoresQt) {
    SendToolTip(Button);
    ASSERT_TRUE(HintShown());
    EXPECT_EQ(TMyFlatHintWindow::Current()->Text(), QStringLiteral("play"));
    EXPECT_EQ(TMyFlatHintWindow::Current()->FlatHint(), Hint.get());
    EXPECT_FALSE(QToolTip::isVisible());

    // Once the component is gone, Current() is null and the same event shows Qt's own tooltip with
    // the button's text.
    Hint.reset();
    EXPECT_EQ(TMyFlatHintWindow::Current(), nullptr);
    SendToolTip(Button);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("play"));
}

TEST_F(FlatHint, PlacedBesideTheCursorOfTheEvent) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // This point is in the top-left quadrant of the primary screen, so the window must start at
    // the point plus (12, 12).
    const QPoint at(screen.x() + 100, screen.y() + 80);
    QHelpEvent help(QEvent::ToolTip, Button->mapFromGlobal(at), at);
    QApplication::sendEvent(Button, &help);
    ASSERT_TRUE(HintShown());
    const TMyFlatHintWindow* window = TMyFlatHintWindow::Current();
    EXPECT_EQ(window->CursorQuadrant(), hqTopLeft);
    EXPECT_EQ(window->geometry().topLeft(), at + QPoint(12, 12));
}

TEST_F(FlatHint, WrapsAtTheWidthLimitButNeverBreaksAWord) {
    // Short words wrap onto more than one line within 200 pixels. A single 60-letter word is never
    // broken, so it makes the window wider than 200 and keeps it one line high.
    Hint->setMaxHintWidth(200);
    TMyFlatHintWindow window;
    const QString words = QStringLiteral("start generating thumbnails from the video that is open now");
    ASSERT_TRUE(window.ActivateHint(QPoint(10, 10), words));
    const int lineHeight = QFontMetrics(Hint->Font()).height();
    EXPECT_LE(window.width(), 200);
    EXPECT_GT(window.height(), lineHeight + 6);

    ASSERT_TRUE(window.ActivateHint(QPoint(10, 10), QString(60, QLatin1Char('W'))));
    EXPECT_GT(window.width(), 200);
    EXPECT_EQ(window.height(), lineHeight + 6);
}

TEST_F(FlatHint, OnShowHintMayChangeOrRefuseTheHint) {
    // The handler rewrites the text and moves the cursor to (30, 30), so the window starts at (42,
    // 42), 12 pixels past that point.
    Hint->OnShowHint = [](QString& text, bool&, THintInfo& info) {
        text = QStringLiteral("changed");
        info.CursorPos = QPoint(30, 30);
    };
    SendToolTip(Button);
    ASSERT_TRUE(HintShown());
    EXPECT_EQ(TMyFlatHintWindow::Current()->Text(), QStringLiteral("changed"));
    EXPECT_EQ(TMyFlatHintWindow::Current()->geometry().topLeft(), QPoint(42, 42));

    TMyFlatHintWindow::Current()->hide();
    // With canShow set to false, no hint shows whether or not the control has text, and Qt's
    // tooltip stays hidden too.
    Hint->OnShowHint = [](QString&, bool& canShow, THintInfo&) { canShow = false; };
    SendToolTip(Plain); // no hint text of its own: nothing to show
    Plain->setToolTip(QStringLiteral("plain"));
    SendToolTip(Plain);
    EXPECT_FALSE(HintShown());
    EXPECT_FALSE(QToolTip::isVisible());
}

// A window with no TMyFlatHint alive refuses to show, returns false and stays hidden.
TEST(FlatHintWindow, WithoutAComponentNothingIsShown) {
    TMyFlatHintWindow window;
    EXPECT_FALSE(window.ActivateHint(QPoint(10, 10), QStringLiteral("play")));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(FlatHint, HoveringShowsAfterThePauseAndHidesAfterTheHidePause) {
    // A short show pause keeps the test quick, and a hide pause of 200 milliseconds lets the hint
    // time out within the 5-second wait.
    Hint->setHintPause(20);
    Hint->setHintHidePause(200);
    QTest::mouseMove(Plain, QPoint(5, 5));
    QTest::mouseMove(Button, QPoint(5, 5));
    QTest::mouseMove(Button, QPoint(6, 6));
    QTRY_VERIFY_WITH_TIMEOUT(HintShown(), 5000);
    EXPECT_EQ(TMyFlatHintWindow::Current()->Text(), QStringLiteral("play"));
    QTRY_VERIFY_WITH_TIMEOUT(!HintShown(), 5000);

    // Timed out: it stays away while the mouse stays on the same control.
    QTest::mouseMove(Button, QPoint(7, 7));
    QTest::qWait(100);
    EXPECT_FALSE(HintShown());
}

TEST_F(FlatHint, AClickHidesTheHint) {
    SendToolTip(Button);
    ASSERT_TRUE(HintShown());
    // A click on another control hides the shown hint at once.
    QTest::mouseClick(Plain, Qt::LeftButton);
    EXPECT_FALSE(HintShown());
}

TEST_F(FlatHint, PaintsStripFrameAndArrow) {
    // Four distinct colours, so each pixel checked names the part that painted it.
    Hint->setColorBorder(QColor(1, 1, 1));
    Hint->setColorArrow(QColor(200, 0, 0));
    Hint->setColorArrowBackground(QColor(0, 200, 0));
    Hint->setColorBackground(QColor(250, 250, 250));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A point near the screen's bottom-right corner puts the cursor in the bottom-right quadrant,
    // which places the strip on the right and the anchor at (w - 4, h - 4).
    const QPoint bottomRight = screen.bottomRight() - QPoint(10, 10);
    TMyFlatHintWindow window;
    ASSERT_TRUE(window.ActivateHint(bottomRight, QStringLiteral("stop")));
    const QImage image = window.grab().toImage();
    const int w = image.width();
    const int h = image.height();
    EXPECT_EQ(window.CursorQuadrant(), hqBottomRight);
    EXPECT_EQ(window.ArrowAnchor(), QPoint(w - 4, h - 4));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(1, 1, 1));
    EXPECT_EQ(image.pixelColor(w - 1, h - 1), QColor(1, 1, 1));
    EXPECT_EQ(image.pixelColor(w - 4, h - 4), QColor(200, 0, 0)); // tip
    EXPECT_EQ(image.pixelColor(w - 14, 2), QColor(0, 200, 0));    // strip on the right
    EXPECT_EQ(image.pixelColor(2, h - 2), QColor(250, 250, 250)); // text area on the left
}

} // namespace
