#include "platform/instance_hand_over.hpp"

#include "core/base/files.hpp"
#include "platform/descriptor.hpp"
#include "platform/instance_message.hpp"
#include "platform/temp_folder.hpp"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace omrel::instance_place {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds retryPause{50};
constexpr char socketName[] = "omrel.socket";
constexpr char lockName[] = "omrel.lock";

// What one connection to the running copy came to.
enum class Attempt {
    done,
    // Refused, gone, or closed without an answer: the running copy has just ended, is ending,
    // or a new one is about to listen. The files were not taken.
    retry,
};

std::chrono::milliseconds timeLeft(Clock::time_point deadline)
{
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
}

// Whether the connection has something to say (data, an error, its end) before the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, int(timeLeft(deadline).count()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Whether the open folder holds nothing but what a copy puts there: a lock file and a socket of
// this user's.
bool holdsOnlyThePlace(int folder)
{
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0)
            ::close(copy);
        return false;
    }
    bool only = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        only = ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               info.st_uid == ::geteuid() &&
               ((name == lockName && S_ISREG(info.st_mode) && info.st_nlink == 1) ||
                (name == socketName && S_ISSOCK(info.st_mode)));
        if (!only)
            break;
    }
    ::closedir(listing);
    return only;
}

// A folder of ours that others may enter but not change (0755, 0711 …) can only hold what our
// copies put there: when it holds nothing else it is made private again, rather than refused
// for ever. Anything else is left for the checks that refuse it.
void makePrivateAgain(const QString& path)
{
    const Descriptor folder(::open(QFile::encodeName(path).constData(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    const mode_t mode = info.st_mode & 07777;
    if (mode == 0700 || (mode & 07022) != 0 || !holdsOnlyThePlace(folder.get()))
        return;
    ::fchmod(folder.get(), 0700);
}

std::expected<QByteArray, QString> currentFolder()
{
    QByteArray path(256, Qt::Uninitialized);
    while (::getcwd(path.data(), std::size_t(path.size())) == nullptr) {
        if (errno != ERANGE)
            return std::unexpected(fileFailure(QStringLiteral("."), errno));
        path.resize(path.size() * 2);
    }
    path.truncate(qsizetype(std::strlen(path.constData())));
    return path;
}

std::expected<QByteArrayList, QString> absolutePaths(const QByteArrayList& files)
{
    QByteArrayList absolute;
    absolute.reserve(files.size());
    for (const QByteArray& file : files) {
        if (file.startsWith('/')) {
            absolute << file;
            continue;
        }
        // The current folder's own bytes: QDir would make text of them.
        const auto current = currentFolder();
        if (!current)
            return std::unexpected(current.error());
        absolute << *current + '/' + file;
    }
    return absolute;
}

// The running copy takes the files exactly when its answer reaches this end of the connection.
// Once this end can read no more, the system refuses every later answer (its writer gets EPIPE
// and drops the files), so what is here by then is all there will ever be: the answer is
// either whole among it, and the running copy has the files, or it never comes.
bool answeredBeforeGivingUp(int fd, char* answer, qsizetype& received)
{
    constexpr auto expected = instance_message::acknowledgement;
    ::shutdown(fd, SHUT_RD);
    while (received < expected.size()) {
        const ssize_t read =
            ::recv(fd, answer + received, std::size_t(expected.size() - received), MSG_DONTWAIT);
        if (read > 0)
            received += read;
        else if (read < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

std::expected<Attempt, QString> send(const QString& path, const QByteArray& message,
                                     Clock::time_point deadline)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(native.size()) >= sizeof address.sun_path)
        return std::unexpected(fileFailure(path, QStringLiteral("The path is too long")));
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()) + 1);

    // Never blocks in connect(): with the running copy's queue full it is tried again later.
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return std::unexpected(fileFailure(path, errno));
    const int fd = socket.get();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Attempt::retry;
    if (!peerIsThisUser(fd))
        return std::unexpected(
            fileFailure(path, QStringLiteral("Another user's program answers there")));

    // Sending them again could open them twice; the user can simply try again.
    const auto late = [&path] {
        return std::unexpected(fileFailure(
            path, QStringLiteral("The running copy did not confirm that it has the files")));
    };
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t written = ::send(fd, message.constData() + sent,
                                       std::size_t(message.size() - sent), MSG_NOSIGNAL);
        if (written >= 0)
            sent += written;
        else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd, POLLOUT, deadline))
                return late();
        } else if (errno != EINTR)
            return Attempt::retry;
    }
    constexpr auto expected = instance_message::acknowledgement;
    char answer[expected.size()];
    for (qsizetype received = 0; received < expected.size();) {
        const ssize_t read =
            ::recv(fd, answer + received, std::size_t(expected.size() - received), 0);
        if (read > 0)
            received += read;
        else if (read == 0)
            return Attempt::retry;
        else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd, POLLIN, deadline)) {
                if (!answeredBeforeGivingUp(fd, answer, received))
                    return late();
                break;
            }
        } else if (errno != EINTR)
            return Attempt::retry;
    }
    if (QByteArrayView(answer, expected.size()) != expected)
        return std::unexpected(
            fileFailure(path, QStringLiteral("The running copy answered in an unknown way")));
    return Attempt::done;
}

} // namespace

std::optional<QString> defaultFolder(const QProcessEnvironment& environment, uid_t uid)
{
    const auto usable = [](const QString& around) -> std::optional<QString> {
        const QString folder = around + QStringLiteral("/Omrel-instance");
        if (QFile::encodeName(socketPath(folder)).size() >=
            qsizetype(sizeof(sockaddr_un::sun_path)))
            return std::nullopt;
        return folder;
    };
    if (const auto runtime = ownRuntimeFolder(environment, uid))
        if (auto folder = usable(*runtime))
            return folder;
    if (const auto cache = ownCacheFolder(environment, uid))
        return usable(*cache);
    return std::nullopt;
}

std::optional<QString> folderForThisUser()
{
    return defaultFolder(QProcessEnvironment::systemEnvironment(), ::geteuid());
}

QString socketPath(const QString& folder)
{
    return folder + u'/' + QLatin1StringView(socketName);
}

QString lockPath(const QString& folder)
{
    return folder + u'/' + QLatin1StringView(lockName);
}

std::expected<Outcome, QString> handOverToRunningCopy(const QString& folder,
                                                      const QByteArrayList& files,
                                                      std::chrono::milliseconds timeout)
{
    makePrivateAgain(folder);
    // Makes the folder, and checks it: ours, not a link, no one else inside.
    if (const auto made = PrivateTemporaryFolder(folder).ensure(); !made)
        return std::unexpected(made.error());

    const QString socket = socketPath(folder);
    const auto deadline = Clock::now() + timeout;
    // Made once a copy is found to run: a copy that becomes the running one has no use for it,
    // whatever the number of its files.
    std::optional<QByteArray> message;
    for (;;) {
        auto lock = FileLock::tryAcquire(lockPath(folder));
        if (!lock)
            return std::unexpected(lock.error());
        // Whether a copy listens there or one that ended left it, only a socket of ours may
        // stand there: the one who takes the place would have to remove anything else.
        const auto listening = ownSocketMode(socket);
        if (!listening)
            return std::unexpected(listening.error());
        if (*lock)
            return Outcome(std::move(**lock));
        // Another copy holds the place. Until its socket is there it is still starting.
        if (*listening) {
            if (!message) {
                const auto absolute = absolutePaths(files);
                if (!absolute)
                    return std::unexpected(absolute.error());
                auto encoded = instance_message::encode(*absolute);
                if (!encoded)
                    return std::unexpected(encoded.error());
                message = std::move(*encoded);
            }
            const auto attempt = send(socket, *message, deadline);
            if (!attempt)
                return std::unexpected(attempt.error());
            if (*attempt == Attempt::done)
                return HandedOver{};
        }
        const auto left = timeLeft(deadline);
        if (left.count() == 0)
            return std::unexpected(
                fileFailure(socket, QStringLiteral("The running copy did not answer")));
        std::this_thread::sleep_for(std::min(retryPause, left));
    }
}

} // namespace omrel::instance_place
