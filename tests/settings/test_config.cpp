/*
 * Tests for the thumbnail size settings: the stored starting values, the dialog's layout, colours
 * and focus marks, how the lock derives one size box from the other through the aspect ratio, and
 * the size command that writes back only on OK. The ConfigDialog fixture shows the dialog
 * non-modally over a main window and drives it with real key and mouse events, collecting every
 * message passed to OnError. The SizeCommand fixture instead queues its driving code on a
 * zero-delay timer before calling EditThumbnailSize, so that code runs inside the command's modal
 * loop; afterwards the fixture checks what reached the TConfigManager.
 */
#include "controls/FormLook.h"
#include "settings/ConfigForm.h"
#include "settings/ConfigManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The width-to-height ratio most tests lock to: a width of 400 gives a height of 400 / (16/9) =
// 225, and a height of 240 gives a width of 240 × 16/9 = 426.67, shown as 427.
const double Wide = 16.0 / 9.0;

// A default-constructed manager already holds a pair that fits Wide exactly (400 / 225 = 16/9),
// with the lock on.
TEST(ConfigManager, StartsAt400x225Locked) {
    const TConfigManager config;
    EXPECT_EQ(config.Width, 400);
    EXPECT_EQ(config.Height, 225);
    EXPECT_TRUE(config.Constrain);
}

// The dialog as the size command shows it, over a main window, shown and active.
class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The owner window is shown first so the dialog opens over a visible parent, as it does
        // from the size command.
        Main = std::make_unique<QWidget>();
        Main->setGeometry(100, 100, 600, 400);
        Main->show();
        Dialog = std::make_unique<TconfigDlg>(Main.get());
        // Errors collects each message the dialog reports instead of showing it, so tests can
        // count them; nothing clears it during a test.
        Dialog->OnError = [this](const Exception& error) { Errors.push_back(error.what()); };
    }

    // Sets the values the dialog starts from, then shows it and waits until it is the active
    // window, because the key and focus tests need it to receive input.
    void Open(int width, int height, double ratio, bool constrain = true) {
        Dialog->ThumbWidth = width;
        Dialog->ThumbHeight = height;
        Dialog->AspectRatio = ratio;
        // The lock is set through the check box itself, so its state is whatever the box shows.
        Dialog->ckbConstrain->setChecked(constrain);
        Dialog->show();
        Dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog.get()));
    }

    // Replaces the box's text by typing, as a user who selects it all first.
    void TypeInto(TMyFlatEdit* edit, const QString& digits) {
        // Focus is given with a mouse reason, as a click would give it; the assert stops the test
        // if the window did not take focus.
        edit->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(edit->hasFocus());
        edit->selectAll();
        // Digits arrive one key at a time, so with the lock on the other box is recomputed after
        // each one: typing 401 passes through 4 and 40 first.
        QTest::keyClicks(edit, digits);
    }

    // Box contents are read as std::string so that gtest prints them plainly on a mismatch.
    std::string Width() const { return Dialog->etWidth->text().toStdString(); }
    std::string Height() const { return Dialog->etHeight->text().toStdString(); }

    std::unique_ptr<QWidget> Main;
    std::unique_ptr<TconfigDlg> Dialog;
    std::vector<std::string> Errors;
};

// Pins the dialog's fixed pixel geometry, fonts, colours and entry rules, so any layout change
// must update these numbers together.
TEST_F(ConfigDialog, Layout) {
    EXPECT_EQ(Dialog->windowTitle(), QStringLiteral("Config Quorvane"));
    EXPECT_EQ(Dialog->size(), QSize(442, 366));
    EXPECT_EQ(Dialog->etWidth->geometry(), QRect(66, 13, 121, 24));
    EXPECT_EQ(Dialog->etHeight->geometry(), QRect(66, 45, 121, 24));
    for (TMyFlatEdit* edit : {Dialog->etWidth, Dialog->etHeight}) {
        EXPECT_EQ(edit->ColorFlat(), QColor(255, 255, 255));
        EXPECT_EQ(edit->ColorBorder(), QColor(172, 168, 153));
        // A value in the normal text colour: grey would read as a placeholder.
        EXPECT_EQ(edit->palette().color(QPalette::Text), Dialog->palette().color(QPalette::Text));
        EXPECT_NE(edit->palette().color(QPalette::Text), edit->palette().color(QPalette::PlaceholderText));
        EXPECT_EQ(edit->font().pixelSize(), 12);
        EXPECT_TRUE(edit->font().bold());
        // At most five characters can be typed, which FiveDigitsTypedButStepsGoBeyond relies on.
        EXPECT_EQ(edit->MaxLength(), 5);
        EXPECT_EQ(edit->ValueType(), evtInteger);
    }
    EXPECT_EQ(Dialog->ckbConstrain->text(), QStringLiteral("CONSTRAIN"));
    EXPECT_TRUE(Dialog->ckbConstrain->isChecked());
    EXPECT_EQ(Dialog->btnOk->geometry(), QRect(325, 328, 100, 26));
    EXPECT_EQ(Dialog->btnCancel->geometry(), QRect(216, 328, 100, 26));
    EXPECT_EQ(Dialog->lbDeinterlace->text(), QStringLiteral("Deinterlace:"));
    EXPECT_EQ(Dialog->lbSeek->text(), QStringLiteral("Seek:"));
    // Collects a combo box's item texts in order, so the whole list is compared at once.
    const auto items = [](const QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    EXPECT_EQ(items(Dialog->cbDeinterlace),
              (QStringList{QStringLiteral("auto"), QStringLiteral("always"), QStringLiteral("never")}));
    EXPECT_EQ(items(Dialog->cbSeek),
              (QStringList{QStringLiteral("exact"), QStringLiteral("fast (keyframes)")}));
}

// The output section lies inside the grey panel, clear of the size boxes, the lock and the buttons,
// no two of its controls cover each other and no caption is cut.
TEST_F(ConfigDialog, OutputSectionFillsThePanel) {
    // Shown first, so the geometry and visibility checks see the laid-out dialog.
    Dialog->show();
    const QRect panel = Dialog->Panel1->geometry();
    // Qt's bottom() is the last pixel row, so the panel must end above both the OK button and the
    // lock.
    EXPECT_LT(panel.bottom(), std::min(Dialog->btnOk->y(), Dialog->ckbConstrain->y()));
    const std::vector<QWidget*> controls{
        Dialog->cbFormat,      Dialog->seQuality,        Dialog->cbNames,
        Dialog->lbFormat,      Dialog->lbQuality,        Dialog->lbNames,
        Dialog->lbSheet,       Dialog->seSheetColumns,   Dialog->seSheetWidth,
        Dialog->lbPreview,     Dialog->sePreviewMoments, Dialog->lbDeinterlace,
        Dialog->cbDeinterlace, Dialog->lbSeek,           Dialog->cbSeek};
    // A label narrower than its size hint would cut its caption; the caption text is printed on
    // failure.
    for (QLabel* caption : Dialog->Panel1->findChildren<QLabel*>())
        EXPECT_LE(caption->sizeHint().width(), caption->width()) << caption->text().toStdString();
    for (QWidget* control : controls) {
        ASSERT_EQ(control->parentWidget(), Dialog->Panel1);
        // Child geometry is in panel coordinates, so each control is checked against a rectangle
        // of the panel's size at the origin.
        EXPECT_TRUE(QRect(QPoint(0, 0), panel.size()).contains(control->geometry()))
            << control->metaObject()->className();
        EXPECT_TRUE(control->isVisible());
        // Compares every pair, both ways round, and skips a control against itself.
        for (QWidget* other : controls)
            EXPECT_TRUE(other == control || !other->geometry().intersects(control->geometry()))
                << control->metaObject()->className() << " covers " << other->metaObject()->className();
    }
    // PNG has no quality to choose.
    TOutputChoices shown;
    shown.Format = TOutputFormat::Png;
    shown.Quality = 80;
    shown.Names = TNameStyle::Time;
    shown.SheetColumns = 6;
    // ShowOutput fills the controls from a TOutputChoices; with PNG chosen, the quality box is
    // greyed out.
    Dialog->ShowOutput(shown);
    EXPECT_FALSE(Dialog->seQuality->isEnabled());
    // Switching to WebP enables the box again, and it shows the 80 given earlier, so the disabled
    // box still kept its value.
    Dialog->cbFormat->setCurrentIndex(Dialog->cbFormat->findData(int(TOutputFormat::Webp)));
    EXPECT_TRUE(Dialog->seQuality->isEnabled());
    EXPECT_EQ(Dialog->seQuality->value(), 80);
    EXPECT_EQ(Dialog->cbNames->currentData().toInt(), int(TNameStyle::Time));
    EXPECT_EQ(Dialog->seSheetColumns->value(), 6);
}

// WCAG 2's contrast ratio of two colours, from 1:1 to 21:1.
double ContrastRatio(const QColor& one, const QColor& other) {
    // Relative luminance: each channel in 0..1 is linearised, then weighted by how bright it looks
    // to the eye.
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            // Channels up to 0.04045 are scaled linearly and brighter ones follow the 2.4 power
            // curve; a channel of 128/255 ≈ 0.502 gives about 0.216.
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double a = luminance(one);
    const double b = luminance(other);
    // The lighter luminance over the darker, each plus 0.05, so the result runs from 1 for equal
    // colours to (1 + 0.05) / (0 + 0.05) = 21 for black on white.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Every caption, on the white dialog and on the grey panel, stands out from what it is drawn on by
// at least the 4.5:1 that small text needs.
TEST_F(ConfigDialog, CaptionsAreReadableOnTheirBackground) {
    // Checks the helper itself first: white on mid grey gives 1.05 / (0.216 + 0.05) ≈ 3.95.
    EXPECT_NEAR(ContrastRatio(Qt::white, QColor(128, 128, 128)), 3.95, 0.01) << "the formula";
    Open(400, 225, Wide);
    std::vector<QWidget*> captions;
    for (QLabel* label : Dialog->findChildren<QLabel*>())
        captions.push_back(label);
    // The lock box draws its own caption, so it is checked alongside the labels.
    captions.push_back(Dialog->ckbConstrain);
    for (QWidget* caption : captions) {
        const QWidget* under = caption->parentWidget();
        // The text colour comes from the caption's foreground role, and the ground from its
        // parent's background role, which is what shows behind it.
        const QColor text = caption->palette().color(caption->foregroundRole());
        const QColor ground = under->palette().color(under->backgroundRole());
        EXPECT_GE(ContrastRatio(text, ground), 4.5)
            << caption->objectName().toStdString() << " " << text.name().toStdString() << " on "
            << ground.name().toStdString();
    }
}

// The examples of the names are the open video's files; a name too long for the box gives way in
// its middle, and the numbers that tell the styles apart stay.
TEST_F(ConfigDialog, NameExamplesUseTheVideosName) {
    const QString longName = QStringLiteral("a very long recording of the whole school concert, every class");
    struct Case {
        QString name;
        std::vector<QString> examples;
    };
    // Each case pairs a video name with the three entries expected in the names box, in the order
    // plain, padded, time.
    const Case cases[] = {
        {QStringLiteral("holiday clip"),
         {QStringLiteral("plain: holiday clip_7"), QStringLiteral("padded: holiday clip_007"),
          QStringLiteral("time: holiday clip_00-01-23.480")}},
        {QString(),
         {QStringLiteral("plain: video_7"), QStringLiteral("padded: video_007"),
          QStringLiteral("time: video_00-01-23.480")}},
    };
    Open(400, 225, Wide);
    for (const Case& c : cases) {
        // ShowVideoName rewrites the item texts in place; an empty name yields the examples built
        // on 'video'.
        Dialog->ShowVideoName(c.name);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Dialog->cbNames->itemText(i), c.examples[i]) << c.name.toStdString();
    }
    // This name is far wider than the box, so it must be shortened.
    Dialog->ShowVideoName(longName);
    const QFontMetrics metrics = Dialog->cbNames->fontMetrics();
    for (int i = 0; i < 3; ++i) {
        const QString text = Dialog->cbNames->itemText(i);
        // The start of the name stays, and an ellipsis (U+2026) marks where the middle was
        // dropped.
        EXPECT_TRUE(text.contains(QStringLiteral("a very")) && text.contains(QChar(0x2026)))
            << text.toStdString();
        // The tail from the underscore on, such as _007 or _00-01-23.480, is cut from the short
        // examples and must survive whole.
        EXPECT_TRUE(text.endsWith(cases[1].examples[i].mid(cases[1].examples[i].indexOf(QLatin1Char('_')))))
            << text.toStdString();
        // The shortened text must leave at least 20 pixels of the box's width free.
        EXPECT_LT(metrics.horizontalAdvance(text), Dialog->cbNames->width() - 20) << text.toStdString();
    }
}

// The field with the focus wears a frame in the focus colour just outside it, on the white dialog as
// on the grey panel; it goes with the focus.
TEST_F(ConfigDialog, TheFocusedFieldShowsAFrame) {
    Open(400, 225, Wide);
    // Visited in order; at each step the field before it, wrapping from the first to the last,
    // must have lost its frame.
    const std::vector<QWidget*> fields{Dialog->etWidth,     Dialog->etHeight, Dialog->cbFormat,
                                       Dialog->seQuality,   Dialog->cbNames,  Dialog->seSheetColumns,
                                       Dialog->seSheetWidth};
    // The pixel two to the left of a field's middle, in the dialog as drawn.
    const auto besideLeft = [this](const QImage& drawn, QWidget* field) {
        // mapTo turns field coordinates into dialog coordinates, so (-2, h/2) lands just left of
        // the field's edge, halfway down it.
        const QPoint at = field->mapTo(Dialog.get(), QPoint(-2, field->height() / 2));
        return drawn.pixelColor(at);
    };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        QWidget* field = fields[i];
        field->setFocus(Qt::TabFocusReason);
        // For a spin box or combo box the focus may sit on an inner child, so having that child
        // inside the field also counts.
        ASSERT_TRUE(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()))
            << field->metaObject()->className();
        // grab() renders the whole dialog off screen, frames included, so its pixels can be read
        // back.
        const QImage drawn = Dialog->grab().toImage();
        EXPECT_EQ(besideLeft(drawn, field), FocusColour()) << i << " " << field->metaObject()->className();
        // Adding size() before subtracting keeps the index from going below zero: for i = 0, the
        // previous field is the last one.
        QWidget* previous = fields[(i + fields.size() - 1) % fields.size()];
        EXPECT_NE(besideLeft(drawn, previous), FocusColour()) << i << " the frame stayed behind";
    }
    // Focus moves to a button, so the last field's frame must go even though no other field takes
    // the focus.
    Dialog->btnOk->setFocus(Qt::TabFocusReason);
    EXPECT_NE(besideLeft(Dialog->grab().toImage(), fields.back()), FocusColour())
        << "a button has its own mark";
}

TEST_F(ConfigDialog, OpensWithTheStoredPairUncorrected) {
    // 400 × 300 does not fit 16:9; seeing both values unchanged shows that opening the dialog does
    // not re-derive a box.
    Open(400, 300, Wide);
    EXPECT_EQ(Width(), "400");
    EXPECT_EQ(Height(), "300");
}

// With the lock on, the untyped box gets the typed value divided by the ratio (width typed) or
// multiplied by it (height typed), rounded half to even.
TEST_F(ConfigDialog, LockRoundsHalvesToEven) {
    struct {
        double ratio;
        bool typeWidth;
        const char* typed;
        const char* width;
        const char* height;
    } const cases[] = {
        {Wide, true, "400", "400", "225"}, {Wide, true, "401", "401", "226"},
        {Wide, true, "300", "300", "169"}, {Wide, false, "240", "427", "240"},
        {2.0, true, "5", "5", "2"},        {2.0, true, "7", "7", "4"},
        {2.0, true, "401", "401", "200"},  {2.0, true, "1", "1", "0"},
        {1.5, false, "225", "338", "225"}, {1.5, false, "3", "4", "3"},
        {1.5, false, "5", "8", "5"},
    };
    // Worked cases: 401 / (16/9) = 225.56 gives 226; at ratio 2, 5 gives 2.5 → 2, 7 gives 3.5 → 4
    // and 401 gives 200.5 → 200; at 1.5, a height of 225 gives 337.5 → 338 and 3 gives 4.5 → 4.
    Open(100, 100, 1.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.typeWidth ? " as width" : " as height"));
        // The ratio is changed on the shown dialog before each case, so one dialog serves them all
        // and the next keystrokes use the new ratio.
        Dialog->AspectRatio = c.ratio;
        TypeInto(c.typeWidth ? Dialog->etWidth : Dialog->etHeight, QString::fromLatin1(c.typed));
        // The box typed in keeps what was typed: the rule it fires does not echo back.
        EXPECT_EQ(Width(), c.width);
        EXPECT_EQ(Height(), c.height);
    }
}

TEST_F(ConfigDialog, EveryStepRecomputesTheOtherBox) {
    Open(400, 225, Wide);
    Dialog->etWidth->setFocus();
    // The Up key steps the width by one, and the height follows: 401 / (16/9) = 225.56 → 226.
    QTest::keyClick(Dialog->etWidth, Qt::Key_Up);
    EXPECT_EQ(Width(), "401");
    EXPECT_EQ(Height(), "226");

    // Typing 7 gives a height of 4 (3.94 rounded); Backspace then empties the width box, which
    // reads 0, and the height follows to 0.
    TypeInto(Dialog->etWidth, QStringLiteral("7"));
    QTest::keyClick(Dialog->etWidth, Qt::Key_Backspace);
    EXPECT_EQ(Width(), "0");
    EXPECT_EQ(Height(), "0");
}

TEST_F(ConfigDialog, UnlockedBoxesAreIndependentAndLockingRecomputesTheHeight) {
    // Opened unlocked, so both typed values stay as typed even though 640 × 100 is far from 16:9.
    Open(400, 225, Wide, false);
    TypeInto(Dialog->etWidth, QStringLiteral("640"));
    TypeInto(Dialog->etHeight, QStringLiteral("100"));
    EXPECT_EQ(Width(), "640");
    EXPECT_EQ(Height(), "100");

    // Turning the lock on derives the height from the width already shown: 640 / (16/9) = 360.
    QTest::mouseClick(Dialog->ckbConstrain, Qt::LeftButton);
    ASSERT_TRUE(Dialog->ckbConstrain->isChecked());
    EXPECT_EQ(Width(), "640");
    EXPECT_EQ(Height(), "360");

    // While locked, typing a height derives the width: 100 × 16/9 = 177.8 → 178; unlocking
    // afterwards leaves both boxes as they are.
    TypeInto(Dialog->etHeight, QStringLiteral("100"));
    EXPECT_EQ(Width(), "178");
    QTest::mouseClick(Dialog->ckbConstrain, Qt::LeftButton);
    ASSERT_FALSE(Dialog->ckbConstrain->isChecked());
    EXPECT_EQ(Width(), "178");
    EXPECT_EQ(Height(), "100");
}

TEST_F(ConfigDialog, FiveDigitsTypedButStepsGoBeyond) {
    // Opened unlocked at 99999, and the caret moves to the end before the key is typed.
    Open(99999, 5, Wide, false);
    Dialog->etWidth->setFocus();
    Dialog->etWidth->end(false);
    // A sixth typed digit is refused by the five-character limit.
    QTest::keyClick(Dialog->etWidth, Qt::Key_1);
    EXPECT_EQ(Width(), "99999");
    // Stepping with the Up key is not bound by that limit and reaches six digits.
    QTest::keyClick(Dialog->etWidth, Qt::Key_Up);
    EXPECT_EQ(Width(), "100000");
}

TEST_F(ConfigDialog, ZeroOrNegativeRatioLeavesTheOtherBox) {
    // A ratio of zero or below cannot derive a size, so the lock leaves the other box alone and
    // reports nothing. The same dialog is reopened for each ratio, so Errors must stay empty
    // across both passes.
    for (double ratio : {0.0, -2.0}) {
        Open(400, 225, ratio);
        TypeInto(Dialog->etWidth, QStringLiteral("300"));
        TypeInto(Dialog->etHeight, QStringLiteral("200"));
        EXPECT_EQ(Width(), "300");
        EXPECT_EQ(Height(), "200");
        // Locking and unlocking again, which with a positive ratio would recompute the height.
        QTest::mouseClick(Dialog->ckbConstrain, Qt::LeftButton);
        QTest::mouseClick(Dialog->ckbConstrain, Qt::LeftButton);
        EXPECT_EQ(Height(), "200");
        EXPECT_TRUE(Errors.empty());
    }
}

TEST_F(ConfigDialog, PastedNonNumberReportsTheConversionErrorAndChangesNothingElse) {
    Open(400, 225, Wide);
    // Pasting puts the whole string in at once, and the box keeps it exactly as pasted.
    QApplication::clipboard()->setText(QStringLiteral("12ab"));
    Dialog->etWidth->setFocus();
    Dialog->etWidth->selectAll();
    Dialog->etWidth->paste(); // what the box's context menu does
    EXPECT_EQ(Width(), "12ab");
    EXPECT_EQ(Height(), "225");
    // The conversion failure reaches OnError exactly once, with its message, and the height is not
    // recomputed from the bad width.
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "'12ab' is not a valid integer value");
}

// The size command over a main window; drive works the modal dialog once it is up and active.
class SizeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // A shown owner window serves as the parent the command opens its dialog over.
        Main = std::make_unique<QWidget>();
        Main->setGeometry(100, 100, 600, 400);
        Main->show();
        // The stored values every test starts from: 640 × 360, which fits 16:9, with the lock on.
        Config.Width = 640;
        Config.Height = 360;
        Config.Constrain = true;
    }

    // Queues drive on a zero-delay timer, then runs the size command; its modal dialog starts an
    // event loop, and the timer fires inside it. Capturing drive by reference works because
    // EditThumbnailSize does not return until the dialog closes.
    void Run(const std::function<void(TconfigDlg&)>& drive) {
        QTimer::singleShot(0, [&drive] {
            // While the dialog is up it is the application's active modal widget; anything else
            // means the command did not open it.
            auto* dialog = qobject_cast<TconfigDlg*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "the dialog is not up";
                return;
            }
            // OnError is silenced here, so a conversion failure shows only through what the
            // command itself does on OK.
            dialog->OnError = [](const Exception&) {};
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            drive(*dialog);
            // A dialog still open after drive is rejected, so the modal loop ends and the test
            // cannot hang.
            if (dialog->isVisible())
                dialog->reject();
        });
        EditThumbnailSize(Config, Main.get(), Wide);
    }

    // Keys arrive one by one, so a locked dialog recomputes the height after each digit.
    static void TypeWidth(TconfigDlg& dialog, const QString& digits) {
        dialog.etWidth->setFocus();
        dialog.etWidth->selectAll();
        QTest::keyClicks(dialog.etWidth, digits);
    }

    std::unique_ptr<QWidget> Main;
    TConfigManager Config;
};

TEST_F(SizeCommand, CancelEscapeAndTheCloseBoxStoreNothing) {
    const std::function<void(TconfigDlg&)> closers[] = {
        [](TconfigDlg& dialog) { QTest::mouseClick(dialog.btnCancel, Qt::LeftButton); },
        [](TconfigDlg& dialog) { QTest::keyClick(dialog.etWidth, Qt::Key_Escape); },
        [](TconfigDlg& dialog) { dialog.close(); },
    };
    for (const auto& close : closers) {
        // Typing 1000 with the lock on sets the height box to 563; the click then turns the lock
        // off, so all three values now differ from the stored ones.
        Run([&close](TconfigDlg& dialog) {
            TypeWidth(dialog, QStringLiteral("1000"));
            QTest::mouseClick(dialog.ckbConstrain, Qt::LeftButton);
            ASSERT_EQ(dialog.etHeight->text(), QStringLiteral("563"));
            close(dialog);
            EXPECT_FALSE(dialog.isVisible());
        });
        // None of the width, height or lock may reach the config after any of the three ways of
        // closing.
        EXPECT_EQ(Config.Width, 640);
        EXPECT_EQ(Config.Height, 360);
        EXPECT_TRUE(Config.Constrain);
    }
}

TEST_F(SizeCommand, OkStoresBothBoxesAndTheLock) {
    // With the lock on, typing 401 derives a height of 226 (401 / (16/9) = 225.56); the click
    // unlocks, and OK stores both boxes as shown, together with the unchecked lock.
    Run([](TconfigDlg& dialog) {
        EXPECT_EQ(dialog.etWidth->text(), QStringLiteral("640"));
        EXPECT_TRUE(dialog.ckbConstrain->isChecked());
        TypeWidth(dialog, QStringLiteral("401"));
        QTest::mouseClick(dialog.ckbConstrain, Qt::LeftButton);
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    });
    EXPECT_EQ(Config.Width, 401);
    EXPECT_EQ(Config.Height, 226);
    EXPECT_FALSE(Config.Constrain);
}

TEST_F(SizeCommand, OutputChoicesAreShownAndStoredOnOkOnly) {
    // Stored choices set beforehand, so the dialog must show them when it opens.
    Config.Output.Format = TOutputFormat::Webp;
    Config.Output.Quality = 70;
    Config.Output.Names = TNameStyle::Padded;
    Config.Output.SheetColumns = 5;
    Config.Output.PreviewMoments = 9;
    Config.Deinterlace = TDeinterlace::Never;
    Config.Seek = TSeekMode::Keyframe;
    // The same edits run twice, first closed with Cancel and then with OK, so the second pass
    // starts from the untouched values.
    for (bool ok : {false, true}) {
        Run([ok](TconfigDlg& dialog) {
            EXPECT_EQ(dialog.cbDeinterlace->currentText(), QStringLiteral("never"));
            EXPECT_EQ(dialog.cbSeek->currentText(), QStringLiteral("fast (keyframes)"));
            dialog.cbDeinterlace->setCurrentIndex(dialog.cbDeinterlace->findText(QStringLiteral("always")));
            dialog.cbSeek->setCurrentIndex(dialog.cbSeek->findText(QStringLiteral("exact")));
            EXPECT_EQ(dialog.cbFormat->currentData().toInt(), int(TOutputFormat::Webp));
            EXPECT_EQ(dialog.seQuality->value(), 70);
            EXPECT_EQ(dialog.cbNames->currentData().toInt(), int(TNameStyle::Padded));
            EXPECT_EQ(dialog.seSheetColumns->value(), 5);
            EXPECT_EQ(dialog.sePreviewMoments->value(), 9);
            // SheetWidth is never set in this test, so the 1600 shown is the manager's starting
            // value, displayed with a 'px wide' suffix.
            EXPECT_EQ(dialog.seSheetWidth->text(), QStringLiteral("1600 px wide"));
            dialog.seSheetWidth->setValue(1200);
            dialog.cbFormat->setCurrentIndex(dialog.cbFormat->findData(int(TOutputFormat::Jpeg)));
            dialog.seQuality->setValue(55);
            dialog.cbNames->setCurrentIndex(dialog.cbNames->findData(int(TNameStyle::Time)));
            dialog.seSheetColumns->setValue(3);
            dialog.sePreviewMoments->setValue(4);
            QTest::mouseClick(ok ? dialog.btnOk : dialog.btnCancel, Qt::LeftButton);
        });
        // After Cancel, every stored choice, including the default sheet width, must still hold
        // its old value.
        if (!ok) {
            EXPECT_EQ(Config.Output.Format, TOutputFormat::Webp);
            EXPECT_EQ(Config.Output.Quality, 70);
            EXPECT_EQ(Config.Output.Names, TNameStyle::Padded);
            EXPECT_EQ(Config.Output.SheetColumns, 5);
            EXPECT_EQ(Config.Output.SheetWidth, 1600);
            EXPECT_EQ(Config.Output.PreviewMoments, 9);
            EXPECT_EQ(Config.Deinterlace, TDeinterlace::Never);
            EXPECT_EQ(Config.Seek, TSeekMode::Keyframe);
        }
    }
    // After OK, each edited choice is stored.
    EXPECT_EQ(Config.Deinterlace, TDeinterlace::Always);
    EXPECT_EQ(Config.Seek, TSeekMode::Exact);
    EXPECT_EQ(Config.Output.Format, TOutputFormat::Jpeg);
    EXPECT_EQ(Config.Output.Quality, 55);
    EXPECT_EQ(Config.Output.Names, TNameStyle::Time);
    EXPECT_EQ(Config.Output.SheetColumns, 3);
    EXPECT_EQ(Config.Output.SheetWidth, 1200);
    EXPECT_EQ(Config.Output.PreviewMoments, 4);
}

TEST_F(SizeCommand, OkWithThePlaceholderStoresZero) {
    Run([](TconfigDlg& dialog) {
        dialog.etWidth->setFocus();
        dialog.etWidth->selectAll();
        // Select-all then Backspace leaves the width box empty; with the lock on the height
        // follows, and OK stores both as 0.
        QTest::keyClick(dialog.etWidth, Qt::Key_Backspace);
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    });
    EXPECT_EQ(Config.Width, 0);
    EXPECT_EQ(Config.Height, 0);
}

TEST_F(SizeCommand, OkWithANonNumberRaisesAndStoresNothing) {
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    const auto drive = [](TconfigDlg& dialog) {
        QTest::mouseClick(dialog.ckbConstrain, Qt::LeftButton); // unlocked: the height box keeps 360
        dialog.etHeight->setFocus();
        dialog.etHeight->selectAll();
        // The height box now holds 'abc', which typed keys could not produce.
        dialog.etHeight->paste();
        // Unlocked, so typing the width does not overwrite the bad height.
        TypeWidth(dialog, QStringLiteral("800"));
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    };
    // OK fails to convert the height, and the Exception comes out of the command through Run;
    // nothing is stored, neither the width of 800 nor the unlocked box.
    EXPECT_THROW(Run(drive), Exception);
    EXPECT_EQ(Config.Width, 640);
    EXPECT_EQ(Config.Height, 360);
    EXPECT_TRUE(Config.Constrain);
}

} // namespace
