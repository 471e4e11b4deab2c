#include "platform/termination_signals.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace omrel {

namespace {

constexpr int terminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

int writeEnd = -1;
volatile sig_atomic_t requested = 0;

// Only async-signal-safe calls here: the event loop learns of the signal through the pipe.
void notify(int)
{
    requested = 1;
    const int error = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    errno = error;
}

// The folder a command-line run removes on a termination signal, and the thread that writes
// into it. Set before the handler is installed.
char removedFolder[PATH_MAX];
pid_t folderWriter = 0;

// Everything inside the open folder, with calls that are safe in a signal handler (no memory
// is taken). Deleting entries while reading them may skip some, so it reads again until a
// pass deletes nothing.
void removeContents(int folder, int depth)
{
    // Deeper than any folder of ours goes; the limit keeps the stack bounded.
    if (depth > 32)
        return;
    alignas(dirent64) char buffer[4096];
    for (bool removed = true; removed;) {
        removed = false;
        if (::lseek(folder, 0, SEEK_SET) != 0)
            return;
        for (;;) {
            const ssize_t size = ::getdents64(folder, buffer, sizeof buffer);
            if (size <= 0)
                break;
            for (ssize_t at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (::unlinkat(folder, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (errno != EISDIR)
                    continue;
                const int inner =
                    ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner < 0)
                    continue;
                removeContents(inner, depth + 1);
                ::close(inner);
                if (::unlinkat(folder, name, AT_REMOVEDIR) == 0)
                    removed = true;
            }
        }
    }
}

void removeFolderAndEnd(int signal)
{
    // Done on the thread that writes into the folder, which then makes nothing more in it.
    if (::gettid() != folderWriter) {
        ::tgkill(::getpid(), folderWriter, signal);
        return;
    }
    const int folder = ::open(removedFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        removeContents(folder, 0);
        ::close(folder);
        ::rmdir(removedFolder);
    }
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

} // namespace

void quitOnTerminationSignals()
{
    if (writeEnd >= 0)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("omrel: no pipe for termination signals");
        return;
    }
    writeEnd = ends[1];
    auto* notifier =
        new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = ends[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        // quit() would ask every window first, and a window that only hides refuses. This ends
        // a nested loop too, and every one started after it until the main one.
        QCoreApplication::exit(0);
    });

    struct sigaction action = {};
    action.sa_handler = notify;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : terminationSignals)
        ::sigaction(signal, &action, nullptr);
}

bool terminationRequested()
{
    return requested != 0;
}

FolderRemovedOnTermination::FolderRemovedOnTermination(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    if (native.isEmpty() || native.size() >= qsizetype(sizeof removedFolder))
        return;
    std::memcpy(removedFolder, native.constData(), std::size_t(native.size()) + 1);
    folderWriter = ::gettid();

    struct sigaction action = {};
    action.sa_handler = removeFolderAndEnd;
    // One signal at a time: a second one waits until the first has ended the process.
    sigemptyset(&action.sa_mask);
    for (const int signal : terminationSignals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < std::size(terminationSignals); ++i)
        ::sigaction(terminationSignals[i], &action, &previous_[i]);
    installed_ = true;
}

FolderRemovedOnTermination::~FolderRemovedOnTermination()
{
    if (!installed_)
        return;
    for (std::size_t i = 0; i < std::size(terminationSignals); ++i)
        ::sigaction(terminationSignals[i], &previous_[i], nullptr);
}

} // namespace omrel
