#include "app/AppInfo.h"

#include "platform/ApplicationFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

QString ApplicationTitle() {
    return QStringLiteral("Quorvane");
}

QString ApplicationVersion() {
    return QStringLiteral(QV_VERSION);
}

QString InstanceLockName() {
    return QStringLiteral("VORNEX-3E9A7C21-6F04-4B8D-95C2-0A7D4E6B1F38");
}

QString ProductPage() {
    return QStringLiteral(QV_PRODUCT_URL);
}

QString SupportPage() {
    return QStringLiteral(QV_SUPPORT_URL);
}

QString PublisherWeb() {
    return QStringLiteral(QV_PUBLISHER_URL);
}

QString SupportMail() {
    return QStringLiteral(QV_SUPPORT_MAIL);
}

QString PublisherName() {
    return QStringLiteral(QV_PUBLISHER_NAME);
}

QString SupportMailUrl() {
    QString subject = ApplicationTitle() + QStringLiteral(" Support");
    subject.replace(QLatin1Char(' '), QStringLiteral("%20"));
    return QStringLiteral("mailto:") + SupportMail() + QStringLiteral("?subject=") + subject;
}

std::string ChooseOutputBase(const std::string& applicationFolder, bool fromBuildTree,
                             bool applicationFolderWritable, const std::string& picturesFolder) {
    if (fromBuildTree && applicationFolderWritable)
        return applicationFolder;
    std::string base = picturesFolder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    return base + "Quorvane/";
}

bool IsBuildTree(const std::string& applicationFolder) {
    std::string marker = applicationFolder;
    if (!marker.empty() && marker.back() != '/')
        marker += '/';
    return access((marker + BuildTreeMarker).c_str(), F_OK) == 0;
}

std::string DefaultOutputBase() {
    const std::string& folder = ApplicationFolder();
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    return ChooseOutputBase(folder, IsBuildTree(folder), access(folder.c_str(), W_OK) == 0,
                            QFile::encodeName(pictures).toStdString());
}
