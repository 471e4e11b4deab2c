#include "core/base/work_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace omrel::WorkPool {

namespace {

int availableCores()
{
#if defined(__linux__)
    // Only the cores we may run on: a program started under taskset or in a container limited
    // to two cores has no use for a thread per core of the machine.
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return CPU_COUNT(&cores);
#endif
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

std::atomic<int> threadLimit{0};

struct Job {
    const std::function<void(int)>* task = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    // The rest under the pool's lock.
    int helperLimit = 0;
    int helpers = 0; // workers that joined
    int active = 0;  // workers still running its tasks
    std::exception_ptr failure;
};

// Runs the job's tasks until none is left; the first exception stops the job from handing out
// more.
std::exception_ptr runTasks(Job& job)
{
    try {
        for (int i; (i = job.next.fetch_add(1)) < job.count;)
            (*job.task)(i);
    } catch (...) {
        job.next.store(job.count);
        return std::current_exception();
    }
    return nullptr;
}

class Pool {
public:
    static Pool& instance()
    {
        static Pool pool;
        return pool;
    }

    ~Pool()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    void run(int count, const std::function<void(int)>& task)
    {
        const int threads = std::min(threadCount(), count);
        if (threads <= 1) {
            for (int i = 0; i < count; ++i)
                task(i);
            return;
        }
        Job job;
        job.task = &task;
        job.count = count;
        job.helperLimit = threads - 1;
        {
            const std::lock_guard lock(m_mutex);
            startThreads(job.helperLimit);
            m_jobs.push_back(&job);
        }
        m_wake.notify_all();
        std::exception_ptr failure = runTasks(job);
        {
            std::unique_lock lock(m_mutex);
            // Out of the list first, so that no worker joins it any more.
            m_jobs.remove(&job);
            m_finished.wait(lock, [&] { return job.active == 0; });
            if (!failure)
                failure = job.failure;
        }
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    Pool() = default;

    // Under the lock. A thread the system refuses is done without: the caller works anyway.
    void startThreads(int wanted)
    {
        while (int(m_threads.size()) < wanted) {
            try {
                m_threads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                return;
            }
        }
    }

    // Under the lock.
    Job* openJob() const
    {
        for (Job* job : m_jobs) {
            if (job->helpers < job->helperLimit && job->next.load() < job->count)
                return job;
        }
        return nullptr;
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            Job* job = nullptr;
            m_wake.wait(lock, [&] { return m_stopping || (job = openJob()); });
            if (m_stopping || !job)
                return;
            ++job->helpers;
            ++job->active;
            lock.unlock();
            std::exception_ptr failure = runTasks(*job);
            lock.lock();
            if (failure && !job->failure)
                job->failure = failure;
            if (--job->active == 0)
                m_finished.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::list<Job*> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

} // namespace

void forEach(int count, const std::function<void(int)>& task)
{
    if (count <= 0)
        return;
    Pool::instance().run(count, task);
}

void forEachBand(int count, int least, const std::function<void(int, int)>& task)
{
    if (count <= 0)
        return;
    // A few per thread, so that a thread slowed by others does not hold up the end.
    constexpr int bandsPerThread = 3;
    const int bands = std::clamp(count / std::max(least, 1), 1, bandsPerThread * threadCount());
    forEach(bands, [&](int band) {
        task(static_cast<int>(static_cast<int64_t>(count) * band / bands),
             static_cast<int>(static_cast<int64_t>(count) * (band + 1) / bands));
    });
}

int threadCount()
{
    static const int cores = std::clamp(availableCores(), 1, maxThreads);
    const int limit = threadLimit.load();
    return limit > 0 ? std::min(cores, limit) : cores;
}

void setThreadLimit(int threads)
{
    threadLimit.store(std::max(0, threads));
}

} // namespace omrel::WorkPool
