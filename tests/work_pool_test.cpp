/*
 * Checks what callers of the pool rely on: each task runs once, the thread limit holds, bands
 * cover their range, an exception reaches the caller, and calls may overlap or nest. Tasks run in
 * parallel, so they record what they did in atomics or under a mutex, and the results are read
 * after the call has returned. Limits are set through a scoped guard that puts the limit back to
 * 0.
 */
#include "core/base/work_pool.hpp"

#include "work_pool_limit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace omrel;

namespace {

using test::ThreadLimit;

// Runs `count` tasks that each take a moment, so that every thread allowed gets some; gives how
// often each task ran and the threads that ran them.
std::pair<std::vector<int>, std::set<std::thread::id>> runTracked(int count)
{
    // Sized up front, since atomics can be neither copied nor moved. Being atomic, a slot would
    // count a task that ran twice at once.
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    std::mutex mutex;
    std::set<std::thread::id> threads;
    WorkPool::forEach(count, [&](int i) {
        runs[std::size_t(i)].fetch_add(1);
        // Sleeps before taking the lock; sleeping under it would make the tasks run one after
        // another.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    std::vector<int> counts;
    for (const auto& r : runs)
        counts.push_back(r.load());
    return {counts, threads};
}

} // namespace

TEST(WorkPoolTest, RunsEachTaskOnceOnAtMostTheAllowedThreads)
{
    for (const int limit : {1, 2, 0}) {
        const ThreadLimit threadLimit(limit);
        for (const int count : {0, 1, 3, 40}) {
            const auto [runs, threads] = runTracked(count);
            EXPECT_EQ(runs, std::vector<int>(std::size_t(count), 1))
                << "limit " << limit << ", " << count << " tasks";
            // With 40 tasks and a limit of 2, at most 2 threads may appear. With no tasks the set
            // is empty and the bound is 1.
            EXPECT_LE(int(threads.size()), std::min(WorkPool::threadCount(), std::max(count, 1)));
            if (limit == 1 && count > 0) { // the caller alone
                EXPECT_EQ(threads, std::set{std::this_thread::get_id()});
            }
        }
    }
    EXPECT_GE(WorkPool::threadCount(), 1);
    EXPECT_LE(WorkPool::threadCount(), WorkPool::maxThreads);
}

TEST(WorkPoolTest, BandsCoverEveryItemOnceAndAreNoShorterThanAsked)
{
    struct Case {
        int count;
        int least;
    };
    for (const int limit : {1, 2, 0}) {
        const ThreadLimit threadLimit(limit);
        // The counts lie around the least length: 31 items with a least of 32 must form one band
        // of 31, and 33 items one band of 33, since 32 + 1 would leave a band too short.
        for (const Case c : {Case{0, 4}, Case{1, 32}, Case{31, 32}, Case{33, 32}, Case{1800, 32},
                             Case{1801, 1}, Case{113, 2}, Case{5, 0}}) {
            std::vector<std::atomic<int>> covered(static_cast<std::size_t>(c.count));
            std::atomic<int> bands = 0;
            std::atomic<bool> shortBand = false;
            WorkPool::forEachBand(c.count, c.least, [&](int first, int end) {
                ++bands;
                // `end` is exclusive. When there are fewer items than the least length, the whole
                // count is the shortest band allowed.
                if (end - first < std::min(c.least, c.count))
                    shortBand = true;
                for (int i = first; i < end; ++i)
                    covered[std::size_t(i)].fetch_add(1);
            });
            const std::string what = "limit " + std::to_string(limit) + ", " +
                                     std::to_string(c.count) + " items, bands of at least " +
                                     std::to_string(c.least);
            for (const auto& times : covered)
                EXPECT_EQ(times.load(), 1) << what;
            EXPECT_FALSE(shortBand.load()) << what;
            // Bounds the bands by the items even when the least length is 0; an empty range may
            // still give one call.
            EXPECT_LE(bands.load(), std::max(1, c.count)) << what;
        }
    }
}

TEST(WorkPoolTest, AFailingTaskIsReportedAfterTheOthersStop)
{
    std::atomic<int> running{0};
    std::atomic<int> finished{0};
    EXPECT_THROW(WorkPool::forEach(64,
                                   [&](int i) {
                                       running.fetch_add(1);
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                       // Counted down before the throw, so that the failing task
                                       // does not leave the counter at 1.
                                       running.fetch_sub(1);
                                       if (i == 5)
                                           throw std::runtime_error("task 5");
                                       finished.fetch_add(1);
                                   }),
                 std::runtime_error);
    // Nothing of that call is still running, and the tasks after the failure were not all
    // started.
    EXPECT_EQ(running.load(), 0);
    // 63 would mean that every task but the failing one had run to its end.
    EXPECT_LT(finished.load(), 63);
    // The pool serves the next caller as before.
    EXPECT_EQ(runTracked(10).first, std::vector<int>(10, 1));
}

TEST(WorkPoolTest, CallersOnSeveralThreadsAndTasksThatUseThePoolAllFinish)
{
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                // Each outer task waits for an inner call on the same pool. If waiting tasks held
                // all the threads the inner calls needed, this test would hang rather than fail.
                WorkPool::forEach(
                    6, [&](int) { WorkPool::forEach(5, [&](int) { total.fetch_add(1); }); });
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    // Four callers, 20 rounds, 6 outer and 5 inner tasks make 2400.
    EXPECT_EQ(total.load(), 4 * 20 * 6 * 5);
}
