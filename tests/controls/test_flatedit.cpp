/*
 * Checks the flat edit box against a form that is really shown and active, so focus moves behave
 * as they do for a user. Table-driven cases check the key filter for each value type, stepping
 * with Up, Down and the wheel within MinValue and MaxValue, and the conversion errors stepping can
 * raise. Other tests check the highlight colour as focus and hover change, the painted frame under
 * a style sheet, the flat colour taken from the parent, and the state after construction. Each
 * table case reuses the same First box and sets type, bounds and text again before it acts, so no
 * case depends on the one before it.
 */
#include "controls/FlatEdit.h"
#include "controls/FormLook.h"

#include "platform/Exception.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const QColor White(255, 255, 255);
// Set as the form's Window colour, so the ParentColor test can see the flat colour follow the
// parent.
const QColor FormColour(200, 220, 240);

// A form with a push button and two flat edits, shown and active so that focus is real.
class FlatEdit : public ::testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<QWidget>();
        Form->setGeometry(50, 50, 300, 120);
        QPalette pal = Form->palette();
        pal.setColor(QPalette::Window, FormColour);
        Form->setPalette(pal);
        Button = new QPushButton(QStringLiteral("button"), Form.get());
        Button->setGeometry(10, 80, 80, 26);
        First = new TMyFlatEdit(Form.get());
        First->setGeometry(10, 10, 121, 24);
        Second = new TMyFlatEdit(Form.get());
        Second->setGeometry(150, 10, 121, 24);
        Form->show();
        // Activating and waiting makes focus real. If the window never becomes active, the ASSERT
        // stops the test before it types into a box with no focus.
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }

    // Asserts focus so that no case types or steps into a box that lacks it.
    void Focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(widget->hasFocus());
    }

    // Sends one wheel notch to the widget's centre. A positive y delta turns away from the user,
    // 120 is one notch, the pixel delta is empty and the direction is not inverted.
    void Wheel(QWidget* widget, int delta) {
        const QPointF at(widget->width() / 2, widget->height() / 2);
        QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
    }

    std::unique_ptr<QWidget> Form;
    QPushButton* Button = nullptr;
    TMyFlatEdit* First = nullptr;
    TMyFlatEdit* Second = nullptr;
};

// Types keys one by one; \b is Backspace, \r Enter, \x1b Escape and \x7f Delete.
void Type(QWidget* widget, const char* keys) {
    // Each character is one key click, up to the terminating NUL. Control characters map to their
    // keys and any other character is clicked as itself.
    for (; *keys; ++keys) {
        switch (*keys) {
        case '\b':
            QTest::keyClick(widget, Qt::Key_Backspace);
            break;
        case '\r':
            QTest::keyClick(widget, Qt::Key_Return);
            break;
        case '\x1b':
            QTest::keyClick(widget, Qt::Key_Escape);
            break;
        case '\x7f':
            QTest::keyClick(widget, Qt::Key_Delete);
            break;
        default:
            QTest::keyClick(widget, *keys);
            break;
        }
    }
}

// Where the caret is before typing: after the text, before it, or with the whole text selected.
enum class Caret { End, Start, All };

struct KeyCase {
    const char* name;
    TEditValueType type;
    const char* start;
    Caret caret;
    const char* keys;
    const char* expected;
};

// In an integer box "0" acts as a placeholder. For example, "7" with "\b3" goes "7", then "0"
// after Backspace, then "3" because a digit replaces the placeholder. A zero that would lead other
// digits is dropped, a float box takes no character at all, and Delete is swallowed by every type.
const KeyCase keyCases[] = {
    {"letters, signs, space and Enter are dropped", evtInteger, "12", Caret::End, "a-. \r\x1b", "12"},
    {"digits are typed", evtInteger, "12", Caret::End, "34", "1234"},
    {"Backspace on one digit leaves the placeholder", evtInteger, "7", Caret::End, "\b", "0"},
    {"Backspace on a whole selection leaves the placeholder", evtInteger, "123", Caret::All, "\b", "0"},
    {"Backspace on an empty box gives the placeholder", evtInteger, "", Caret::End, "\b", "0"},
    {"Backspace deletes one of several digits", evtInteger, "12", Caret::End, "\b", "1"},
    {"Backspace on the placeholder keeps it", evtInteger, "0", Caret::End, "\b\b", "0"},
    {"a digit replaces the placeholder", evtInteger, "0", Caret::End, "5", "5"},
    {"a digit after Backspace to the placeholder", evtInteger, "7", Caret::End, "\b3", "3"},
    {"zero over a whole selection is dropped", evtInteger, "5", Caret::All, "0", "5"},
    {"zero on the placeholder is dropped", evtInteger, "0", Caret::End, "0", "0"},
    {"zero in an empty box is typed", evtInteger, "", Caret::End, "0", "0"},
    {"no leading zero in front of digits", evtInteger, "12", Caret::Start, "0", "12"},
    {"zero after digits is typed", evtInteger, "12", Caret::End, "0", "120"},
    {"Delete never deletes", evtInteger, "12", Caret::Start, "\x7f", "12"},
    {"float drops every character", evtFloat, "", Caret::End, "1.5\b", ""},
    {"default takes any character", evtDefault, "", Caret::End, "a-. 05", "a-. 05"},
    {"default Backspace may empty the box", evtDefault, "7", Caret::End, "\b", ""},
    {"default keeps a leading zero", evtDefault, "12", Caret::Start, "0", "012"},
    {"default swallows Delete too", evtDefault, "ab", Caret::Start, "\x7f", "ab"},
};

TEST_F(FlatEdit, KeyFilter) {
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(c.name);
        // The type is set before the text, so the text is filtered under the case's own type.
        First->setValueType(c.type);
        First->setText(QString::fromLatin1(c.start));
        Focus(First);
        switch (c.caret) {
        case Caret::End:
            First->end(false);
            break;
        case Caret::Start:
            First->home(false);
            break;
        case Caret::All:
            First->selectAll();
            break;
        }
        Type(First, c.keys);
        EXPECT_EQ(First->text().toStdString(), c.expected);
    }
}

// MaxLength 5 lets "1234" take only the 5, and the 6 is dropped. Up from 99999 still gives the
// six-character 100000. After that the 7 is refused, yet Backspace still removes a character,
// giving "10000".
TEST_F(FlatEdit, MaxLengthLimitsTypingNotStepping) {
    First->setMaxLength(5);
    First->setText(QStringLiteral("1234"));
    Focus(First);
    First->end(false);
    QTest::keyClicks(First, QStringLiteral("56"));
    EXPECT_EQ(First->text(), QStringLiteral("12345"));

    First->setText(QStringLiteral("99999"));
    QTest::keyClick(First, Qt::Key_Up);
    EXPECT_EQ(First->text(), QStringLiteral("100000"));
    First->end(false);
    QTest::keyClick(First, Qt::Key_7);
    EXPECT_EQ(First->text(), QStringLiteral("100000"));
    QTest::keyClick(First, Qt::Key_Backspace);
    EXPECT_EQ(First->text(), QStringLiteral("10000"));
}

TEST_F(FlatEdit, ClipboardShortcutsAreDroppedByTheIntegerFilter) {
    // The clipboard belongs to the whole system, and 99 is what Ctrl+V would paste.
    QApplication::clipboard()->setText(QStringLiteral("99"));
    First->setText(QStringLiteral("1"));
    Focus(First);
    First->end(false);
    // In an integer box Ctrl+V is filtered out like any other key, so the text stays "1". After
    // switching to evtDefault the same shortcut appends, giving "199".
    QTest::keyClick(First, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(First->text(), QStringLiteral("1"));

    First->setValueType(evtDefault);
    QTest::keyClick(First, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(First->text(), QStringLiteral("199"));
}

// A read-only box ignores Backspace and digits, but Up still steps 123 to 124.
TEST_F(FlatEdit, ReadOnlyBoxIgnoresTypingButSteps) {
    First->setReadOnly(true);
    First->setText(QStringLiteral("123"));
    Focus(First);
    First->selectAll();
    Type(First, "\b4");
    EXPECT_EQ(First->text(), QStringLiteral("123"));
    QTest::keyClick(First, Qt::Key_Up);
    EXPECT_EQ(First->text(), QStringLiteral("124"));
}

// How one step is made: the Up or Down key, or one wheel notch away from or toward the user.
enum class Step { Up, Down, WheelAway, WheelToward };

struct StepCase {
    const char* name;
    TEditValueType type;
    const char* start;
    int minValue;
    int maxValue;
    Step step;
    const char* expected;
};

// In these rows MaxValue 0 puts no cap on counting up, as 9 going to 10 shows, while MinValue 0
// still stops Down at 0. Empty text steps as zero, so with MinValue -5 Down gives -1. A value
// already above MaxValue is not pulled back.
const StepCase stepCases[] = {
    {"Up carries into a new digit", evtInteger, "9", 0, 0, Step::Up, "10"},
    {"Down stops at MinValue", evtInteger, "0", 0, 0, Step::Down, "0"},
    {"Down from empty below zero", evtInteger, "", -5, 0, Step::Down, "-1"},
    {"Up stops at MaxValue", evtInteger, "3", 0, 3, Step::Up, "3"},
    {"Up above MaxValue stays", evtInteger, "5", 0, 3, Step::Up, "5"},
    {"Up below MaxValue", evtInteger, "2", 0, 3, Step::Up, "3"},
    {"Down above MinValue", evtInteger, "5", 0, 0, Step::Down, "4"},
    {"wheel away from the user counts up", evtInteger, "5", 0, 0, Step::WheelAway, "6"},
    {"wheel toward the user counts down", evtInteger, "5", 0, 0, Step::WheelToward, "4"},
    {"float does not step", evtFloat, "5", 0, 0, Step::Up, "5"},
    {"default does not step with Up", evtDefault, "", 0, 0, Step::Up, ""},
    {"default does not step with the wheel", evtDefault, "5", 0, 0, Step::WheelAway, "5"},
};

TEST_F(FlatEdit, Stepping) {
    for (const StepCase& c : stepCases) {
        SCOPED_TRACE(c.name);
        First->setValueType(c.type);
        // Bounds are set before the text, so the step is checked against this case's bounds.
        First->setMinValue(c.minValue);
        First->setMaxValue(c.maxValue);
        First->setText(QString::fromLatin1(c.start));
        Focus(First);
        switch (c.step) {
        case Step::Up:
            QTest::keyClick(First, Qt::Key_Up);
            break;
        case Step::Down:
            QTest::keyClick(First, Qt::Key_Down);
            break;
        case Step::WheelAway:
            Wheel(First, 120);
            break;
        case Step::WheelToward:
            Wheel(First, -120);
            break;
        }
        EXPECT_EQ(First->text().toStdString(), c.expected);
    }
}

// The wheel turns over Second while First has the focus, and Second must keep its text.
TEST_F(FlatEdit, WheelStepsOnlyTheFocusedBox) {
    Second->setText(QStringLiteral("5"));
    Focus(First);
    Wheel(Second, 120);
    EXPECT_EQ(Second->text(), QStringLiteral("5"));
}

// Each step fires textChanged once with the new text: Up gives 6, and the wheel toward the user
// then gives 5 again.
TEST_F(FlatEdit, StepFiresTheChangeEvent) {
    First->setText(QStringLiteral("5"));
    QStringList seen;
    QObject::connect(First, &QLineEdit::textChanged, [&seen](const QString& text) { seen << text; });
    Focus(First);
    QTest::keyClick(First, Qt::Key_Up);
    Wheel(First, -120);
    EXPECT_EQ(seen, QStringList({QStringLiteral("6"), QStringLiteral("5")}));
}

TEST(FlatEditValue, AsInteger) {
    struct {
        const char* text;
        int32_t value;
    } const good[] = {
        {"", 0}, {"42", 42}, {"-7", -7}, {"+3", 3}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
    TMyFlatEdit edit;
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        edit.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(edit.asInteger(), c.value);
    }
    // The refused texts: letters, digits followed by a letter, a lone sign, one past INT32_MAX, a
    // decimal and a path. Each throws with the exact message checked below.
    for (const char* text : {"abc", "1a", "-", "2147483648", "1.5", "C:/video/"}) {
        SCOPED_TRACE(text);
        edit.setText(QString::fromLatin1(text));
        try {
            edit.asInteger();
            // ADD_FAILURE does not stop the test, so the remaining texts are still checked.
            ADD_FAILURE() << "no conversion error";
        } catch (const Exception& error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

TEST_F(FlatEdit, SteppingANonNumberRaisesTheConversionErrorAndKeepsTheText) {
    First->setText(QStringLiteral("abc"));
    Focus(First);
    // The conversion error comes out of the key click itself, and the text is left as it was.
    EXPECT_THROW(QTest::keyClick(First, Qt::Key_Up), Exception);
    EXPECT_EQ(First->text(), QStringLiteral("abc"));
    First->setText(QStringLiteral("2147483647"));
    // Stepping from 2147483647 writes "2147483648", which is past int32. The next StepUp then
    // fails to read it and throws.
    QTest::keyClick(First, Qt::Key_Up);
    EXPECT_EQ(First->text(), QStringLiteral("2147483648"));
    EXPECT_THROW(First->StepUp(), Exception);
}

QColor Base(const TMyFlatEdit* edit) {
    // Base is the palette colour that the highlight changes between ColorFlat and ColorFocused.
    return edit->palette().color(QPalette::Base);
}

// Sends the enter and leave notifications the window system gives on hovering.
void Hover(QWidget* widget, bool inside) {
    // Entering gives a QEnterEvent at local point (2, 2), and leaving gives a plain Leave event.
    if (inside) {
        const QPointF at(2, 2);
        QEnterEvent enter(at, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// The box with the focus is highlighted. A hovered box lights up only while no other flat edit has
// the focus.
TEST_F(FlatEdit, HighlightFollowsFocusAndHover) {
    Focus(First);
    EXPECT_TRUE(First->Highlighted());
    EXPECT_EQ(Base(First), First->ColorFocused());
    EXPECT_FALSE(Second->Highlighted());
    EXPECT_EQ(Base(Second), Second->ColorFlat());

    // Another flat edit has the focus: hovering does not light this one up.
    Hover(Second, true);
    EXPECT_FALSE(Second->Highlighted());

    // Moving the focus to a button while the mouse stays over the box lights it up.
    Focus(Button);
    // The mouse never left Second, so once the focus is on the button Second lights up, and First
    // goes dark once it loses the focus.
    EXPECT_TRUE(Second->Highlighted());
    EXPECT_EQ(Base(Second), Second->ColorFocused());
    EXPECT_FALSE(First->Highlighted());

    Hover(Second, false);
    EXPECT_FALSE(Second->Highlighted());
    EXPECT_EQ(Base(Second), Second->ColorFlat());
}

TEST_F(FlatEdit, DisabledBoxKeepsTheFlatColour) {
    Focus(Button);
    Hover(First, true);
    First->setEnabled(false);
    // Disabled while hovered and not focused, the box still uses ColorFlat as the Base colour of
    // its Disabled palette.
    EXPECT_EQ(First->palette().color(QPalette::Disabled, QPalette::Base), First->ColorFlat());
}

// The focused box's border is the focus colour: the keyboard's mark.
TEST_F(FlatEdit, FrameIsBorderThenTwoLinesOfTheBackground) {
    // Three distinct colours, so every pixel checked below shows which of them was painted.
    First->setColorBorder(QColor(10, 20, 30));
    First->setColorFocused(QColor(250, 250, 200));
    First->setColorFlat(QColor(235, 234, 225));
    // The main window sets an application style sheet; the box must keep its own colours under it.
    for (const char* sheet : {"", "QPushButton { color: red; }"}) {
        // Runs once with no style sheet and once with one that styles only buttons.
        qApp->setStyleSheet(QString::fromLatin1(sheet));
        for (bool focused : {false, true}) {
            SCOPED_TRACE(std::string(focused ? "focused" : "flat") + " with style sheet '" + sheet + "'");
            // Moving the focus to the button leaves First unfocused and so painted flat.
            Focus(focused ? static_cast<QWidget*>(First) : Button);
            const QColor background = focused ? First->ColorFocused() : First->ColorFlat();
            const QImage image = First->grab().toImage();
            const int w = image.width();
            const int h = image.height();
            // Corners and edge midpoints of the outermost ring of pixels.
            for (const QPoint& p : {QPoint(0, 0), QPoint(w - 1, h - 1), QPoint(w / 2, 0), QPoint(0, h / 2)})
                EXPECT_EQ(image.pixelColor(p), focused ? FocusColour() : First->ColorBorder())
                    << p.x() << "," << p.y();
            // Points one, two and more pixels inside must all show the background colour, so the
            // frame paints only its outer ring.
            for (const QPoint& p : {QPoint(1, 1), QPoint(2, 2), QPoint(w - 2, h / 2), QPoint(w - 3, h - 3),
                                    QPoint(w - 6, h / 2)})
                EXPECT_EQ(image.pixelColor(p), background) << p.x() << "," << p.y();
        }
    }
    // qApp is shared by every later test, so the style sheet is cleared.
    qApp->setStyleSheet(QString());
}

TEST_F(FlatEdit, ParentColor) {
    // By default the flat colour is the parent's Window colour and follows the parent when its
    // palette changes.
    EXPECT_TRUE(First->ParentColor());
    EXPECT_EQ(First->ColorFlat(), FormColour);

    QPalette pal = Form->palette();
    pal.setColor(QPalette::Window, White);
    Form->setPalette(pal);
    EXPECT_EQ(First->ColorFlat(), White);

    // Setting a flat colour switches ParentColor off, so the parent's later change is ignored
    // until setParentColor(true) brings the parent's colour back.
    First->setColorFlat(QColor(1, 2, 3));
    EXPECT_FALSE(First->ParentColor());
    pal.setColor(QPalette::Window, FormColour);
    Form->setPalette(pal);
    EXPECT_EQ(First->ColorFlat(), QColor(1, 2, 3));

    First->setParentColor(true);
    EXPECT_EQ(First->ColorFlat(), FormColour);
}

TEST(FlatEditDefaults, ConstructionState) {
    TMyFlatEdit edit;
    // The height follows the font: its full text height plus 6 pixels.
    EXPECT_EQ(edit.geometry(), QRect(0, 0, 121, QFontMetrics(edit.font()).height() + 6));
    // And again after each font change; bounds given afterwards stay.
    QFont bigger = edit.font();
    bigger.setPixelSize(30);
    edit.setFont(bigger);
    // After a font change the height is recomputed as the new font's text height plus 6.
    EXPECT_EQ(edit.height(), QFontMetrics(bigger).height() + 6);
    edit.setGeometry(0, 0, 121, 19);
    // Bounds set after the font change are kept, even when smaller than the font would give.
    EXPECT_EQ(edit.height(), 19);
    EXPECT_EQ(edit.ValueType(), evtInteger);
    EXPECT_EQ(edit.ColorFocused(), QColor(255, 255, 255));
    EXPECT_EQ(edit.ColorBorder(), QColor(160, 150, 131));
    EXPECT_EQ(edit.ColorFlat(), QColor(235, 234, 225));
    EXPECT_TRUE(edit.ParentColor());
    // The box draws its own border, so Qt's frame is off.
    EXPECT_FALSE(edit.hasFrame());
}

} // namespace
