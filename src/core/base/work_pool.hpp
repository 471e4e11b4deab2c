#pragma once

#include <functional>

namespace omrel::WorkPool {

// Runs task(0) … task(count − 1), spread over the calling thread and a few threads kept for
// the life of the program, and returns when every one has finished. The tasks must be
// independent of each other and of their order. An exception a task throws is passed on to
// the caller once the others have finished.
//
// One thread for each core the program may run on (the caller being one of them), at most
// maxThreads; they are started on first use. Several callers may share them at once: each
// caller always works on its own tasks too, so none waits for another's.
void forEach(int count, const std::function<void(int)>& task);

// Runs task(first, end) over the items [first, end) of bands that together cover [0, count),
// a few bands for each thread, each at least `least` items long (all of them in one band when
// `count` is no more than that). Same terms as forEach.
void forEachBand(int count, int least, const std::function<void(int first, int end)>& task);

inline constexpr int maxThreads = 16;

// How many threads, the caller included, a forEach may use: the cores this process may run on
// when it first asked, at most maxThreads, and never more than setThreadLimit allows.
int threadCount();

// Lowers (or, with 0, lifts) the number of threads a forEach may use, for measuring how the
// work scales; nothing else needs it.
void setThreadLimit(int threads);

} // namespace omrel::WorkPool
