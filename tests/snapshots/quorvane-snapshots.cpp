// Renders every registered snapshot offscreen into PNG files:
//   quorvane-snapshots OUTPUT_FOLDER [NAME...]
// With names, only those snapshots are rendered. Ends with 1 when any of them fails.

#include "app/artwork/Artwork.h"
#include "platform/QtMainThread.h"
#include "tests/snapshots/SnapshotRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFont>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform the caller has already set; this has to happen before
    // QApplication is built.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InstallQtMainThread();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: quorvane-snapshots OUTPUT_FOLDER [NAME...]\n");
        // Exit code 2 marks a usage error, apart from 1 for failed snapshots.
        return 2;
    }
    const QDir folder(args[1]);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "quorvane-snapshots: cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    // Every argument after the folder is a snapshot name; none means all of them.
    const QStringList only = args.mid(2);

    // The program's own look: its font and style sheet.
    QFont font(QStringLiteral("Trebuchet MS"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    app.setStyleSheet(ArtworkStyleSheet());

    int failures = 0;
    // All() sorts by name, so the printed paths come out in the same order on each run.
    for (const TSnapshotRegistry::Snapshot& snapshot : TSnapshotRegistry::All()) {
        if (!only.isEmpty() && !only.contains(snapshot.Name))
            continue;
        const QString path = folder.filePath(snapshot.Name + QStringLiteral(".png"));
        try {
            const QImage image = snapshot.Render();
            // A null picture counts as a failure just as a failed save does; the path is printed
            // only after a successful write.
            if (image.isNull() || !image.save(path, "PNG")) {
                std::fprintf(stderr, "quorvane-snapshots: %s: nothing rendered or not written\n",
                             qPrintable(snapshot.Name));
                ++failures;
                continue;
            }
            std::printf("%s\n", qPrintable(path));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "quorvane-snapshots: %s: %s\n", qPrintable(snapshot.Name), error.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
