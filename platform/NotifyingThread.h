#pragma once
// A worker thread that reports to the GUI thread through typed events (std::function members of the
// subclass). Notify hands one event's call to the GUI thread inside a synchronised call while the
// worker waits, so the handler reads the worker's state without locks; NotifyLater hands it over
// without waiting, for events that only carry values and come too often to stall the worker on.
// Ownership and threading: handlers are set by the creator on the GUI thread before Resume and not
// changed afterwards. A subclass calls StopNotifying, Terminate and WaitFor first in its destructor:
// a call still queued for the GUI thread then finds nobody to call, and the handlers outlive the worker.

#include "platform/Thread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class TNotifyingThread : public TThread {
protected:
    // Runs handler(args...) on the GUI thread; nothing when the handler is empty (the worker then
    // never waits for the GUI thread) or notifications have stopped.
    template <class... TArgs, class... TValues>
    void Notify(const std::function<void(TArgs...)>& handler, TValues&&... values) {
        if (!handler || !*FNotifying)
            return;
        Synchronize([&] {
            // Tested again here: the destructor may have begun while this call was queued.
            if (*FNotifying)
                handler(std::forward<TValues>(values)...);
        });
    }

    // Queues handler(values...) for the GUI thread with copies of the values, in order with every
    // Notify, and returns at once. The handler must not read the worker's changing state.
    template <class... TArgs, class... TValues>
    void NotifyLater(const std::function<void(TArgs...)>& handler, TValues&&... values) {
        if (!handler || !*FNotifying)
            return;
        // The flag outlives the worker; the handler is looked at only while the flag says the worker,
        // destroyed on the GUI thread where this call runs, is still there.
        Post([&handler, notifying = FNotifying,
              ... copies = std::decay_t<TArgs>(std::forward<TValues>(values))] {
            if (*notifying)
                handler(copies...);
        });
    }

    // From now on nothing more is delivered; the GUI thread only.
    void StopNotifying() { *FNotifying = false; }

private:
    std::shared_ptr<std::atomic<bool>> FNotifying = std::make_shared<std::atomic<bool>>(true);
};
