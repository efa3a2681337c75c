#include "app/artwork/Artwork.h"

#include <QFile>

#include <mutex>

// The resource compiler's registration lives in a static library, so nothing would pull it into a
// program unless a function the program calls refers to it.
static void RegisterArtworkResources() {
    Q_INIT_RESOURCE(artwork);
}

void InitArtwork() {
    static std::once_flag once;
    std::call_once(once, RegisterArtworkResources);
}

QImage ArtworkImage(const QString& name) {
    InitArtwork();
    return QImage(QStringLiteral(":/artwork/%1.png").arg(name));
}

QString ArtworkStyleSheet() {
    InitArtwork();
    QFile file(QStringLiteral(":/artwork/human.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
