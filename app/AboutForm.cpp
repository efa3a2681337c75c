/*
 * Builds the about dialog as a fixed-size form of absolutely placed labels and one OK button, with
 * no layout. The texts come from the AppInfo functions and from LibrariesText, which reads SDL's
 * version from the loaded library at run time and the other versions from build-time macros. The
 * constructor creates every control first and then calls FormCreate to set the title; OK accepts
 * the dialog.
 */
#include "app/AboutForm.h"

#include "app/AppInfo.h"
#include "controls/FormLook.h"

#include <SDL.h>

#include <QLabel>
#include <QPushButton>

namespace {

// The label is owned by its parent and placed at fixed geometry, so every position is absolute
// within the form's 442 x 330 size.
QLabel* FixedLabel(QWidget* parent, const QRect& bounds, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(bounds);
    return label;
}

} // namespace

TaboutDlg::TaboutDlg(QWidget* popupParent) : QDialog(popupParent, DialogFlags) {
    setObjectName(QStringLiteral("aboutDlg"));
    SetFormLook(*this, QSize(442, 330));
    setFont(ProgramFont(12, true));

    lbSummary1 = FixedLabel(this, QRect(16, 16, 417, 16),
                            QStringLiteral("Quorvane is an easy-to-use video capture tool designed to help"));
    lbSummary2 =
        FixedLabel(this, QRect(16, 32, 417, 16), QStringLiteral("you generate thumbnails from your videos."));
    // Publisher and version share the row at y 64: the version on the left (16 to 216), the
    // publisher right-aligned in 240 to 425.
    lbPublisher = FixedLabel(this, QRect(240, 64, 185, 16), PublisherName());
    lbPublisher->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbVersion =
        FixedLabel(this, QRect(16, 64, 200, 16), QStringLiteral("Version %1").arg(ApplicationVersion()));
    lbLibraries = FixedLabel(this, QRect(16, 176, 417, 96), LibrariesText());
    lbLibraries->setFont(ProgramFont(11));
    lbLibraries->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbLibraries->setWordWrap(true);
    // Selectable so that the version lines can be copied.
    lbLibraries->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // No web or mail link: the program has no page or address of its own, and a link that leads
    // nowhere is worse than none.
    lbLicence = FixedLabel(this, QRect(16, 104, 417, 48), LicenceText());
    lbLicence->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbLicence->setWordWrap(true);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setGeometry(328, 292, 100, 26);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    FormCreate();
}

QString TaboutDlg::LibrariesText() {
    // SDL_Linked_Version reports the library actually loaded, not the headers built against; the
    // struct is copied out of the returned pointer.
    SDL_version sdl = *SDL_Linked_Version();
    const QString jpeg = QStringLiteral(QV_JPEG_VERSION);
    // The chained arg calls fill %1 to %4 one at a time; the last call fills %5, %6 and %7
    // together.
    return QStringLiteral("Built on:\n"
                          "Qt %1 (LGPL-3.0)\n"
                          "SDL %2.%3.%4 (LGPL-2.1)\n"
                          "FFmpeg: libavcodec %5, libavformat %6 (LGPL-2.1 or later; GPL-2.0 or later as "
                          "built by the system)\n"
                          "libjpeg-turbo %7 (IJG and BSD-3-Clause)")
        .arg(QString::fromLatin1(qVersion()))
        .arg(sdl.major)
        .arg(sdl.minor)
        .arg(sdl.patch)
        .arg(QStringLiteral(QV_AVCODEC_VERSION), QStringLiteral(QV_AVFORMAT_VERSION),
             jpeg.isEmpty() ? QStringLiteral("(version unknown)") : jpeg);
}

void TaboutDlg::FormCreate() {
    setWindowTitle(QStringLiteral("About %1").arg(ApplicationTitle()));
}

void TaboutDlg::btnOKClick() {
    accept();
}
