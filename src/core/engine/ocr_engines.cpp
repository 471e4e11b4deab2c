#include "core/engine/ocr_engines.hpp"

#include <QThread>

#include <tesseract/baseapi.h>

#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace omrel::OcrEngines {

namespace {

using Clock = std::chrono::steady_clock;

// Each engine holds about 15 MB for English and Dutch; this many keep a recognition within
// its memory budget while still taking most of the cores.
constexpr int memoryBound = 4;

// The engines of one setup and their state. Engines of another setup are let go as soon as
// they are idle: the program asks for one set of languages.
class Pool {
public:
    static Pool& instance()
    {
        // Never destroyed: engines still busy on other threads at exit must find it. The
        // engines themselves are let go at exit by `shutDown`.
        static Pool* const pool = new Pool;
        return *pool;
    }

    void warmUp(const Setup& setup, int count)
    {
        std::unique_lock lock(m_mutex);
        if (m_closed)
            return;
        adopt(setup, lock);
        count = std::min(count, maxEngines());
        for (int i = present(); i < count; ++i) {
            ++m_loading;
            std::thread([this, setup] {
                useOneThreadPerEngine();
                tesseract::TessBaseAPI* engine = load(setup);
                const std::lock_guard guard(m_mutex);
                --m_loading;
                if (engine && (m_closed || !(setup == m_setup)))
                    delete engine;
                else if (engine)
                    park(engine);
                else
                    m_failed = true;
                m_changed.notify_all();
            }).detach();
        }
    }

    tesseract::TessBaseAPI* take(const Setup& setup)
    {
        std::unique_lock lock(m_mutex);
        adopt(setup, lock);
        m_failed = false;
        for (;;) {
            if (!m_idle.empty()) {
                tesseract::TessBaseAPI* engine = m_idle.back();
                m_idle.pop_back();
                ++m_busy;
                return engine;
            }
            // Wait for an engine that is being loaded rather than load one more, unless
            // loading has just failed: then this thread tries for itself and reports.
            if (m_loading > m_waiting && !m_failed) {
                ++m_waiting;
                m_changed.wait(lock);
                --m_waiting;
                continue;
            }
            if (present() < maxEngines() || m_failed) {
                ++m_loadingForTakers;
                lock.unlock();
                tesseract::TessBaseAPI* engine = load(setup);
                lock.lock();
                --m_loadingForTakers;
                m_changed.notify_all();
                if (!engine) {
                    m_failed = true;
                    return nullptr;
                }
                ++m_busy;
                return engine;
            }
            m_changed.wait(lock);
        }
    }

    void giveBack(tesseract::TessBaseAPI* engine, const Setup& setup)
    {
        std::unique_lock lock(m_mutex);
        --m_busy;
        if (m_closed || !(setup == m_setup)) {
            lock.unlock();
            delete engine;
            return;
        }
        park(engine);
        m_changed.notify_all();
    }

    std::chrono::milliseconds idleTime()
    {
        const std::lock_guard lock(m_mutex);
        return m_idleTime;
    }

    void setIdleTime(std::chrono::milliseconds time)
    {
        const std::lock_guard lock(m_mutex);
        m_idleTime = time;
        m_changed.notify_all();
    }

    int loaded()
    {
        const std::lock_guard lock(m_mutex);
        return static_cast<int>(m_idle.size()) + m_busy + m_releasing;
    }

private:
    Pool() = default;

    // The engines present or on their way for the current setup.
    int present() const
    {
        return static_cast<int>(m_idle.size()) + m_busy + m_loading + m_loadingForTakers;
    }

    // Makes `setup` the current one, letting go of the idle engines of another.
    void adopt(const Setup& setup, std::unique_lock<std::mutex>& lock)
    {
        if (setup == m_setup)
            return;
        m_setup = setup;
        m_failed = false;
        std::vector<tesseract::TessBaseAPI*> old;
        old.swap(m_idle);
        lock.unlock();
        for (tesseract::TessBaseAPI* engine : old)
            delete engine;
        lock.lock();
    }

    // Under the lock: an engine ready for the next taker, and the clock for letting it go.
    void park(tesseract::TessBaseAPI* engine)
    {
        m_idle.push_back(engine);
        m_lastUse = Clock::now();
        if (!m_janitor.joinable())
            m_janitor = std::thread([this] { janitor(); });
    }

    tesseract::TessBaseAPI* load(const Setup& setup)
    {
        static std::once_flag once;
        std::call_once(once, [] {
            // Tesseract reports progress and harmless warnings ("Empty page!!") on stderr;
            // the setting that sends them elsewhere is process-wide.
            tesseract::TessBaseAPI api;
            api.SetVariable("debug_file", "/dev/null");
        });
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        if (engine->Init(setup.directory.constData(), setup.languages.constData(),
                         tesseract::OEM_LSTM_ONLY) != 0) {
            qWarning("Text recognition: cannot load \"%s\" from %s", setup.languages.constData(),
                     setup.directory.constData());
            return nullptr;
        }
        // Text is made dark on light before it gets here; reading each doubtful line once
        // more inverted only costs time.
        engine->SetVariable("tessedit_do_invert", "0");
        // An engine reads many pieces of many pages; what it learnt from one must not change
        // how it reads the next, or the same picture would not always give the same text.
        engine->SetVariable("tessedit_enable_doc_dict", "0");
        engine->SetVariable("classify_enable_learning", "0");
        registerShutDown();
        return engine.release();
    }

    // Engines live in the engine library's caches (the dictionaries are shared between
    // them), which are destroyed at exit in the reverse order of their making. Registered
    // after the first engine made those caches, this runs before they go.
    void registerShutDown()
    {
        static std::once_flag once;
        std::call_once(once, [] { std::atexit([] { instance().shutDown(); }); });
    }

    void shutDown()
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_loading == 0 && m_loadingForTakers == 0; });
        std::vector<tesseract::TessBaseAPI*> idle;
        idle.swap(m_idle);
        std::thread janitor = std::move(m_janitor);
        lock.unlock();
        if (janitor.joinable())
            janitor.join();
        for (tesseract::TessBaseAPI* engine : idle)
            delete engine;
    }

    void janitor()
    {
        std::unique_lock lock(m_mutex);
        while (!m_closed) {
            if (m_idle.empty()) {
                m_changed.wait(lock);
                continue;
            }
            const Clock::time_point deadline = m_lastUse + m_idleTime;
            if (Clock::now() < deadline) {
                m_changed.wait_until(lock, deadline);
                continue;
            }
            std::vector<tesseract::TessBaseAPI*> idle;
            idle.swap(m_idle);
            m_releasing = static_cast<int>(idle.size());
            lock.unlock();
            for (tesseract::TessBaseAPI* engine : idle)
                delete engine;
            // The dictionaries outlive the engines in the library's cache; only those no
            // engine still uses go.
            tesseract::TessBaseAPI::ClearPersistentCache();
            // The engines' memory sits in the arenas of the threads that used them; without
            // this most of it would stay with the process.
            malloc_trim(0);
            lock.lock();
            m_releasing = 0;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Setup m_setup;
    std::vector<tesseract::TessBaseAPI*> m_idle;
    int m_busy = 0;
    int m_loading = 0;          // in the background, for whoever comes
    int m_loadingForTakers = 0; // by takers, for themselves
    int m_waiting = 0;
    int m_releasing = 0; // being let go
    bool m_failed = false;
    bool m_closed = false;
    std::chrono::milliseconds m_idleTime{30'000};
    Clock::time_point m_lastUse;
    std::thread m_janitor;
};

} // namespace

Lease::Lease(tesseract::TessBaseAPI* engine, Setup setup)
    : m_engine(engine), m_setup(std::move(setup))
{
}

Lease::Lease(Lease&& other) noexcept
    : m_engine(std::exchange(other.m_engine, nullptr)), m_setup(std::move(other.m_setup))
{
}

Lease& Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        end();
        m_engine = std::exchange(other.m_engine, nullptr);
        m_setup = std::move(other.m_setup);
    }
    return *this;
}

Lease::~Lease()
{
    end();
}

void Lease::end()
{
    if (m_engine)
        Pool::instance().giveBack(std::exchange(m_engine, nullptr), m_setup);
}

int maxEngines()
{
    return std::clamp(QThread::idealThreadCount(), 1, memoryBound);
}

void warmUp(const Setup& setup, int count)
{
    Pool::instance().warmUp(setup, count);
}

Lease take(const Setup& setup)
{
    tesseract::TessBaseAPI* engine = Pool::instance().take(setup);
    return engine ? Lease(engine, setup) : Lease();
}

std::chrono::milliseconds idleTime()
{
    return Pool::instance().idleTime();
}

void setIdleTime(std::chrono::milliseconds time)
{
    Pool::instance().setIdleTime(time);
}

int loadedEngines()
{
    return Pool::instance().loaded();
}

void useOneThreadPerEngine()
{
    // The engine's threads come from OpenMP; with no nesting level allowed to be active, its
    // parallel regions run on the calling thread alone.
    omp_set_max_active_levels(0);
}

} // namespace omrel::OcrEngines
