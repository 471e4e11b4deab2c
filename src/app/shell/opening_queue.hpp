#pragma once

#include "core/image/source_image.hpp"

#include <QObject>

#include <deque>
#include <expected>
#include <functional>
#include <memory>

namespace omrel {

// Pictures read and decoded off the main thread, one after another, each handed back on the
// main thread in the order it was asked for. Decoding a large picture takes seconds and
// gigabytes: one at a time keeps the memory to one picture being decoded, however many files
// arrive at once, and the windows keep answering meanwhile. Main thread only.
//
// A load that is running when the queue is destroyed finishes on its worker and is dropped;
// nothing is reported after the destructor has begun.
class OpeningQueue final : public QObject {
    Q_OBJECT

public:
    using Result = std::expected<SourceImage, SourceImage::LoadError>;
    // Runs on a worker thread: it may capture only what it owns.
    using Load = std::function<Result()>;
    // Runs on the main thread, on a turn of its own.
    using Done = std::function<void(Result)>;

    explicit OpeningQueue(QObject* parent = nullptr);
    ~OpeningQueue() override;

    void add(Load load, Done done);
    // Loads asked for and not yet reported, the running one included.
    std::size_t size() const { return waiting_.size(); }

private:
    struct Delivery;
    struct Request {
        Load load;
        Done done;
    };
    void startFirst();
    void finished(Result result);

    std::deque<Request> waiting_; // the first is running while `running_`
    bool running_ = false;
    std::shared_ptr<Delivery> delivery_;
};

} // namespace omrel
