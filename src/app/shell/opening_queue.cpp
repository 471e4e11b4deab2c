#include "app/shell/opening_queue.hpp"

#include "core/base/detached_work.hpp"

#include <mutex>

namespace omrel {

// The worker hands its result over under this lock, and the queue closes it under the same lock
// as it is destroyed: a result either reaches a live queue (whose destruction then discards the
// queued call) or is not handed over at all.
struct OpeningQueue::Delivery {
    std::mutex mutex;
    bool open = true;
};

OpeningQueue::OpeningQueue(Order order, QObject* parent)
    : QObject(parent), order_(order), delivery_(std::make_shared<Delivery>())
{
}

OpeningQueue::~OpeningQueue()
{
    const std::lock_guard lock(delivery_->mutex);
    delivery_->open = false;
}

void OpeningQueue::add(Load load, Done done)
{
    if (order_ == Order::newestOnly) {
        waiting_.clear();
        running_ = false;
    }
    waiting_.push_back({std::move(load), std::move(done)});
    if (!running_)
        startFirst();
}

void OpeningQueue::startFirst()
{
    if (waiting_.empty())
        return;
    running_ = true;
    const std::uint64_t ticket = ++ticket_;
    const auto report = [this, delivery = delivery_, ticket](Result result) {
        const std::lock_guard lock(delivery->mutex);
        if (!delivery->open)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, ticket, result = std::move(result)]() mutable {
                finished(ticket, std::move(result));
            },
            Qt::QueuedConnection);
    };
    const bool started =
        DetachedWork::start([report, load = waiting_.front().load] { report(load()); });
    if (!started)
        report(std::unexpected(SourceImage::LoadError::unreadable));
}

void OpeningQueue::finished(std::uint64_t ticket, Result result)
{
    if (ticket != ticket_)
        return;
    Request request = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = false;
    // The next one decodes while this one's editor opens.
    startFirst();
    request.done(std::move(result));
}

} // namespace omrel
