#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace omrel {

// The way back from a worker thread to the object that asked for the work, which may be gone by
// the time the work ends (a window closed, a queue torn down). Made while the receiver lives,
// before the worker starts; the worker calls what it returns with its result, from any thread.
// The result reaches `receive` on the receiver's thread, on a turn of its own, while the receiver
// lives, and is dropped otherwise: nothing is received once the receiver's destruction has begun.
template <class T>
std::function<void(T)> deliveryTo(QObject* receiver, std::function<void(T)> receive)
{
    // The worker may finish while the receiver is being destroyed on its own thread. Posting
    // happens under the lock that the destroyed signal also takes, so it either reaches a live
    // object (whose destruction then discards the queued call) or is not made at all.
    struct State {
        std::mutex mutex;
        bool receiverGone = false;
        QMetaObject::Connection watch;
        std::function<void(T)> receive;
    };
    auto state = std::make_shared<State>();
    state->receive = std::move(receive);
    state->watch = QObject::connect(receiver, &QObject::destroyed, [state] {
        const std::lock_guard lock(state->mutex);
        state->receiverGone = true;
    });
    return [receiver, state](T result) {
        const std::lock_guard lock(state->mutex);
        if (state->receiverGone)
            return;
        QMetaObject::invokeMethod(
            receiver,
            [state, result = std::move(result)]() mutable {
                QObject::disconnect(state->watch);
                state->receive(std::move(result));
            },
            Qt::QueuedConnection);
    };
}

} // namespace omrel
