/*
 * Drives a TImageButton inside a shown form through the form's window and counts OnClick calls. It
 * also grabs the button's rendering to see which state picture is drawn. Each state picture is a
 * different solid colour, so one pixel tells which one is painted. SetUp must have shown and
 * exposed the form before any input or grab. Cases in one test share the button, so each loop ends
 * by moving the mouse outside the control to drop the hover state.
 */
#include "controls/ImageButton.h"

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The 32 x 32 size is the picture area the tests expect, as in QRect(0, 0, 32, 32).
QImage Solid(QColor colour) {
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}

// The four colours differ pairwise, so a pixel's colour names the picture drawn there.
const QColor Normal(200, 0, 0);
const QColor Over(0, 200, 0);
const QColor Down(0, 0, 200);
const QColor Disabled(100, 100, 100);

// A 32 x 32 picture button on a 48 x 48 control, so that part of the control lies outside the picture.
class ImageButton : public ::testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<QWidget>();
        Form->resize(200, 200);
        Button = new TImageButton(Form.get());
        Button->setGeometry(50, 50, 48, 48);
        Button->SetImage(Solid(Normal));
        Button->SetImageOver(Solid(Over));
        Button->SetImageDown(Solid(Down));
        Button->SetImageDisable(Solid(Disabled));
        // Each click checks its sender and adds one to Clicks, which the tests compare against
        // expected counts.
        Button->OnClick = [this](TImageButton* sender) {
            EXPECT_EQ(sender, Button);
            ++Clicks;
        };
        Form->show();
        // Grabs and synthetic input are meaningless on an unexposed window, so the test stops here
        // if exposure fails.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    // Input goes through the form's window, so Qt sends enter and leave and grabs the mouse.
    QPoint OnForm(QPoint p) const { return Button->mapTo(Form.get(), p); }
    void Press(Qt::MouseButton button, QPoint p) {
        QTest::mousePress(Form->windowHandle(), button, {}, OnForm(p));
    }
    void Move(QPoint p) { QTest::mouseMove(Form->windowHandle(), OnForm(p)); }
    void Release(Qt::MouseButton button, QPoint p) {
        QTest::mouseRelease(Form->windowHandle(), button, {}, OnForm(p));
    }

    // The point is in button coordinates; (0, 0) is inside the unshifted picture, while a shifted
    // pressed picture starts at (2, 2).
    QColor Shown(QPoint p) const { return Button->grab().toImage().pixelColor(p); }

    std::unique_ptr<QWidget> Form;
    TImageButton* Button = nullptr;
    int Clicks = 0;
};

const QPoint OnPicture(16, 16);
// With the button at (50, 50) on the form, this point maps to (90, 90) on the form.
const QPoint OffPicture(40, 40); // on the control, outside the picture
// This point maps to (30, 30) on the form: off the control but still inside the window, so leave
// events arrive.
const QPoint OutsideControl(-20, -20);

struct ClickCase {
    std::string Name;
    Qt::MouseButton Button;
    std::vector<QPoint> Path; // press at the first point, move through the others, release at the last
    bool Enabled;
    int Clicks;
};

TEST_F(ImageButton, ClicksOnlyOnALeftReleaseOnThePictureWhileEnabled) {
    const std::vector<ClickCase> cases = {
        {"left", Qt::LeftButton, {OnPicture}, true, 1},
        {"right", Qt::RightButton, {OnPicture}, true, 0},
        {"middle", Qt::MiddleButton, {OnPicture}, true, 0},
        {"dragged off", Qt::LeftButton, {OnPicture, OffPicture}, true, 0},
        {"dragged out of the control", Qt::LeftButton, {OnPicture, OutsideControl}, true, 0},
        {"dragged off and back", Qt::LeftButton, {OnPicture, OffPicture, OnPicture}, true, 1},
        {"pressed off the picture and released on it", Qt::LeftButton, {OffPicture, OnPicture}, true, 1},
        {"off the picture", Qt::LeftButton, {OffPicture}, true, 0},
        {"disabled", Qt::LeftButton, {OnPicture}, false, 0},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Button->SetEnabled(c.Enabled);
        // Hovering before the press mirrors a real user. Clicks is reset after the move, so only
        // this press and release can count.
        Move(c.Path.front());
        Clicks = 0;
        Press(c.Button, c.Path.front());
        for (size_t i = 1; i < c.Path.size(); ++i)
            Move(c.Path[i]);
        Release(c.Button, c.Path.back());
        EXPECT_EQ(Clicks, c.Clicks);
        // Leaving the control clears hover and any pressed state, so the next case starts from the
        // normal picture.
        Move(OutsideControl);
    }
}

TEST_F(ImageButton, ShowsOverAndDownPicturesAndLosesDownForGoodWhenDraggedOff) {
    const QPoint corner(0, 0);
    EXPECT_EQ(Shown(corner), Normal);
    Move(OnPicture);
    EXPECT_EQ(Shown(corner), Over);
    Press(Qt::RightButton, OnPicture); // any button shows the pressed picture
    EXPECT_EQ(Shown(OnPicture), Down);
    Release(Qt::RightButton, OnPicture);
    EXPECT_EQ(Shown(OnPicture), Over);

    Press(Qt::LeftButton, OnPicture);
    Move(OffPicture);
    // After a drag off the picture, the pressed picture does not come back on return. The release
    // there still clicks, as the "dragged off and back" case shows.
    EXPECT_EQ(Shown(OnPicture), Over);
    Move(OnPicture);
    EXPECT_EQ(Shown(OnPicture), Over);
    Release(Qt::LeftButton, OnPicture);
    Move(OutsideControl);
    EXPECT_EQ(Shown(corner), Normal);
}

TEST_F(ImageButton, UseDownShiftsThePressedPictureAndItsClickArea) {
    struct Case {
        bool UseDown;
        QRect Expected;
    };
    // The pixel one step past bottomRight, (34, 34) when UseDown is set, must not show the pressed
    // colour. That bounds the picture at 32 x 32.
    for (const Case& c : {Case{true, QRect(2, 2, 32, 32)}, Case{false, QRect(0, 0, 32, 32)}}) {
        SCOPED_TRACE(c.UseDown ? "UseDown" : "no UseDown");
        Button->UseDown = c.UseDown;
        Move(OnPicture);
        Press(Qt::LeftButton, OnPicture);
        EXPECT_EQ(Button->ImageRect(), c.Expected);
        const QImage picture = Button->grab().toImage();
        EXPECT_EQ(picture.pixelColor(c.Expected.topLeft()), Down);
        EXPECT_EQ(picture.pixelColor(c.Expected.bottomRight()), Down);
        EXPECT_NE(picture.pixelColor(c.Expected.bottomRight() + QPoint(1, 1)), Down);
        Release(Qt::LeftButton, OnPicture);
        Move(OutsideControl);
    }
}

TEST_F(ImageButton, MissingPicturesFallBack) {
    Button->SetImageOver(QImage());
    Move(OnPicture);
    EXPECT_EQ(Shown(OnPicture), Normal); // hovering without an over picture

    Button->SetImageOver(Solid(Over));
    Button->SetImageDown(QImage());
    Press(Qt::LeftButton, OnPicture);
    EXPECT_EQ(Button->ImageRect(), QRect(2, 2, 32, 32)); // the over picture takes the pressed place
    EXPECT_EQ(Shown(QPoint(2, 2)), Over);
    Release(Qt::LeftButton, OnPicture);
}

TEST_F(ImageButton, DisabledShowsOnlyItsOwnPicture) {
    Button->SetEnabled(false);
    EXPECT_EQ(Shown(OnPicture), Disabled);
    Move(OnPicture);
    Press(Qt::LeftButton, OnPicture);
    EXPECT_EQ(Shown(OnPicture), Disabled);
    Release(Qt::LeftButton, OnPicture);

    // With no disabled picture, none of the other three pictures may stand in, and ImageRect is
    // empty.
    Button->SetImageDisable(QImage());
    const QColor shown = Shown(OnPicture);
    EXPECT_NE(shown, Normal);
    EXPECT_NE(shown, Over);
    EXPECT_NE(shown, Down);
    EXPECT_EQ(Button->ImageRect().size(), QSize(0, 0));
    EXPECT_EQ(Clicks, 0);
}

// From the keyboard: Space and Enter click a focused, enabled button; the focus mark shows only when
// the keyboard brought the focus; a disabled button is passed over by Tab.
TEST_F(ImageButton, KeyboardClicksAndFocusMark) {
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    const QPoint corner(0, 0);
    // The focus reason decides whether the focus mark is drawn, so the same widget is focused
    // twice with different reasons.
    Button->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(Button->hasFocus());
    EXPECT_EQ(Shown(corner), Normal) << "no mark for a focus the mouse gave";
    // Clearing first makes the next setFocus a fresh focus-in that carries the Tab reason.
    Button->clearFocus();
    Button->setFocus(Qt::TabFocusReason);
    EXPECT_NE(Shown(corner), Normal) << "the mark for a focus Tab gave";
    EXPECT_EQ(Shown(OnPicture), Normal);

    // Keys go to the focused button. Space, Return and Enter each click once, giving 3, and Key_A
    // adds nothing.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(Form->windowHandle(), key);
    EXPECT_EQ(Clicks, 3);
    QTest::keyClick(Form->windowHandle(), Qt::Key_A);
    EXPECT_EQ(Clicks, 3);

    Button->SetEnabled(false);
    // Disabling sets NoFocus, so the setFocus and Space that follow cause no click. Enabling
    // restores TabFocus.
    EXPECT_EQ(Button->focusPolicy(), Qt::NoFocus);
    Button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form->windowHandle(), Qt::Key_Space);
    EXPECT_EQ(Clicks, 3);
    Button->SetEnabled(true);
    EXPECT_EQ(Button->focusPolicy(), Qt::TabFocus);
}

} // namespace
