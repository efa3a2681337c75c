#include "app/AppInfo.h"

#include "platform/ApplicationFolder.h"

#include <QDir>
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

std::string ChooseOutputBase(const std::string& applicationFolder, bool applicationFolderWritable,
                             const std::string& picturesFolder) {
    if (applicationFolderWritable)
        return applicationFolder;
    std::string base = picturesFolder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    return base + "Quorvane/";
}

std::string DefaultOutputBase() {
    const std::string& folder = ApplicationFolder();
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    return ChooseOutputBase(folder, access(folder.c_str(), W_OK) == 0, pictures.toStdString());
}
