/*
 * Supplies the Qt event loop as the installed main thread: three free functions built on
 * QCoreApplication::instance(), gathered in one constant record that InstallQtMainThread hands
 * over.
 */
#include "platform/QtMainThread.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

bool Present() {
    return QCoreApplication::instance() != nullptr;
}

bool IsCurrent() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Without an application object the call is dropped, not run.
void Wake(void (*call)()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr)
        QMetaObject::invokeMethod(
            app, [call] { call(); }, Qt::QueuedConnection);
}

// Constant and of static storage, so the installed pointer stays valid for the whole process.
constexpr TMainThread QtLoop{&Present, &IsCurrent, &Wake};

} // namespace

void InstallQtMainThread() {
    InstallMainThread(&QtLoop);
}
