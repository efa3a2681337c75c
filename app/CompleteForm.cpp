#include "app/CompleteForm.h"

#include "app/AppInfo.h"
#include "app/LinkLabel.h"
#include "controls/FormLook.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

TcompleteDlg::TcompleteDlg(QWidget* popupParent)
    : QDialog(popupParent, DialogFlags), OpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("completeDlg"));
    setWindowTitle(QStringLiteral("Congratulations"));
    SetFormLook(*this, QSize(692, 166));
    setFont(ProgramFont(12, true));

    lbSavedIn = new QLabel(QStringLiteral("The thumbnails are saved successfully in"), this);
    lbSavedIn->setGeometry(16, 16, 230, 18);

    lbPath = new TLinkLabel(this);
    lbPath->setGeometry(16, 48, 657, 18);
    lbPath->ShowAsLink();
    lbPath->OnClick = [this] { lbPathClick(); };

    lbClickHint = new QLabel(QStringLiteral("Click the link to open the folder in the file manager."), this);
    lbClickHint->setGeometry(16, 88, 257, 18);
    // Both texts keep their places but never lose their ends to a wider stand-in font.
    for (QLabel* label : {lbSavedIn, lbClickHint})
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setGeometry(16, 128, 100, 26);
    btnOK->setDefault(true);
    // OK has the focus, so Enter closes the dialog; Tab reaches the link.
    btnOK->setFocus();
    setTabOrder(btnOK, lbPath);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

void TcompleteDlg::SetNote(const QString& note) {
    if (note.isEmpty())
        return;
    // Not every thumbnail asked for exists: the dialog must not call that a plain success.
    lbSavedIn->setText(QStringLiteral("The thumbnails are saved in"));
    lbNote = new QLabel(note.left(1).toUpper() + note.mid(1) + QStringLiteral("."), this);
    lbNote->setGeometry(16, 120, 657, 18);
    btnOK->move(btnOK->x(), 158);
    setFixedSize(width(), 196);
}

void TcompleteDlg::SetFolder(const QString& folder) {
    lbPath->setText(folder);
    // The label keeps its size: a long path is cut at the edge, so the whole of it is the tip.
    lbPath->setToolTip(folder);
}

QString TcompleteDlg::Folder() const {
    return lbPath->text();
}

void TcompleteDlg::lbPathClick() {
    if (OpenUrl && !Folder().isEmpty())
        OpenUrl(QUrl::fromLocalFile(Folder()));
}

void TcompleteDlg::btnOKClick() {
    accept();
}
