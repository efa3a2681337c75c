/*
 * Shows the end of a thumbnail run with a fixed layout of labels, a link to the output folder, one
 * link line per picture added and an optional note. SetFolder, SetNote and AddFile each store what
 * they get and then call FitToContent. FitToContent measures every text and caps the width at
 * MaxTextWidth. It elides the links in their middle, then moves the file lines, the note and OK
 * down in turn and fixes the dialog's size. Both kinds of link keep their paths as bytes and open
 * them through OpenUrl.
 */
#include "app/CompleteForm.h"

#include "app/FilePaths.h"
#include "app/LinkLabel.h"
#include "controls/FormLook.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

TcompleteDlg::TcompleteDlg(QWidget* popupParent)
    : QDialog(popupParent, DialogFlags), OpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("completeDlg"));
    setWindowTitle(QStringLiteral("Congratulations"));
    // A starting size only: FitToContent below replaces it with a fixed size, 166 high with no
    // files and no note.
    SetFormLook(*this, QSize(2 * Margin + MaxTextWidth, 166));
    setFont(ProgramFont(12, true));

    lbSavedIn = new QLabel(QStringLiteral("The thumbnails are saved successfully in"), this);
    lbSavedIn->move(Margin, 16);

    lbPath = new TLinkLabel(this);
    lbPath->move(Margin, 48);
    lbPath->ShowAsLink();
    lbPath->OnClick = [this] { lbPathClick(); };

    lbClickHint = new QLabel(QStringLiteral("Click the link to open the folder in the file manager."), this);
    lbClickHint->move(Margin, 88);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setGeometry(Margin, 128, 100, 26);
    btnOK->setDefault(true);
    // OK has the focus, so Enter closes the dialog; Tab reaches the link.
    btnOK->setFocus();
    setTabOrder(btnOK, lbPath);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    FitToContent();
}

void TcompleteDlg::SetNote(const QString& note) {
    if (note.isEmpty())
        return;
    // Not every thumbnail asked for exists: the dialog must not call that a plain success.
    lbSavedIn->setText(QStringLiteral("The thumbnails are saved in"));
    // The first letter is raised and a full stop added: "two pieces failed" becomes "Two pieces
    // failed.".
    lbNote = new QLabel(note.left(1).toUpper() + note.mid(1) + QStringLiteral("."), this);
    lbNote->setWordWrap(true);
    lbNote->move(Margin, 120);
    FitToContent();
}

void TcompleteDlg::SetFolder(const std::string& folder) {
    FFolderPath = folder;
    // Trailing slashes go, but a lone "/" stays: "/a/b//" becomes "/a/b".
    while (FFolderPath.size() > 1 && FFolderPath.back() == '/')
        FFolderPath.pop_back();
    FFolder = ShownPath(FFolderPath);
    // The whole path is the tip: the link may show it shortened.
    lbPath->setToolTip(FFolder);
    FitToContent();
}

namespace {

QString FileName(const TcompleteDlg::TFileLink& file) {
    return ShownPath(std::filesystem::path(file.Path).filename().string());
}

} // namespace

void TcompleteDlg::AddFile(const QString& caption, const std::string& path) {
    TFileLink file{new QLabel(caption, this), new TLinkLabel(this), path};
    file.Link->ShowAsLink();
    file.Link->setToolTip(ShownPath(path));
    file.Link->OnClick = [this, path] {
        if (OpenUrl)
            OpenUrl(LocalFileUrl(path));
    };
    // After the folder's link and the ones before, ahead of OK.
    setTabOrder(FFiles.empty() ? static_cast<QWidget*>(lbPath) : FFiles.back().Link, file.Link);
    FFiles.push_back(file);
    // Children added to a dialog that is already visible stay hidden until shown.
    for (QWidget* widget : {static_cast<QWidget*>(file.Caption), static_cast<QWidget*>(file.Link)})
        widget->show();
    FitToContent();
}

void TcompleteDlg::FitToContent() {
    // The label's own font: the link's is underlined, the others' the dialog's.
    const int folderWidth = lbPath->fontMetrics().horizontalAdvance(FFolder) + 2;
    int textWidth = std::max({lbSavedIn->sizeHint().width(), lbClickHint->sizeHint().width(), folderWidth});
    if (lbNote != nullptr)
        textWidth = std::max(textWidth, lbNote->fontMetrics().horizontalAdvance(lbNote->text()) + 2);
    // Six pixels of gap between a caption and its link.
    const auto captionWidth = [](const TFileLink& file) { return file.Caption->sizeHint().width() + 6; };
    for (const TFileLink& file : FFiles)
        textWidth = std::max(textWidth, captionWidth(file) +
                                            file.Link->fontMetrics().horizontalAdvance(FileName(file)) + 2);
    textWidth = std::min(textWidth, MaxTextWidth);

    for (QLabel* label : {lbSavedIn, lbClickHint})
        label->resize(textWidth, 18);
    lbPath->setText(lbPath->fontMetrics().elidedText(FFolder, Qt::ElideMiddle, textWidth - 2));
    lbPath->resize(textWidth, 18);
    // File lines start below the click hint, 28 pixels apart.
    int top = 120;
    for (const TFileLink& file : FFiles) {
        const int captionRoom = captionWidth(file);
        file.Caption->setGeometry(Margin, top, captionRoom, 18);
        file.Link->setText(file.Link->fontMetrics().elidedText(FileName(file), Qt::ElideMiddle,
                                                               textWidth - captionRoom - 2));
        file.Link->setGeometry(Margin + captionRoom, top, textWidth - captionRoom, 18);
        top += 28;
    }
    // Without files, OK stays at 128, where the constructor placed it. Two files fill rows 120 and
    // 148, so OK goes to 184 and the dialog is 184 + 26 + 12 = 222 high.
    int bottom = FFiles.empty() ? 128 : top + 8;
    // The note follows the file lines and wraps within the text width; OK sits 20 pixels below it.
    if (lbNote != nullptr) {
        lbNote->move(Margin, top);
        lbNote->resize(textWidth, std::max(18, lbNote->heightForWidth(textWidth)));
        bottom = lbNote->y() + lbNote->height() + 20;
    }
    btnOK->move(Margin, bottom);
    setFixedSize(2 * Margin + textWidth, bottom + btnOK->height() + 12);
}

void TcompleteDlg::lbPathClick() {
    // Opened by its bytes: a folder named after a video whose name is no UTF-8 is named so too.
    if (OpenUrl && !FFolderPath.empty())
        OpenUrl(LocalFileUrl(FFolderPath));
}

void TcompleteDlg::btnOKClick() {
    accept();
}
