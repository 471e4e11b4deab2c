#include "core/text/engine/ocr_engines.hpp"

#include <QFile>
#include <QThread>

#include <tesseract/baseapi.h>

#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace omrel::OcrEngines {

namespace {

using Clock = std::chrono::steady_clock;

// Each engine holds 10 to 15 MB for its language; this many take every core of most machines
// and keep a recognition within its memory budget.
constexpr int memoryBound = 8;

// A language's data file, read once for the engines being loaded for it at the same time. Each
// engine copies what it needs out of it; reading the file itself, every engine would hold a
// copy of its own of the whole file while it loads, several megabytes each.
class TrainedData {
public:
    explicit TrainedData(const Setup& setup)
        : m_path(QFile::decodeName(setup.directory + '/' + setup.languages + ".traineddata"))
    {
    }

    // The file's bytes, read by the first engine that asks; empty when it cannot be read.
    const QByteArray& bytes() const
    {
        std::call_once(m_read, [this] {
            QFile file(m_path);
            if (file.open(QIODevice::ReadOnly) && file.size() <= std::numeric_limits<int>::max())
                m_bytes = file.readAll();
        });
        return m_bytes;
    }

private:
    const QString m_path;
    mutable std::once_flag m_read;
    mutable QByteArray m_bytes;
};

// The engines of the process, by setup: the program reads with one engine per language, so a
// few setups are in use side by side. Engines of another data folder are let go as soon as
// they are idle.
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
        Slot& slot = slotFor(setup, lock);
        count = std::min(count, maxEngines());
        for (int i = slot.present(); i < count; ++i) {
            ++slot.loading;
            std::thread([this, &slot] {
                useOneThreadPerEngine();
                tesseract::TessBaseAPI* engine = load(slot);
                const std::lock_guard guard(m_mutex);
                --slot.loading;
                if (engine && (m_closed || !(slot.setup.directory == m_directory)))
                    delete engine;
                else if (engine)
                    park(slot, engine);
                else
                    slot.failed = true;
                m_changed.notify_all();
            }).detach();
        }
    }

    tesseract::TessBaseAPI* take(const Setup& setup)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = slotFor(setup, lock);
        slot.failed = false;
        for (;;) {
            if (!slot.idle.empty()) {
                tesseract::TessBaseAPI* engine = slot.idle.back();
                slot.idle.pop_back();
                ++slot.busy;
                return engine;
            }
            // Wait for an engine that is being loaded rather than load one more, unless
            // loading has just failed: then this thread tries for itself and reports.
            if (slot.loading > slot.waiting && !slot.failed) {
                ++slot.waiting;
                m_changed.wait(lock);
                --slot.waiting;
                continue;
            }
            if (slot.present() < maxEngines() || slot.failed) {
                ++slot.loadingForTakers;
                lock.unlock();
                tesseract::TessBaseAPI* engine = load(slot);
                lock.lock();
                --slot.loadingForTakers;
                m_changed.notify_all();
                if (!engine) {
                    slot.failed = true;
                    return nullptr;
                }
                ++slot.busy;
                return engine;
            }
            m_changed.wait(lock);
        }
    }

    void giveBack(tesseract::TessBaseAPI* engine, const Setup& setup)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = existing(setup);
        --slot.busy;
        if (m_closed || !(setup.directory == m_directory)) {
            lock.unlock();
            delete engine;
            return;
        }
        park(slot, engine);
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
        int count = m_releasing;
        for (const Slot& slot : m_slots)
            count += static_cast<int>(slot.idle.size()) + slot.busy;
        return count;
    }

private:
    // The engines of one setup and their state.
    struct Slot {
        Setup setup;
        std::vector<tesseract::TessBaseAPI*> idle;
        int busy = 0;
        int loading = 0;          // in the background, for whoever comes
        int loadingForTakers = 0; // by takers, for themselves
        int waiting = 0;
        bool failed = false;
        std::weak_ptr<const TrainedData> data; // while engines are being loaded from it

        // The engines present or on their way.
        int present() const
        {
            return static_cast<int>(idle.size()) + busy + loading + loadingForTakers;
        }
    };

    Pool() = default;

    // The slot of `setup`, made when it is new; a setup of another data folder than the last
    // one lets go of the idle engines of all others. Slots stay for the rest of the process
    // (there are as many as setups asked for, a handful), so references to them stay valid.
    Slot& slotFor(const Setup& setup, std::unique_lock<std::mutex>& lock)
    {
        if (!(setup.directory == m_directory)) {
            m_directory = setup.directory;
            const std::vector<tesseract::TessBaseAPI*> old = takeIdle();
            lock.unlock();
            for (tesseract::TessBaseAPI* engine : old)
                delete engine;
            lock.lock();
        }
        for (Slot& slot : m_slots)
            if (slot.setup == setup)
                return slot;
        Slot& slot = m_slots.emplace_back();
        slot.setup = setup;
        return slot;
    }

    // The slot of a setup an engine was taken for.
    Slot& existing(const Setup& setup)
    {
        return *std::find_if(m_slots.begin(), m_slots.end(),
                             [&setup](const Slot& slot) { return slot.setup == setup; });
    }

    // Under the lock: an engine ready for the next taker, and the clock for letting it go.
    void park(Slot& slot, tesseract::TessBaseAPI* engine)
    {
        slot.idle.push_back(engine);
        m_lastUse = Clock::now();
        if (!m_janitor.joinable())
            m_janitor = std::thread([this] { janitor(); });
    }

    bool anyIdle() const
    {
        return std::any_of(m_slots.begin(), m_slots.end(),
                           [](const Slot& slot) { return !slot.idle.empty(); });
    }

    // Under the lock: every idle engine, taken out of the slots.
    std::vector<tesseract::TessBaseAPI*> takeIdle()
    {
        std::vector<tesseract::TessBaseAPI*> idle;
        for (Slot& slot : m_slots) {
            std::move(slot.idle.begin(), slot.idle.end(), std::back_inserter(idle));
            slot.idle.clear();
        }
        return idle;
    }

    // The data file of `slot`'s language, kept while engines are being loaded from it. Null for
    // several languages in one engine, which the engine loads from their files itself.
    std::shared_ptr<const TrainedData> trainedData(Slot& slot)
    {
        if (slot.setup.languages.contains('+'))
            return nullptr;
        const std::lock_guard lock(m_mutex);
        std::shared_ptr<const TrainedData> data = slot.data.lock();
        if (!data) {
            data = std::make_shared<const TrainedData>(slot.setup);
            slot.data = data;
        }
        return data;
    }

    // Outside the lock: a new engine for the setup of `slot`, null when it cannot be loaded.
    tesseract::TessBaseAPI* load(Slot& slot)
    {
        const Setup& setup = slot.setup;
        static std::once_flag once;
        std::call_once(once, [] {
            // Tesseract reports progress and harmless warnings ("Empty page!!") on stderr;
            // the setting that sends them elsewhere is process-wide.
            tesseract::TessBaseAPI api;
            api.SetVariable("debug_file", "/dev/null");
        });
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        const std::shared_ptr<const TrainedData> data = trainedData(slot);
        const QByteArray bytes = data ? data->bytes() : QByteArray();
        const int loaded =
            !bytes.isEmpty() ? engine->Init(bytes.constData(), static_cast<int>(bytes.size()),
                                            setup.languages.constData(), tesseract::OEM_LSTM_ONLY,
                                            nullptr, 0, nullptr, nullptr, false, nullptr)
                             : engine->Init(setup.directory.constData(),
                                            setup.languages.constData(), tesseract::OEM_LSTM_ONLY);
        if (loaded != 0) {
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
        m_changed.wait(lock, [this] {
            return std::all_of(m_slots.begin(), m_slots.end(), [](const Slot& slot) {
                return slot.loading == 0 && slot.loadingForTakers == 0;
            });
        });
        std::vector<tesseract::TessBaseAPI*> idle = takeIdle();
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
            if (!anyIdle()) {
                m_changed.wait(lock);
                continue;
            }
            const Clock::time_point deadline = m_lastUse + m_idleTime;
            if (Clock::now() < deadline) {
                m_changed.wait_until(lock, deadline);
                continue;
            }
            std::vector<tesseract::TessBaseAPI*> idle = takeIdle();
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
    std::list<Slot> m_slots;
    QByteArray m_directory; // of the setup asked for last
    int m_releasing = 0;    // engines being let go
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
