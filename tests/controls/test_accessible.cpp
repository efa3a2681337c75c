// What assistive technology reads of the custom controls: role, name, value, state and action.

#include "controls/FlatHint.h"
#include "controls/ImageButton.h"
#include "controls/SliderBar.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// An opaque red picture of the given size, enough to give the button an image and the slider a
// pointer.
QImage Solid(int width, int height) {
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    return picture;
}

// Form is the parent of every control a test creates, so deleting it after each test deletes them
// as well.
class Accessible : public ::testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<QWidget>();
        Form->resize(400, 100);
    }
    std::unique_ptr<QWidget> Form;
};

TEST_F(Accessible, PictureButtonIsAButtonThatPresses) {
    auto* button = new TImageButton(Form.get());
    button->SetImage(Solid(32, 32));
    button->setAccessibleName(QStringLiteral("Play"));
    button->setToolTip(QStringLiteral("play"));
    int clicks = 0;
    button->OnClick = [&](TImageButton*) { ++clicks; };
    Form->show();

    // Qt owns the interfaces it hands out, so the test never deletes them.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Play"));
    // The tool tip text is what the reader gives as the description.
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("play"));
    EXPECT_FALSE(face->state().disabled);
    EXPECT_TRUE(face->state().focusable);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressing through the accessibility interface runs OnClick exactly once, the same as a click.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);

    // Its own Enabled flag is what the reader hears, and a disabled button does not press.
    button->SetEnabled(false);
    // SetEnabled is the button's own call here, not QWidget::setEnabled. Besides the state, it
    // empties the action list, and pressing then does nothing.
    EXPECT_TRUE(face->state().disabled);
    EXPECT_TRUE(actions->actionNames().isEmpty());
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

TEST_F(Accessible, TimelineIsASliderReadAsItsValueText) {
    auto* slider = new TSliderBar(Form.get());
    // Gives the slider a real size so the red picture can act as its pointer.
    slider->setGeometry(0, 0, 401, 41);
    slider->SetBarPointer(Solid(25, 14));
    slider->SetMax(200);
    slider->setAccessibleName(QStringLiteral("Position"));
    Form->show();

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Position"));
    QAccessibleValueInterface* value = face->valueInterface();
    ASSERT_NE(value, nullptr);
    // Before ValueText is set, the value text is just the number.
    slider->SetPosition(83);
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("83"));
    // With a formatter, 83 reads as 83 / 60 = 1 minute and 83 % 60 = 23 seconds, "00:01:23", while
    // currentValue stays the plain 83.
    slider->ValueText = [](int64_t v) { return QString::asprintf("00:%02d:%02d", int(v / 60), int(v % 60)); };
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("00:01:23"));
    EXPECT_EQ(value->currentValue().toLongLong(), 83);
    // Only the maximum was set, so the minimum stays 0.
    EXPECT_EQ(value->minimumValue().toLongLong(), 0);
    EXPECT_EQ(value->maximumValue().toLongLong(), 200);
    // Here Qt's own setEnabled is used, and the reader still hears the slider as disabled.
    slider->setEnabled(false);
    EXPECT_TRUE(face->state().disabled);
}

TEST_F(Accessible, HintWindowIsAToolTipReadAsItsText) {
    // The hint component must exist, or ActivateHint refuses to show anything, as the
    // FlatHintWindow test shows.
    TMyFlatHint hint;
    TMyFlatHintWindow window;
    ASSERT_TRUE(window.ActivateHint(QPoint(100, 100), QStringLiteral("open a FLV video from disk")));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ToolTip);
    // The role is ToolTip and the name is the text the window was activated with.
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("open a FLV video from disk"));
}

} // namespace
