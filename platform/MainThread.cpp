#include "platform/MainThread.h"

#include <atomic>

namespace {

// Constant-initialised, so an installer running among static constructors finds it ready.
std::atomic<const TMainThread*> Installed{nullptr};

} // namespace

void InstallMainThread(const TMainThread* mainThread) {
    Installed.store(mainThread);
}

const TMainThread* InstalledMainThread() {
    return Installed.load();
}
