#include "tests/snapshots/SnapshotRegistry.h"

#include <algorithm>

// A function-local list: registrations from other files may run before this file's statics.
std::vector<TSnapshotRegistry::Snapshot>& TSnapshotRegistry::Entries() {
    static std::vector<Snapshot> entries;
    return entries;
}

void TSnapshotRegistry::Add(const QString& name, TRender render) {
    Entries().push_back({name, std::move(render)});
}

std::vector<TSnapshotRegistry::Snapshot> TSnapshotRegistry::All() {
    std::vector<Snapshot> all = Entries();
    std::stable_sort(all.begin(), all.end(),
                     [](const Snapshot& a, const Snapshot& b) { return a.Name < b.Name; });
    return all;
}
