#pragma once
// TcompleteDlg: tells that a thumbnail run is done and links to the folder it wrote into, and to the
// pictures made beside it (the contact sheet, the animated preview). As wide as its texts need, up to
// MaxTextWidth: a longer path is shortened in its middle, whole in its tip.
// Ownership: created for one showing with the main window as parent, held in a std::unique_ptr by
// the completion handler; owns its child controls. Threading: GUI thread only.

#include <QDialog>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class TLinkLabel;

class TcompleteDlg : public QDialog {
    Q_OBJECT
public:
    // The widest a line of text may be; the dialog adds its margins.
    static constexpr int MaxTextWidth = 520;
    static constexpr int Margin = 16;

    explicit TcompleteDlg(QWidget* popupParent = nullptr);

    // Hands the folder to the file manager (the controller sets one that says when nothing can).
    std::function<void(const QUrl&)> OpenUrl;

    // The output folder the link shows and opens, its path as the file system's bytes (a trailing
    // "/" is left out).
    void SetFolder(const std::string& folder);
    // The folder as shown whole (in the link's tip).
    QString Folder() const { return FFolder; }
    // A note on a run that made fewer thumbnails than asked (see TConvertThread::ResultNote), shown
    // under the link; empty leaves the dialog as it is.
    void SetNote(const QString& note);

    // A picture the run made beside the folder: a line "<caption> <file name>" whose name is a link
    // that hands the file to its viewer. Lines stand in the order they were added, above the note.
    void AddFile(const QString& caption, const std::string& path);
    struct TFileLink {
        QLabel* Caption = nullptr;
        TLinkLabel* Link = nullptr;
        std::string Path; // the file system's bytes
    };
    const std::vector<TFileLink>& Files() const { return FFiles; }

    void lbPathClick();
    void btnOKClick();

    QLabel* lbSavedIn = nullptr;
    TLinkLabel* lbPath = nullptr;
    QLabel* lbClickHint = nullptr;
    QLabel* lbNote = nullptr; // only with a note
    QPushButton* btnOK = nullptr;

private:
    // Sizes the texts and the dialog to what they now hold.
    void FitToContent();

    QString FFolder;
    std::string FFolderPath;
    std::vector<TFileLink> FFiles;
};
