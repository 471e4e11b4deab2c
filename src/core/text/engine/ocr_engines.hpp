#pragma once

#include <QByteArray>

#include <chrono>
#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace omrel::OcrEngines {

// The recognition engines of the process. Loading one takes a good part of a recognition's
// time and holds tens of megabytes, so loaded engines are kept for the next recognition and
// let go once none has been used for a while. Each engine serves one thread at a time.

// What an engine is loaded with.
struct Setup {
    QByteArray directory; // the engine's data folder
    QByteArray languages; // its language string: "eng", or several as "eng+nld"
    bool operator==(const Setup&) const = default;
};

// A borrowed engine, handed back when the lease ends. Empty when no engine could be loaded.
class Lease {
public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();

    explicit operator bool() const { return m_engine != nullptr; }
    tesseract::TessBaseAPI& operator*() const { return *m_engine; }
    tesseract::TessBaseAPI* operator->() const { return m_engine; }

private:
    friend Lease take(const Setup& setup);
    Lease(tesseract::TessBaseAPI* engine, Setup setup);
    void end();

    tesseract::TessBaseAPI* m_engine = nullptr;
    Setup m_setup;
};

// How many engines are loaded at most for one setup, and how many one recognition uses at
// most in all: one per core, within a bound on the memory they take.
int maxEngines();

// Starts loading engines on background threads until `count` (at most `maxEngines()`) are
// loaded or loading for `setup`, so that a recognition that follows finds them ready.
void warmUp(const Setup& setup, int count);

// An engine for `setup`: an idle loaded one, else one that is being loaded, else one loaded on
// the calling thread. Waits while `maxEngines()` are busy.
Lease take(const Setup& setup);

// How long loaded engines are kept once the last one was handed back or finished loading.
std::chrono::milliseconds idleTime();
void setIdleTime(std::chrono::milliseconds time);

// Engines loaded now, busy or idle.
int loadedEngines();

// Keeps the engine from starting threads of its own on the calling thread: recognitions run
// several engines side by side, one per thread, and engine threads on top of those would
// only compete for the same cores.
void useOneThreadPerEngine();

} // namespace omrel::OcrEngines
