// The engines' neural recogniser runs the four gates of each of its LSTM layers as the sections
// of an OpenMP parallel region, a new region at every step along the line: some 100,000 of them
// for a full screenshot. The engines here run on one thread each, and for a region of one
// thread the OpenMP runtime still sets up a team and, as the region ends, wakes that team's
// barrier with a system call: about a tenth of the time a page takes. Regions that would get
// one thread anyway run here on the calling thread, with their sections in order; every other
// region goes to the runtime as before.
//
// The engine library calls these through its dynamic symbol table, and the runtime is already
// loaded by the time the engines are (Qt links it), so these definitions must be in the
// program itself and in its dynamic symbol table to come first; the build puts them there.
// The regions run here are counted, so that a test can tell that this takes effect.

#include "core/text/engine/openmp_regions.hpp"

#include <omp.h>

#include <dlfcn.h>

#include <atomic>
#include <utility>

namespace {

// The sections of a region run on this thread: the next to run, counted from 1, and how many.
struct Sections {
    unsigned next;
    unsigned count;
};

thread_local Sections* current = nullptr;

std::atomic<unsigned long long> regionsHere{0};

// The sections of the region run here, unless a region of the runtime's own was started inside
// it: its sections are the runtime's.
Sections* ours()
{
    return current && omp_get_level() == 0 ? current : nullptr;
}

// Whether the runtime would give a region started here a team of one thread: outside every
// region, with no level of nesting allowed to be active.
bool oneThread()
{
    return omp_get_level() == 0 && omp_get_max_active_levels() == 0;
}

// The runtime's own function, null when there is none to be found.
template <class Function> Function runtime(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void runHere(void (*body)(void*), void* data, unsigned count)
{
    Sections sections{1, count};
    Sections* const outer = std::exchange(current, &sections);
    body(data);
    current = outer;
    ++regionsHere;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void GOMP_parallel_sections(void (*body)(void*), void* data,
                                                                   unsigned threads, unsigned count,
                                                                   unsigned flags)
{
    static const auto start =
        runtime<void (*)(void (*)(void*), void*, unsigned, unsigned, unsigned)>(
            "GOMP_parallel_sections");
    // Without the runtime's own, a team of one is all there can be.
    if (oneThread() || !start) {
        runHere(body, data, count);
        return;
    }
    start(body, data, threads, count, flags);
}

// The next section for this thread to run, 0 once there are none.
__attribute__((visibility("default"))) unsigned GOMP_sections_next()
{
    if (Sections* const sections = ours())
        return sections->next <= sections->count ? sections->next++ : 0;
    static const auto next = runtime<unsigned (*)()>("GOMP_sections_next");
    return next ? next() : 0;
}

// The end of the sections, with the team waiting there for all of it or not: a thread alone
// waits for no one.
__attribute__((visibility("default"))) void GOMP_sections_end()
{
    if (ours())
        return;
    static const auto end = runtime<void (*)()>("GOMP_sections_end");
    if (end)
        end();
}

__attribute__((visibility("default"))) void GOMP_sections_end_nowait()
{
    if (ours())
        return;
    static const auto end = runtime<void (*)()>("GOMP_sections_end_nowait");
    if (end)
        end();
}

__attribute__((visibility("default"))) unsigned long long omrel_openmp_regions_run_here()
{
    return regionsHere.load();
}

} // extern "C"
