#pragma once

// Files that are not what a reader or a writer expects: FIFOs that block whoever opens them,
// sockets, devices and folders where a file should be, and a stand-in for the system's write
// that runs out of room.

#include "core/base/files.hpp"

#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace omrel::test {

// A FIFO at the path. A reader that opens it and blocks is let go after two seconds by a writer
// that opens and closes it, so that a fault shows up as a failed expectation, not a hung test;
// sprung() tells whether that happened.
class FifoTrap {
public:
    explicit FifoTrap(const QString& path) : path_(QFile::encodeName(path))
    {
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        watcher_ = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            while (!stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
                    continue;
                // Succeeds only while someone has the FIFO open for reading.
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    sprung_ = true;
                    ::close(fd);
                }
            }
        });
    }
    ~FifoTrap()
    {
        stop_ = true;
        watcher_.join();
    }
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;

    bool made() const { return made_; }
    bool sprung() const { return sprung_; }

private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> sprung_{false};
    std::thread watcher_;
};

// Something that is no regular file at the path: false where the system does not allow it
// (a device node needs root).
inline bool makeSpecialFile(const QString& path, mode_t type)
{
    const QByteArray native = QFile::encodeName(path);
    switch (type) {
    case S_IFIFO: return ::mkfifo(native.constData(), 0600) == 0;
    case S_IFDIR: return ::mkdir(native.constData(), 0700) == 0;
    case S_IFCHR: return ::mknod(native.constData(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    case S_IFSOCK: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (std::size_t(native.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool bound =
            fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    }
    default: return false;
    }
}

// What stands at the path itself, a link not followed; all zero when nothing does.
inline struct stat lstatOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// While it lives, atomic writes go through `call` instead of the system's write.
class FakeWrites {
public:
    explicit FakeWrites(WriteCall call) : previous_(replaceWriteCallForTesting(call)) {}
    ~FakeWrites() { replaceWriteCallForTesting(previous_); }
    FakeWrites(const FakeWrites&) = delete;
    FakeWrites& operator=(const FakeWrites&) = delete;

private:
    WriteCall previous_;
};

// A disk that is full once the file holds 64 bytes: writes are cut short there, then fail.
inline ssize_t fullAfter64Bytes(int fd, const void* data, std::size_t size)
{
    constexpr off_t room = 64;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= room) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, std::min<std::size_t>(size, static_cast<std::size_t>(room - at)));
}

} // namespace omrel::test
