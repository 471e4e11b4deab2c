#pragma once

#include "core/image/source_image.hpp"

#include <QObject>

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>

namespace omrel {

// Pictures read and decoded off the main thread, each handed back on the main thread. Decoding a
// large picture takes seconds and gigabytes: files taken in turn keep the memory to one picture
// being decoded, however many arrive at once, and the windows keep answering meanwhile. Main
// thread only.
//
// The workers are detached (see DetachedWork): a load that waits on a stalled program never holds
// up a later one that has abandoned it, nor the end of the program. A load that is running when
// the queue is destroyed finishes on its worker and is dropped; nothing is reported after the
// destructor has begun.
class OpeningQueue final : public QObject {
    Q_OBJECT

public:
    using Result = std::expected<SourceImage, SourceImage::LoadError>;
    // Runs on a worker thread: it may capture only what it owns.
    using Load = std::function<Result()>;
    // Runs on the main thread, on a turn of its own.
    using Done = std::function<void(Result)>;

    enum class Order {
        // One after another, each reported in the order asked for.
        inTurn,
        // Only the newest counts: one asked for starts at once and abandons any still waiting
        // or running, which are never reported.
        newestOnly,
    };

    explicit OpeningQueue(Order order, QObject* parent = nullptr);

    void add(Load load, Done done);
    // Loads asked for and not yet reported, the running one included.
    std::size_t size() const { return waiting_.size(); }

private:
    struct Request {
        Load load;
        Done done;
    };
    void startFirst();
    void finished(std::uint64_t ticket, Result result);

    Order order_;
    std::deque<Request> waiting_; // the first is running while `running_`
    bool running_ = false;
    // Of the load started last; a result that comes with another is one abandoned.
    std::uint64_t ticket_ = 0;
};

} // namespace omrel
