#pragma once
// A worker thread that reports to the GUI thread through typed events (std::function members of the
// subclass). Notify hands one event's call to the GUI thread inside a synchronised call while the
// worker waits, so the handler reads the worker's state without locks; NotifyLater hands it over
// without waiting, for events that only carry values and come too often to stall the worker on.
// Ownership and threading: handlers are set by the creator on the GUI thread before Resume and not
// changed afterwards. A subclass calls StopNotifying, Terminate and WaitFor first in its destructor:
// a call still queued for the GUI thread then finds nobody to call, and the handlers outlive the worker.

#include "platform/EventDelivery.h"
#include "platform/Thread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class TNotifyingThread : public TThread {
protected:
    // Runs handler(args...) on the GUI thread; nothing when the handler is empty (the worker then
    // never waits for the GUI thread) or notifications have stopped.
    template <class... ArgTypes, class... ValueTypes>
    void Notify(const std::function<void(ArgTypes...)>& handler, ValueTypes&&... values) {
        if (!handler || !FDelivery->Notifying())
            return;
        Synchronize([&] {
            // Tested again here: the destructor may have begun while this call was queued.
            if (FDelivery->Notifying())
                handler(std::forward<ValueTypes>(values)...);
        });
    }

    // Queues handler(values...) for the GUI thread with copies of the values, in order with every
    // Notify, and returns at once. The handler must not read the worker's changing state.
    template <class... ArgTypes, class... ValueTypes>
    void NotifyLater(const std::function<void(ArgTypes...)>& handler, ValueTypes&&... values) {
        if (!handler || !FDelivery->Notifying())
            return;
        FDelivery->Queued(+1);
        // The delivery state outlives the worker; the handler is looked at only while it says the
        // worker, destroyed on the GUI thread where this call runs, is still there.
        Post([&handler, delivery = FDelivery,
              ... copies = std::decay_t<ArgTypes>(std::forward<ValueTypes>(values))] {
            // Counted as delivered even when the handler throws, or the worker would wait for ever.
            struct TDelivered {
                TEventDelivery& Delivery;
                ~TDelivered() { Delivery.Queued(-1); }
            } delivered{*delivery};
            if (delivery->Notifying())
                handler(copies...);
        });
    }

    // The worker waits while `limit` or more NotifyLater events wait for the GUI thread, so it never
    // runs further ahead of what the window shows; returns at once once notifications have stopped.
    void WaitForQueuedBelow(int64_t limit) { FDelivery->WaitBelow(limit); }

    // From now on nothing more is delivered; the GUI thread only.
    void StopNotifying() { FDelivery->Stop(); }

private:
    std::shared_ptr<TEventDelivery> FDelivery = std::make_shared<TEventDelivery>();
};
