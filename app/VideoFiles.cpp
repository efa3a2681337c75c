/*
 * Lists the video extensions and builds the Open dialog's name filters from them; VideoFileFilters
 * calls VideoFileExtensions, so an extension added to the list also joins the first filter.
 */
#include "app/VideoFiles.h"

QStringList VideoFileExtensions() {
    return {QStringLiteral("flv"), QStringLiteral("f4v"), QStringLiteral("mp4"),  QStringLiteral("m4v"),
            QStringLiteral("mov"), QStringLiteral("qt"),  QStringLiteral("mkv"),  QStringLiteral("webm"),
            QStringLiteral("avi"), QStringLiteral("ts"),  QStringLiteral("m2ts"), QStringLiteral("mts"),
            QStringLiteral("m2t"), QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("vob"),
            QStringLiteral("wmv"), QStringLiteral("asf"), QStringLiteral("3gp"),  QStringLiteral("3g2"),
            QStringLiteral("ogv")};
}

QStringList VideoFileFilters() {
    QStringList patterns;
    // Each extension becomes a pattern such as "*.flv"; joined by spaces they fill the first
    // filter, as in "Videos (*.flv *.f4v ...)".
    for (const QString& extension : VideoFileExtensions())
        patterns << QStringLiteral("*.") + extension;
    return {QStringLiteral("Videos (%1)").arg(patterns.join(QLatin1Char(' '))),
            QStringLiteral("Flash Video Files (*.flv *.f4v)"), QStringLiteral("All Files (*)")};
}
