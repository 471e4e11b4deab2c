#include "platform/process_leash.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace omrel {

std::function<void()> endWithThisProcess()
{
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec.
    return [parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // We may have ended before the line above took effect.
        if (::getppid() != parent)
            ::_exit(127);
    };
}

} // namespace omrel
