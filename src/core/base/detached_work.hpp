#pragma once

#include <chrono>
#include <functional>

namespace omrel::DetachedWork {

// Runs `job` on a thread of its own that nothing waits for: not a later job, and not the end of
// the program, which may come while the job still waits on another program or decodes a large
// picture. The job may capture only what it owns, and what it captures is let go on its thread
// before the job counts as ended. False when no thread could be made: the job is then dropped
// without running.
bool start(std::function<void()> job);

// Whether every job started has ended, waiting up to `limit` for those still running. A process
// must not run its static destructors under a job that still runs: it ends with _exit instead.
bool waitForAll(std::chrono::milliseconds limit);

} // namespace omrel::DetachedWork
