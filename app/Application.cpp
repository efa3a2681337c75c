#include "app/Application.h"

#include "app/AppInfo.h"
#include "platform/QtMainThread.h"

#include <QMessageBox>

#include <cstdio>
#include <exception>

std::function<void(const QString&)> TApplication::ErrorBoxHook;

// The window's workers hand their calls to this application's loop.
TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstallQtMainThread();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromUtf8(error.what()), FMainWindow);
    } catch (...) {
        ShowErrorBox(QStringLiteral("An unknown error occurred."), FMainWindow);
    }
    return false;
}

void TApplication::ShowErrorBox(const QString& message, QWidget* owner) {
    if (ErrorBoxHook) {
        ErrorBoxHook(message);
        return;
    }
    // An error raised while its own box is up (a paint that keeps failing) would stack boxes
    // without end: the second one goes to the terminal instead.
    static bool showing = false;
    if (showing) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(ApplicationTitle()), qPrintable(message));
        return;
    }
    showing = true;
    QMessageBox::critical(owner, ApplicationTitle(), message);
    showing = false;
}
