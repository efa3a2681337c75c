#pragma once
// The pictures quorvane-snapshots renders: each area adds one source file that registers its own
// at program start, e.g.
//   static const TSnapshotRegistry::Entry sizeDialog("size_dialog", [] { return ...QImage...; });
// Ownership: the registry keeps the entries for the life of the program.
// Threading: register during static initialisation or on the GUI thread; render on the GUI thread.

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class TSnapshotRegistry {
public:
    using TRender = std::function<QImage()>;

    struct Snapshot {
        QString Name; // the file name without ".png"
        TRender Render;
    };

    // Registers on construction; meant for a static object in the area's source file.
    struct Entry {
        Entry(const QString& name, TRender render) { TSnapshotRegistry::Add(name, std::move(render)); }
    };

    static void Add(const QString& name, TRender render);
    // In name order, so that the output does not depend on the link order.
    static std::vector<Snapshot> All();

private:
    static std::vector<Snapshot>& Entries();
};
