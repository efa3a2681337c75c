#pragma once
// TsplashDlg: the borderless start-up picture, framed, shown while the main window is built.
// Ownership: created and freed by the program's entry; owns its child controls.
// Threading: GUI thread only.

#include <QWidget>

#include <chrono>

class QFrame;
class QLabel;

class TsplashDlg : public QWidget {
    Q_OBJECT
public:
    TsplashDlg();

    // Processes events until at least minimum has passed since shownAt, on the steady clock (so a
    // clock change cannot lengthen the wait).
    static void HoldFor(std::chrono::milliseconds minimum, std::chrono::steady_clock::time_point shownAt);

    QFrame* Shape1 = nullptr;
    QLabel* Image1 = nullptr;
};
