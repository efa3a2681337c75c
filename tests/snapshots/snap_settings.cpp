// The size dialog as it opens for a 16:9 video, the flat edit in its states, and the flat hint
// window in the four quarters of the screen.

#include "controls/FlatEdit.h"
#include "controls/FlatHint.h"
#include "settings/ConfigForm.h"
#include "tests/snapshots/SnapshotRegistry.h"
#include "tests/snapshots/SnapshotSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QPushButton>
#include <QScreen>

#include <memory>

namespace {

// Window activation and focus arrive as queued events offscreen.
void Settle(QWidget& window) {
    // Unlike a fixed wait, this waits for activation, and gives up after two seconds so a window
    // that never activates does not hang the run.
    window.show();
    window.activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (!window.isActiveWindow() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// 400 x 225 matches the 16:9 aspect ratio set below; the fields are set before the dialog is
// shown.
QImage SizeDialog() {
    TconfigDlg dialog;
    dialog.ThumbWidth = 400;
    dialog.ThumbHeight = 225;
    dialog.AspectRatio = 16.0 / 9.0;
    Settle(dialog);
    return dialog.grab().toImage();
}

enum class EditState { Flat, Focused, Hover, HoverBesideFocusedEdit, Disabled, FolderBox };

// A flat edit on a white form, dressed as the size dialog dresses its boxes.
QImage Edit(EditState state) {
    QWidget form;
    QPalette pal = form.palette();
    pal.setColor(QPalette::Window, Qt::white);
    form.setPalette(pal);
    form.resize(141, 40);
    // The second edit and the button are 1 x 1 at the corner and are never grabbed; they only
    // exist to hold the focus away from the edit being shown.
    auto* other = new TMyFlatEdit(&form);
    other->setGeometry(0, 0, 1, 1);
    auto* button = new QPushButton(&form);
    button->setGeometry(0, 0, 1, 1);
    auto* edit = new TMyFlatEdit(&form);
    edit->setGeometry(10, 8, 121, 24);
    edit->setColorBorder(QColor(172, 168, 153));
    // The box's own flat colour, so that the highlight shows against the white form.
    edit->setColorFlat(QColor(235, 234, 225));
    QPalette text = edit->palette();
    text.setColor(QPalette::Text, QColor(102, 102, 102));
    edit->setPalette(text);
    edit->setText(QStringLiteral("640"));
    Settle(form);
    // The focus goes to the button first, so every state starts with the edit unfocused; only
    // Focused takes it back.
    button->setFocus();
    switch (state) {
    case EditState::Flat:
        break;
    case EditState::Focused:
        edit->setFocus();
        break;
    case EditState::HoverBesideFocusedEdit:
        other->setFocus();
        // Focus now sits in the other edit; the case then gets the same enter event as Hover.
        [[fallthrough]];
    case EditState::Hover: {
        // A synthetic enter at local point (5, 5), with its global point mapped from the edit,
        // sent straight to the edit so no real cursor is needed.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), edit->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(edit, &enter);
        break;
    }
    case EditState::Disabled:
        edit->setEnabled(false);
        break;
    case EditState::FolderBox:
        edit->setValueType(evtDefault);
        edit->setReadOnly(true);
        edit->setText(QStringLiteral("/home/user/Videos/"));
        break;
    }
    // Delivers the focus, enter and enable changes before the grab, so the picture shows the new
    // state.
    QCoreApplication::processEvents();
    return edit->grab().toImage();
}

QImage EditStates() {
    TSnapshotSheet sheet(
        QStringLiteral(
            "Flat edit (TMyFlatEdit, 121 x 24, border and text as in the size dialog, default flat colour)"),
        1000);
    sheet.Add(QStringLiteral("flat"), Edit(EditState::Flat));
    sheet.Add(QStringLiteral("focused"), Edit(EditState::Focused));
    sheet.Add(QStringLiteral("hover, focus on a button"), Edit(EditState::Hover));
    sheet.Add(QStringLiteral("hover, focus in another edit"), Edit(EditState::HoverBesideFocusedEdit));
    sheet.Add(QStringLiteral("disabled"), Edit(EditState::Disabled));
    sheet.Add(QStringLiteral("read-only folder box"), Edit(EditState::FolderBox));
    sheet.Break(QStringLiteral("the frame, 4x"));
    // With zoom 4 the 121 x 24 edit becomes a 484 x 96 tile drawn with hard pixel edges.
    sheet.Add(QStringLiteral("flat"), Edit(EditState::Flat), 4);
    sheet.Add(QStringLiteral("focused"), Edit(EditState::Focused), 4);
    return sheet.Render();
}

// The main window's hint look, with the cursor in each quarter of the screen.
QImage HintQuadrants() {
    TMyFlatHint look;
    // Body and arrow share the palette's tooltip colour, and border, arrow and text share one
    // grey.
    const QColor info = QApplication::palette().color(QPalette::ToolTipBase);
    look.setColorBackground(info);
    look.setColorArrowBackground(info);
    look.setColorBorder(QColor(102, 102, 102));
    look.setColorArrow(QColor(102, 102, 102));
    look.setMaxHintWidth(500);
    QFont font(QStringLiteral("Trebuchet MS"));
    font.setPixelSize(16);
    font.setItalic(true);
    look.setFont(font);
    look.setFontColor(QColor(102, 102, 102));

    // The four cursor points lie 100 pixels from the screen's centre toward each corner, one in
    // each quarter.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint middle = screen.center();
    TSnapshotSheet sheet(QStringLiteral("Flat hint (TMyFlatHintWindow), main window look"), 1100);
    const struct {
        const char* label;
        QPoint cursor;
        const char* text;
    } quarters[] = {
        {"cursor top-left: hint below right", middle - QPoint(100, 100), "play"},
        {"cursor top-right: hint below left", middle + QPoint(100, -100), "open a video from disk"},
        {"cursor bottom-left: hint above right", middle + QPoint(-100, 100),
         "save folder (leave blank to use global save folder)"},
        {"cursor bottom-right: hint above left", middle + QPoint(100, 100),
         "start generating thumbnails from the video"},
    };
    for (const auto& q : quarters) {
        // Each case uses a new hint window, so nothing from one placement carries into the next.
        TMyFlatHintWindow window;
        window.ActivateHint(q.cursor, QString::fromLatin1(q.text));
        sheet.Add(QString::fromLatin1(q.label), window.grab().toImage());
    }
    sheet.Break(QStringLiteral("arrow strips, 4x"));
    // The same four cursor points again with the short text "stop", added at four times size.
    for (const auto& q : quarters) {
        TMyFlatHintWindow window;
        window.ActivateHint(q.cursor, QStringLiteral("stop"));
        sheet.Add(QString::fromLatin1(q.label), window.grab().toImage(), 4);
    }
    return sheet.Render();
}

// These names become the PNG file names, and the sheet's name order follows them.
const TSnapshotRegistry::Entry sizeDialog(QStringLiteral("size_dialog"), SizeDialog);
const TSnapshotRegistry::Entry flatEditStates(QStringLiteral("flatedit_states"), EditStates);
const TSnapshotRegistry::Entry flatHint(QStringLiteral("flathint_quadrants"), HintQuadrants);

} // namespace
