#include "app/shell/opening_queue.hpp"

#include <QThreadPool>

#include <mutex>

namespace omrel {

// The worker hands its result over under this lock, and the queue closes it under the same lock
// as it is destroyed: a result either reaches a live queue (whose destruction then discards the
// queued call) or is not handed over at all.
struct OpeningQueue::Delivery {
    std::mutex mutex;
    bool open = true;
};

OpeningQueue::OpeningQueue(QObject* parent)
    : QObject(parent), delivery_(std::make_shared<Delivery>())
{
}

OpeningQueue::~OpeningQueue()
{
    const std::lock_guard lock(delivery_->mutex);
    delivery_->open = false;
}

void OpeningQueue::add(Load load, Done done)
{
    waiting_.push_back({std::move(load), std::move(done)});
    if (!running_)
        startFirst();
}

void OpeningQueue::startFirst()
{
    if (waiting_.empty())
        return;
    running_ = true;
    QThreadPool::globalInstance()->start(
        [this, delivery = delivery_, load = waiting_.front().load] {
            Result result = load();
            const std::lock_guard lock(delivery->mutex);
            if (!delivery->open)
                return;
            QMetaObject::invokeMethod(
                this, [this, result = std::move(result)]() mutable { finished(std::move(result)); },
                Qt::QueuedConnection);
        });
}

void OpeningQueue::finished(Result result)
{
    Request request = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = false;
    // The next one decodes while this one's editor opens.
    startFirst();
    request.done(std::move(result));
}

} // namespace omrel
