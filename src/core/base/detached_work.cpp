/*
 * Runs each job on a detached thread and keeps a count of them under one mutex, which waitForAll()
 * watches until it falls to zero or the limit passes.
 */
#include "core/base/detached_work.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace omrel::DetachedWork {

namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

// Never destroyed: a job may still end while the program's static objects are being destroyed.
Running& running()
{
    static auto* jobs = new Running;
    return *jobs;
}

} // namespace

bool start(std::function<void()> job)
{
    Running& jobs = running();
    {
        const std::lock_guard lock(jobs.mutex);
        // Counted before the thread exists, so that a waitForAll() called right after start()
        // cannot miss a job that has yet to begin.
        ++jobs.count;
    }
    try {
        std::thread([&jobs, job = std::move(job)]() mutable {
            job();
            // Outside the lock: a captured object's destructor may call start(), which takes the
            // same mutex.
            job = nullptr;
            const std::lock_guard lock(jobs.mutex);
            --jobs.count;
            jobs.ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        const std::lock_guard lock(jobs.mutex);
        --jobs.count;
        return false;
    }
    return true;
}

bool waitForAll(std::chrono::milliseconds limit)
{
    Running& jobs = running();
    std::unique_lock lock(jobs.mutex);
    return jobs.ended.wait_for(lock, limit, [&] { return jobs.count == 0; });
}

} // namespace omrel::DetachedWork
