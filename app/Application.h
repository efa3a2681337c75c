#pragma once
// TApplication: the application object. Qt lets no exception pass its event loop, so every event
// is delivered inside a catch that shows the error in the application's standard error box and
// goes on.
// Ownership: one per process, created by main before any widget. Threading: GUI thread.

#include <QApplication>

#include <functional>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The standard error box: QMessageBox::critical titled with the application title, over the
    // main window when there is one.
    static void ShowErrorBox(const QString& message);

    // Replaces the error box (tests record instead of showing); empty restores it.
    static std::function<void(const QString&)> ErrorBoxHook;
};
