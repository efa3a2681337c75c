#include "controls/SliderBar.h"

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

QImage Solid(int width, int height, QColor colour) {
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}

const QColor TrackColour(128, 128, 128);
const QColor CapColour(0, 0, 0);
const QColor SelectionColour(0, 200, 0);
const QColor PointerColour(220, 0, 0);
const QColor HeldColour(0, 0, 220);

// The timeline as the main window places it: 401 x 41 at (35, 346) on a 792 x 518 form, a
// 25 x 14 pointer (usable length W = 376), 5-pixel track, 1-pixel caps, Max 100.
class SliderBar : public ::testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<QWidget>();
        Form->resize(792, 518);
        Slider = new TSliderBar(Form.get());
        Slider->setGeometry(35, 346, 401, 41);
        Slider->SetBar(Solid(5, 5, TrackColour));
        Slider->SetBarLeft(Solid(1, 5, CapColour));
        Slider->SetBarRight(Solid(1, 5, CapColour));
        Slider->SetBarProgress(Solid(5, 5, SelectionColour));
        Slider->SetBarPointer(Solid(25, 14, PointerColour));
        Slider->SetBarPointerDown(Solid(25, 14, HeldColour));
        Slider->SetMax(100);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    QImage Picture() const { return Slider->grab().toImage(); }

    // Left edge of the pointer as drawn, found on the pointer's top row (above the track).
    std::optional<int> DrawnPointerLeft() const {
        const QImage picture = Picture();
        for (int x = 0; x < picture.width(); ++x) {
            const QColor colour = picture.pixelColor(x, 14);
            if (colour == PointerColour || colour == HeldColour)
                return x;
        }
        return std::nullopt;
    }

    QColor TrackPixel(int x) const { return Picture().pixelColor(x, 20); }

    // Mouse input goes to the form's window, so Qt routes it and grabs the mouse as for a user.
    QPoint OnForm(int x, int y) const { return Slider->mapTo(Form.get(), QPoint(x, y)); }
    void Press(Qt::MouseButton button, int x, int y) {
        QTest::mousePress(Form->windowHandle(), button, {}, OnForm(x, y));
    }
    void Move(int x, int y) { QTest::mouseMove(Form->windowHandle(), OnForm(x, y)); }
    void Release(Qt::MouseButton button, int x, int y) {
        QTest::mouseRelease(Form->windowHandle(), button, {}, OnForm(x, y));
    }

    std::unique_ptr<QWidget> Form;
    TSliderBar* Slider = nullptr;
};

TEST_F(SliderBar, MainWindowGeometryGivesScaleOfW) {
    EXPECT_DOUBLE_EQ(Slider->Scale(), 3.76);
    EXPECT_EQ(Slider->Max(), 100);
    EXPECT_EQ(Slider->Position(), 0);
    EXPECT_EQ(DrawnPointerLeft(), 0);
}

struct PositionCase {
    int64_t Max;
    int64_t Value;
    int64_t Stored;                 // what Position reads afterwards
    std::optional<int> PointerLeft; // where the pointer is drawn; none when the value is dropped
};

TEST_F(SliderBar, PositionSnapsToMaxAtTheEndAndDropsValuesBeyond) {
    const int64_t before = 7;
    const std::vector<PositionCase> cases = {
        {100, 50, 50, 188},     {100, 99, 99, 372},      {100, 100, 100, 376},    {100, 101, before, {}},
        {1000, 999, 1000, 376}, {1000, 1000, 1000, 376}, {1000, 1001, 1000, 376}, {1000, 1002, before, {}},
        {1000, 1, 1, 0},        {752, 751, 752, 376},    {752, 753, 752, 376},    {752, 754, before, {}},
        {100, -2, -2, -8}, // no lower bound: drawn partly left of the track
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE("Max " + std::to_string(c.Max) + ", Position " + std::to_string(c.Value));
        Slider->SetMax(c.Max);
        Slider->SetPosition(before);
        const int beforeLeft = Slider->PointerRect().left();
        Slider->SetPosition(c.Value);
        EXPECT_EQ(Slider->Position(), c.Stored);
        const int expectedLeft = c.PointerLeft.value_or(beforeLeft);
        EXPECT_EQ(Slider->PointerRect().left(), expectedLeft);
        EXPECT_EQ(DrawnPointerLeft(), expectedLeft < 0 ? 0 : expectedLeft);
    }
}

TEST_F(SliderBar, LoweringMaxBelowPositionMovesThePointerToTheEnd) {
    Slider->SetPosition(80);
    Slider->SetMax(50);
    EXPECT_EQ(Slider->Position(), 50);
    EXPECT_EQ(DrawnPointerLeft(), 376);
}

TEST_F(SliderBar, MaxZeroKeepsTheLastScale) {
    Slider->SetPosition(50);
    Slider->SetMax(0);
    EXPECT_DOUBLE_EQ(Slider->Scale(), 3.76);
    EXPECT_EQ(Slider->Position(), 0);
    EXPECT_EQ(DrawnPointerLeft(), 0);
}

TEST_F(SliderBar, PointerCannotBeDraggedWhileScaleIsZero) {
    TSliderBar fresh(Form.get());
    fresh.SetBarPointer(Solid(25, 14, PointerColour));
    fresh.SetMax(0);
    fresh.setGeometry(35, 300, 401, 41);
    fresh.show();
    ASSERT_EQ(fresh.Scale(), 0.0);
    // With no scale every value maps to pixel 0 and is stored as it is.
    fresh.SetPosition(12345);
    EXPECT_EQ(fresh.Position(), 12345);
    fresh.SetPosition(0);

    const QPoint grip = fresh.mapTo(Form.get(), QPoint(5, 20));
    QTest::mousePress(Form->windowHandle(), Qt::LeftButton, {}, grip);
    EXPECT_TRUE(fresh.IsDown());
    QTest::mouseMove(Form->windowHandle(), grip + QPoint(100, 0));
    QTest::mouseRelease(Form->windowHandle(), Qt::LeftButton, {}, grip + QPoint(100, 0));
    EXPECT_EQ(fresh.Position(), 0);
}

struct DragCase {
    int PointerLeft; // where the drag puts the pointer's left edge (before the end rule)
    int64_t Position;
};

TEST_F(SliderBar, DraggingMapsThePointerBackToValues) {
    struct Table {
        int64_t Max;
        std::vector<DragCase> Steps;
    };
    const std::vector<Table> tables = {
        // Past either end the pointer keeps the last value it had on the track.
        {1000, {{1, 3}, {375, 997}, {376, 1000}, {390, 1000}, {200, 532}, {-4, 532}}},
        {10, {{1, 0}, {2, 0}, {188, 5}}},
    };
    const int grab = 6; // the press lands 6 pixels into the pointer
    for (const Table& table : tables) {
        SCOPED_TRACE("Max " + std::to_string(table.Max));
        Slider->SetMax(table.Max);
        Slider->SetPosition(0);
        Press(Qt::LeftButton, grab, 20);
        ASSERT_TRUE(Slider->IsDown());
        for (const DragCase& step : table.Steps) {
            SCOPED_TRACE("pointer at " + std::to_string(step.PointerLeft));
            // Far below the control: the drag follows the mouse outside its bounds.
            Move(step.PointerLeft + grab, 120);
            EXPECT_EQ(Slider->Position(), step.Position);
        }
        Release(Qt::LeftButton, 0, 120);
        EXPECT_FALSE(Slider->IsDown());
    }
}

TEST_F(SliderBar, HeldPointerIsDrawnWithItsOwnPicture) {
    Slider->SetPosition(50);
    Press(Qt::LeftButton, 190, 20);
    EXPECT_EQ(Picture().pixelColor(190, 14), HeldColour);
    Move(250, 20);
    EXPECT_EQ(Slider->Position(), 66); // left edge 248
    EXPECT_EQ(Picture().pixelColor(250, 14), HeldColour);
    Release(Qt::LeftButton, 250, 20);
    EXPECT_EQ(Picture().pixelColor(250, 14), PointerColour);
}

// A press on the track centres the pointer there (clamped to the ends) and grabs it for a drag.
TEST_F(SliderBar, PressOnTheTrackMovesThePointerThereAndGrabsIt) {
    struct Case {
        int X;
        int64_t Pressed; // (x - 12) / 3.76, rounded
        int64_t Released;
    };
    for (const Case c : {Case{300, 77, 82}, Case{5, 0, 5}, Case{400, 100, 100}}) {
        SCOPED_TRACE(c.X);
        Slider->SetPosition(50);
        Press(Qt::LeftButton, c.X, 20);
        EXPECT_EQ(Slider->Position(), c.Pressed);
        EXPECT_TRUE(Slider->MouseOnPointer());
        EXPECT_TRUE(Slider->IsDown());
        Move(c.X + 20, 20);
        Release(Qt::LeftButton, c.X + 20, 20);
        EXPECT_FALSE(Slider->IsDown());
        EXPECT_EQ(Slider->Position(), c.Released);
    }
    // The right button moves nothing.
    Slider->SetPosition(50);
    Press(Qt::RightButton, 300, 20);
    Release(Qt::RightButton, 300, 20);
    EXPECT_EQ(Slider->Position(), 50);
}

// With the focus the keys move the pointer within 0..Max and report each move; the window's
// shortcuts on the same keys do not see them.
TEST_F(SliderBar, KeysMoveThePointerAndReportIt) {
    int reported = 0;
    Slider->OnKeyMove = [&](TSliderBar* sender) {
        EXPECT_EQ(sender, Slider);
        ++reported;
    };
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Slider->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Slider->hasFocus());
    struct Case {
        Qt::Key Key;
        int64_t From, To;
    };
    const Case cases[] = {
        {Qt::Key_Right, 50, 51},  {Qt::Key_Up, 50, 51},     {Qt::Key_Left, 50, 49},
        {Qt::Key_Down, 50, 49},   {Qt::Key_PageUp, 50, 60}, {Qt::Key_PageDown, 50, 40},
        {Qt::Key_Home, 50, 0},    {Qt::Key_End, 50, 100},   {Qt::Key_PageUp, 95, 100},
        {Qt::Key_PageDown, 5, 0}, {Qt::Key_Left, 0, 0},     {Qt::Key_Right, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.Key).toString().toStdString() + " from " + std::to_string(c.From));
        Slider->SetPosition(c.From);
        reported = 0;
        QTest::keyClick(Form->windowHandle(), c.Key);
        EXPECT_EQ(Slider->Position(), c.To);
        EXPECT_EQ(reported, c.From == c.To ? 0 : 1);
        EXPECT_EQ(Slider->PointerRect().left(), std::lround(c.To * 3.76));
    }
}

TEST_F(SliderBar, SelectionSpanDependsOnWhichEndWasSetLast) {
    Slider->SetPosition(90); // pointer well away, at 338
    // Start 10 then end 20: from the pointer's left edge at 10 (38) to its right edge at 20 (75 + 25).
    Slider->SetSelStart(10);
    Slider->SetSelEnd(20);
    EXPECT_EQ(Slider->SelRect(), QRect(38, 18, 62, 5));
    EXPECT_EQ(TrackPixel(37), TrackColour);
    EXPECT_EQ(TrackPixel(38), SelectionColour);
    EXPECT_EQ(TrackPixel(99), SelectionColour);
    EXPECT_EQ(TrackPixel(100), TrackColour);

    // End 20 then start 10: only up to the left edge of a pointer at 20.
    Slider->SetSelStart(0);
    Slider->SetSelEnd(0);
    Slider->SetSelEnd(20);
    Slider->SetSelStart(10);
    EXPECT_EQ(Slider->SelRect(), QRect(38, 18, 37, 5));
    EXPECT_EQ(TrackPixel(74), SelectionColour);
    EXPECT_EQ(TrackPixel(75), TrackColour);
}

TEST_F(SliderBar, SelectionInTheWrongOrderCollapsesAndShowsNothing) {
    Slider->SetPosition(90);
    Slider->SetSelEnd(20);
    Slider->SetSelStart(30);
    EXPECT_EQ(Slider->SelStart(), 30);
    EXPECT_EQ(Slider->SelEnd(), 30);
    Slider->SetSelEnd(5);
    EXPECT_EQ(Slider->SelStart(), 5);
    EXPECT_EQ(Slider->SelEnd(), 5);
    const QImage picture = Picture();
    for (int x = 0; x < picture.width(); ++x)
        ASSERT_NE(picture.pixelColor(x, 20), SelectionColour) << "x " << x;
    // The caps keep their own width and take the track's height.
    EXPECT_EQ(picture.pixelColor(0, 20), CapColour);
    EXPECT_EQ(picture.pixelColor(400, 20), CapColour);
    EXPECT_EQ(picture.pixelColor(1, 18), TrackColour);
}

// What a handler sees in each report: the event, the button, and the pointer state.
struct Report {
    std::string Event;
    Qt::MouseButton Button;
    bool MouseOnPointer;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << r.Event << "(" << r.Button << ", " << (r.MouseOnPointer ? "on pointer" : "off") << ")";
}

TEST_F(SliderBar, MouseEventsAreReportedBeforeAndAfterTheControlsOwnHandling) {
    std::vector<Report> reports;
    Slider->OnMouseDown = [&](TSliderBar* sender, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
        EXPECT_EQ(sender, Slider);
        reports.push_back({"down", button, sender->MouseOnPointer()});
    };
    Slider->OnMouseUp = [&](TSliderBar* sender, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
        reports.push_back({"up", button, sender->MouseOnPointer()});
    };
    Slider->OnMouseMove = [&](TSliderBar* sender, Qt::KeyboardModifiers, int, int) {
        reports.push_back({"move", Qt::NoButton, sender->MouseOnPointer()});
    };
    struct Case {
        std::string Name;
        Qt::MouseButton Button;
        int X;
        bool Enabled;
        std::vector<Report> Expected;
    };
    const auto L = Qt::LeftButton, R = Qt::RightButton, N = Qt::NoButton;
    const std::vector<Case> cases = {
        {"left on the pointer",
         L,
         10,
         true,
         {{"down", L, false},
          {"down", L, true},
          {"move", N, true},
          {"move", N, true},
          {"up", L, true},
          {"up", L, false}}},
        // The press moves the pointer under the mouse and grabs it.
        {"left on the track",
         L,
         200,
         true,
         {{"down", L, false},
          {"down", L, true},
          {"move", N, true},
          {"move", N, true},
          {"up", L, true},
          {"up", L, false}}},
        // The right press is reported once and never grabs; its release is reported twice.
        {"right on the pointer",
         R,
         10,
         true,
         {{"down", R, false}, {"move", N, false}, {"move", N, false}, {"up", R, false}, {"up", R, false}}},
        {"disabled", L, 10, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Slider->SetPosition(0);
        Slider->setEnabled(c.Enabled);
        Move(c.X, 20); // Qt reports a move of its own when a press lands elsewhere
        reports.clear();
        Press(c.Button, c.X, 20);
        Move(c.X + 1, 20);
        Release(c.Button, c.X + 1, 20);
        EXPECT_EQ(reports, c.Expected);
        EXPECT_FALSE(Slider->IsDown());
        if (c.X == 10) {
            EXPECT_EQ(Slider->Position(), 0);
        }
    }
}

TEST_F(SliderBar, UnassignedEventsAreSkipped) {
    Press(Qt::LeftButton, 10, 20);
    Move(198, 20);
    Release(Qt::LeftButton, 198, 20);
    EXPECT_EQ(Slider->Position(), 50);
}

} // namespace
