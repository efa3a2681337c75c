#pragma once
// TApplication: the application object. Qt lets no exception pass its event loop, so every event
// is delivered inside a catch that shows the error in the application's standard error box and
// goes on.
// Ownership: one per process, created by main before any widget. Threading: GUI thread.

#include <QApplication>
#include <QPointer>

#include <functional>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The window the errors that reach the event loop are shown over; null (the default, and once
    // it is gone): none.
    void SetMainWindow(QWidget* window) { FMainWindow = window; }

    // The standard error box: QMessageBox::critical titled with the application title, over owner
    // when given.
    static void ShowErrorBox(const QString& message, QWidget* owner = nullptr);

    // Replaces the error box (tests record instead of showing); empty restores it.
    static std::function<void(const QString&)> ErrorBoxHook;

private:
    QPointer<QWidget> FMainWindow;
};
