/*
 * Restores a minimized window, then raises and activates the modal dialog if one is up, otherwise
 * the window.
 */
#include "app/FrontWindow.h"

#include <QApplication>
#include <QWidget>

void BringToFront(QWidget& window) {
    if (window.isMinimized())
        window.showNormal();
    QWidget* const modal = QApplication::activeModalWidget();
    QWidget& front = modal ? *modal : window;
    front.raise();
    front.activateWindow();
}
