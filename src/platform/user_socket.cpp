/*
 * Implements the lock and the checks behind one user's meeting point. FileLock owns a descriptor,
 * and tryAcquire hands one out only once the file is verified and locked; isAt can later tell
 * whether the path still leads to it. Failures travel as text in std::expected, while an empty
 * optional is an ordinary answer: lock taken, or nothing at the path.
 */
#include "platform/user_socket.hpp"

#include "core/base/files.hpp"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace omrel {

std::expected<std::optional<FileLock>, QString> FileLock::tryAcquire(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(fileFailure(path, errno));
    // Takes ownership of fd at once, so every return below closes it, the busy case included.
    FileLock lock(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::unexpected(fileFailure(path, errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return std::unexpected(fileFailure(path, QStringLiteral("Not a lock file of this user")));
    // flock, not fcntl: its lock belongs to this open file, so two openers in one process
    // exclude each other as two processes do.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another open file holds the lock, which is no error; EINTR just tries
        // again.
        if (errno == EWOULDBLOCK)
            return std::optional<FileLock>();
        if (errno != EINTR)
            return std::unexpected(fileFailure(path, errno));
    }
    return std::optional<FileLock>(std::move(lock));
}

bool FileLock::isAt(const QString& path) const
{
    struct stat held {};
    struct stat there {};
    // Device and inode together identify a file. lstat makes a link at the path count as a
    // different file, even one that leads to the locked file.
    return ::fstat(fd_, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1))
{
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::expected<std::optional<mode_t>, QString> ownSocketMode(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return std::optional<mode_t>();
        return std::unexpected(fileFailure(path, errno));
    }
    if (!S_ISSOCK(info.st_mode))
        return std::unexpected(fileFailure(path, QStringLiteral("Not a socket")));
    if (info.st_uid != ::geteuid())
        return std::unexpected(
            fileFailure(path, QStringLiteral("The socket belongs to another user")));
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    return std::optional<mode_t>(info.st_mode & 07777);
}

bool peerIsThisUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0 ||
        length != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

} // namespace omrel
