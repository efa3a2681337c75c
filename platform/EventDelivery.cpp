/*
 * Keeps the count and the notifying flag changed under one mutex, waking every waiter after each
 * change so WaitBelow rechecks both conditions.
 */
#include "platform/EventDelivery.h"

void TEventDelivery::Stop() {
    {
        std::lock_guard lock(FMutex);
        FNotifying = false;
    }
    FChanged.notify_all();
}

void TEventDelivery::Queued(int64_t change) {
    {
        std::lock_guard lock(FMutex);
        FQueued += change;
    }
    FChanged.notify_all();
}

void TEventDelivery::WaitBelow(int64_t limit) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FQueued < limit || !FNotifying.load(); });
}
