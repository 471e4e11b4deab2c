#include "shutter_sound.hpp"

#include <canberra.h>

#include <cstdint>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace omrel::screencapture {

namespace {

// Longer than any shutter sound; a sound server that hangs does not keep the process.
constexpr int longestWaitMs = 5000;
constexpr int pollMs = 20;

[[noreturn]] void playAndExit()
{
    ca_context* context = nullptr;
    if (ca_context_create(&context) != CA_SUCCESS)
        ::_exit(0);
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Omrel", nullptr);
    constexpr std::uint32_t id = 1;
    if (ca_context_play(context, id, CA_PROP_EVENT_ID, "camera-shutter", CA_PROP_EVENT_DESCRIPTION,
                        "Screenshot taken", nullptr) == CA_SUCCESS) {
        // Leaving early would cut the sound off.
        for (int waited = 0; waited < longestWaitMs; waited += pollMs) {
            int playing = 0;
            if (ca_context_playing(context, id, &playing) != CA_SUCCESS || !playing)
                break;
            const timespec pause{0, pollMs * 1'000'000L};
            ::nanosleep(&pause, nullptr);
        }
    }
    ca_context_destroy(context);
    ::_exit(0);
}

} // namespace

void playShutterSound(int keepOut)
{
    const pid_t child = ::fork();
    if (child != 0)
        return;
    // Whoever waits for our output must not wait for this process as well.
    if (keepOut >= 0)
        ::close(keepOut);
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
    }
    playAndExit();
}

} // namespace omrel::screencapture
