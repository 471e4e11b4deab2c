/*
 * Runs queued loads on detached workers, one launch per front entry. finished() pops that entry
 * and launches the next before handing over the result.
 */
#include "app/shell/opening_queue.hpp"

#include "core/base/delivery.hpp"
#include "core/base/detached_work.hpp"

namespace omrel {

OpeningQueue::OpeningQueue(Order order, QObject* parent) : QObject(parent), order_(order)
{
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
    const auto report = deliveryTo<Result>(
        this, [this, ticket](Result result) { finished(ticket, std::move(result)); });
    // The load is copied because add() may clear the deque while the worker runs.
    const bool started =
        DetachedWork::start([report, load = waiting_.front().load] { report(load()); });
    if (!started)
        report(std::unexpected(SourceImage::LoadError::unreadable));
}

void OpeningQueue::finished(std::uint64_t ticket, Result result)
{
    // If load 2 replaced load 1, result 1 stops here and entry 2 stays in front.
    if (ticket != ticket_)
        return;
    Request request = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = false;
    // The next one decodes while this one's editor opens.
    startFirst();
    // Last, with the queue's state settled, so done may call add().
    request.done(std::move(result));
}

} // namespace omrel
