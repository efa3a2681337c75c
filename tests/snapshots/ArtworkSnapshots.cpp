// Every picture of the program on one page, with its name and size; the small ones also enlarged.

#include "app/artwork/Artwork.h"
#include "tests/snapshots/SnapshotRegistry.h"
#include "tests/snapshots/SnapshotSheet.h"

#include <QDirIterator>

namespace {

// The large pictures get one labelled entry each; the small ones appear twice, unlabelled at 1x
// and then labelled at 4x.
QImage ArtworkSheet() {
    // The artwork has to be set up before its resource directory is listed or any picture is
    // loaded.
    InitArtwork();
    QStringList names;
    for (QDirIterator it(QStringLiteral(":/artwork"), {QStringLiteral("*.png")}); it.hasNext();)
        names << it.next().section('/', -1).chopped(4);
    // Sorted, so the sheet's order does not depend on the order in which the resource directory
    // lists its files.
    names.sort();

    using Backdrop = TSnapshotSheet::Backdrop;
    TSnapshotSheet sheet(QStringLiteral("Quorvane artwork (:/artwork/<name>.png)"), 1180);
    // The large pictures in the order they appear on screen, then any other large one.
    QStringList large = {QStringLiteral("header"),     QStringLiteral("title"),  QStringLiteral("footer"),
                         QStringLiteral("background"), QStringLiteral("splash"), QStringLiteral("icon_256")};
    QStringList small;
    for (const QString& name : names) {
        const QImage picture = ArtworkImage(name);
        // A picture up to 48 pixels in both directions counts as small; a 48 × 64 one is large.
        if (picture.width() <= 48 && picture.height() <= 48)
            small << name;
        else if (!large.contains(name))
            large << name;
    }
    auto label = [](const QString& name, const QImage& picture) {
        return QStringLiteral("%1  %2 x %3").arg(name).arg(picture.width()).arg(picture.height());
    };
    for (const QString& name : large) {
        const QImage picture = ArtworkImage(name);
        // A fixed name with no picture behind it loads as a null image and is skipped.
        if (picture.isNull())
            continue;
        // The title is drawn over the header, so it is shown on the dark slate it will sit on.
        sheet.Add(label(name, picture), picture, 1, name == "title" ? Backdrop::Dark : Backdrop::Checkered);
    }
    sheet.Break(QStringLiteral("small pictures at their own size, on the slate they sit on"));
    for (const QString& name : small)
        sheet.Add({}, ArtworkImage(name), 1, Backdrop::Dark);
    sheet.Break(QStringLiteral("the same, 4x"));
    for (const QString& name : small) {
        const QImage picture = ArtworkImage(name);
        sheet.Add(label(name, picture), picture, 4, Backdrop::Dark);
    }
    return sheet.Render();
}

// Registry entry pairing the snapshot name with the function that draws it.
const TSnapshotRegistry::Entry artworkSheet(QStringLiteral("artwork_sheet"), ArtworkSheet);

} // namespace

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

namespace {

// The "human" style sheet on the standard controls the forms use, in their states.
QImage HumanStyle() {
    // The page owns every control created on it, so the unique_ptr frees them all when the
    // function returns.
    auto page = std::make_unique<QWidget>();
    page->resize(620, 390);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    // White under the controls, painted because autoFillBackground is set.
    palette.setColor(QPalette::Window, Qt::white);
    page->setPalette(palette);

    auto* bar = new QMenuBar(page.get());
    bar->setGeometry(0, 0, 620, 28);
    QMenu* action = bar->addMenu(QStringLiteral("&Action"));
    action->addAction(QStringLiteral("&Open\u2026"));
    action->addMenu(QStringLiteral("&Playback"));
    // One disabled item, so the menu shows that state too.
    action->addAction(QStringLiteral("&Config"))->setEnabled(false);
    action->addSeparator();
    action->addAction(QStringLiteral("&Exit"));
    bar->addMenu(QStringLiteral("&Help"));

    QFont big = QApplication::font();
    big.setPixelSize(16);
    big.setBold(true);
    big.setItalic(true);
    // Normal, pressed and disabled, at the main window's size.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QStringLiteral("&Open a Video"), page.get());
        button->setFont(big);
        button->setGeometry(16, 44 + i * 56, 281, 49);
        // i picks the state: 0 normal, 1 held down, 2 disabled.
        button->setDown(i == 1);
        button->setEnabled(i != 2);
    }
    auto* generate = new QPushButton(QStringLiteral("GENERATE"), page.get());
    generate->setFont(big);
    generate->setStyleSheet(QStringLiteral("color: #1f8a3a;"));
    generate->setGeometry(16, 212, 281, 65);

    const std::vector<std::pair<QString, int>> radios = {{QStringLiteral("convert whole video"), 1},
                                                         {QStringLiteral("only"), 0},
                                                         {QStringLiteral("from start point to end point"), 0},
                                                         {QStringLiteral("disabled, checked"), 3},
                                                         {QStringLiteral("disabled"), 2}};
    for (size_t i = 0; i < radios.size(); ++i) {
        // Each in its own parent so that several can be checked at once.
        auto* holder = new QWidget(page.get());
        holder->setGeometry(330, 48 + static_cast<int>(i) * 32, 280, 22);
        auto* radio = new QRadioButton(radios[i].first, holder);
        radio->setGeometry(0, 0, 280, 22);
        // The number holds two flags: odd means checked, and 2 or more means disabled, so 3 is a
        // checked, disabled button.
        radio->setChecked(radios[i].second % 2 == 1);
        radio->setEnabled(radios[i].second < 2);
    }
    const std::vector<std::pair<QString, int>> checks = {{QStringLiteral("Constrain proportions"), 1},
                                                         {QStringLiteral("unchecked"), 0},
                                                         {QStringLiteral("disabled, checked"), 3}};
    for (size_t i = 0; i < checks.size(); ++i) {
        auto* check = new QCheckBox(checks[i].first, page.get());
        check->setGeometry(330, 228 + static_cast<int>(i) * 32, 280, 22);
        check->setChecked(checks[i].second % 2 == 1);
        check->setEnabled(checks[i].second < 2);
    }

    TSnapshotSheet sheet(QStringLiteral("The \"human\" style sheet (:/artwork/human.qss)"), 1000);
    sheet.Add(
        QStringLiteral("menu bar, push buttons (normal, pressed, disabled), radio buttons, check boxes"),
        page->grab().toImage());
    // The menu was never shown, so it is polished and sized to its items before it is grabbed.
    action->ensurePolished();
    action->adjustSize();
    sheet.Add(QStringLiteral("menu"), action->grab().toImage());
    return sheet.Render();
}

// Registry entry for the style sheet snapshot.
const TSnapshotRegistry::Entry humanStyle(QStringLiteral("human_style"), HumanStyle);

} // namespace
