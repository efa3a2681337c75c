#pragma once
// TaboutDlg: the about box: what the program does, its version, the publisher, its licence, and the
// libraries it is built on with their versions and licences.
// Ownership: created for one showing with the main window as parent, held in a std::unique_ptr by
// the command that shows it; owns its child controls. Threading: GUI thread only.

#include <QDialog>

class QLabel;
class QPushButton;

class TaboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TaboutDlg(QWidget* popupParent = nullptr);

    void btnOKClick();

    QLabel* lbSummary1 = nullptr;
    QLabel* lbSummary2 = nullptr;
    QLabel* lbPublisher = nullptr;
    QLabel* lbVersion = nullptr;
    QLabel* lbLicence = nullptr;
    QLabel* lbLibraries = nullptr;
    QPushButton* btnOK = nullptr;

    // The libraries, one a line: name, version, licence. Qt and SDL as loaded; FFmpeg (inside
    // decoder.so) and libjpeg-turbo as found when the program was built.
    static QString LibrariesText();

private:
    void FormCreate();
};
