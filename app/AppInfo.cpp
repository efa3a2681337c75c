#include "app/AppInfo.h"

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
