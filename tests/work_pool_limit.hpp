#pragma once

#include "core/base/work_pool.hpp"

namespace omrel::test {

// Sets the pool's limit for a while, restoring it however the test ends.
struct ThreadLimit {
    explicit ThreadLimit(int threads) { WorkPool::setThreadLimit(threads); }
    ~ThreadLimit() { WorkPool::setThreadLimit(0); }
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;
};

} // namespace omrel::test
