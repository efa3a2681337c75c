/*
 * Returns the program's fixed strings; the version and the publisher come from build-time macros,
 * the others are literals.
 */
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

QString PublisherName() {
    return QStringLiteral(QV_PUBLISHER_NAME);
}

QString LicenceText() {
    return QStringLiteral("Free software under the GNU General Public License, version 2 or (at your "
                          "option) any later version. It comes with no warranty.");
}
