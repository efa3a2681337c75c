#include "app/BrowseFolder.h"

#include <QDir>
#include <QFileDialog>

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder) {
    const QString chosen =
        QFileDialog::getExistingDirectory(owner, title, initialFolder, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return {};
    // Only folders on the file system have a path to write into.
    const QString path = QDir::cleanPath(chosen);
    return QDir(path).exists() ? path : QString();
}

QString WithTrailingSlash(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}
