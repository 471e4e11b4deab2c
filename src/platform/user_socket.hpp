#pragma once

#include <QString>

#include <expected>
#include <optional>

#include <sys/types.h>

namespace omrel {

// The pieces of a meeting point for one user's processes: a lock that says who is first and a
// local socket through which the others reach it. Both live in a folder only this user may
// enter; each piece is checked again here, since a name that someone else controls would hand
// our messages, or our deletions, to them.

// An exclusive lock on a file, held until the object is destroyed. The system drops it with the
// process, so a copy that crashed leaves no lock behind.
class FileLock {
public:
    // The lock when it was free; none when another holder has it. Fails when the file cannot be
    // opened, or is not a regular file of this user.
    static std::expected<std::optional<FileLock>, QString> tryAcquire(const QString& path);

    // Whether the file at `path` is still the one this lock holds: not removed, nor replaced.
    bool isAt(const QString& path) const;

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// What stands at a socket path, looked at without following a link: none when nothing does,
// else the permission bits of a socket this user owns. Anything else there (another user's
// socket, a link, a plain file) is an error and must be left alone.
std::expected<std::optional<mode_t>, QString> ownSocketMode(const QString& path);

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor);

} // namespace omrel
