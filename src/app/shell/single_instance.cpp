#include "app/shell/single_instance.hpp"

#include "core/base/files.hpp"
#include "platform/temp_folder.hpp"
#include "platform/termination_signals.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <variant>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace omrel {

namespace {

using instance_message::lengthBytes;

// Ends a connection without an answer; the later copy at the other end tries again.
void drop(QLocalSocket* socket)
{
    socket->abort();
    socket->deleteLater();
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(QDir::cleanPath(folder))
{
}

// What a connection has brought so far of a list that comes in several messages.
struct SingleInstance::Received {
    QByteArrayList files;
    qsizetype bytes = 0;
};

SingleInstance::~SingleInstance()
{
    // Explicitly here: members go before the children, and the lock must outlive the socket.
    closeServer();
}

std::optional<QString> SingleInstance::defaultFolder(const QProcessEnvironment& environment,
                                                     uid_t uid)
{
    return instance_place::defaultFolder(environment, uid);
}

std::optional<QString> SingleInstance::folderForThisUser()
{
    return instance_place::folderForThisUser();
}

QString SingleInstance::socketPath() const
{
    return instance_place::socketPath(folder_);
}

QString SingleInstance::lockPath() const
{
    return instance_place::lockPath(folder_);
}

std::expected<SingleInstance::Claim, QString> SingleInstance::claim(const QByteArrayList& files)
{
    if (lock_)
        return Claim::primary;
    if (folder_.isEmpty()) {
        qWarning("omrel: no folder of this user's own to meet later copies in (no usable "
                 "XDG_RUNTIME_DIR, nor cache folder): this copy runs alone, and copies started "
                 "later run beside it");
        return Claim::primary;
    }
    auto found = instance_place::handOverToRunningCopy(folder_, files, timeout_);
    if (!found)
        return std::unexpected(found.error());
    if (auto* lock = std::get_if<FileLock>(&*found))
        return becomePrimary(std::move(*lock));
    return Claim::handedOver;
}

std::expected<SingleInstance::Claim, QString> SingleInstance::becomePrimary(FileLock lock)
{
    const QString path = socketPath();
    const auto existing = ownSocketMode(path);
    if (!existing)
        return std::unexpected(existing.error());
    // Whoever made it gave up the lock, so no one listens there any more.
    if (*existing && ::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return std::unexpected(fileFailure(path, errno));

    server_ = new QLocalServer(this);
    if (const auto listening = listen(); !listening) {
        delete std::exchange(server_, nullptr);
        return std::unexpected(listening.error());
    }
    lock_ = std::move(lock);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    watcher_ = new QFileSystemWatcher({folder_}, this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &SingleInstance::keepPlace);
    return Claim::primary;
}

std::expected<void, QString> SingleInstance::listen()
{
    const QString path = socketPath();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path))
        return std::unexpected(fileFailure(path, server_->errorString()));
    const auto made = ownSocketMode(path);
    if (!made || !*made || (**made & 077) != 0) {
        server_->close();
        return std::unexpected(
            made ? fileFailure(path, QStringLiteral("Other users may use the socket"))
                 : made.error());
    }
    return {};
}

void SingleInstance::keepPlace()
{
    if (!server_)
        return;
    // Taken away while this copy runs (a clean-up, a user), the socket leaves later copies no
    // one to hand over to, and the lock lets them take the place beside this copy. What was
    // removed is made again, unless another copy has taken the place meanwhile.
    if (!lock_->isAt(lockPath())) {
        std::expected<std::optional<FileLock>, QString> lock = std::optional<FileLock>();
        if (const auto made = PrivateTemporaryFolder(folder_).ensure(); made)
            lock = FileLock::tryAcquire(lockPath());
        else
            lock = std::unexpected(made.error());
        if (!lock || !*lock) {
            qWarning("omrel: the running copy's place was removed, and %s",
                     lock ? "another copy has taken it" : qPrintable(lock.error()));
            closeServer();
            return;
        }
        lock_ = std::move(**lock);
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(socketPath()).constData(), &info) != 0) {
        server_->close();
        if (const auto listening = listen(); !listening)
            qWarning("omrel: %s", qPrintable(listening.error()));
    }
    if (!watcher_->directories().contains(folder_))
        watcher_->addPath(folder_);
}

void SingleInstance::acceptConnections()
{
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!peerIsThisUser(socket->socketDescriptor())) {
            qWarning("Refused a connection from another user's program");
            drop(socket);
        } else if (served_ >= maxConnections) {
            drop(socket);
        } else {
            serve(socket);
        }
    }
}

void SingleInstance::serve(QLocalSocket* socket)
{
    ++served_;
    connect(socket, &QObject::destroyed, this, [this] { --served_; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A copy that goes quiet, or trickles its message, is not waited for: it would hold one of
    // the few places.
    auto* patience = new QTimer(socket);
    patience->setSingleShot(true);
    connect(patience, &QTimer::timeout, socket, [socket] { drop(socket); });
    const QDeadlineTimer whole(timeout_);
    const auto quiet = std::min(timeout_, idleLimit);
    const auto waitForMore = [patience, whole, quiet] {
        patience->start(int(std::min<qint64>(quiet.count(), whole.remainingTime())));
    };
    // The read buffer is left unbounded, so it grows only with what arrives; readFrom() takes
    // each message as it is whole, and refuses a connection as soon as more than one list, or a
    // list longer than any, is there.
    auto received = std::make_shared<Received>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, waitForMore, received] {
        waitForMore();
        readFrom(socket, *received);
    });
    waitForMore();
    readFrom(socket, *received);
}

void SingleInstance::readFrom(QLocalSocket* socket, Received& received)
{
    const auto refuse = [socket](const QString& reason) {
        qWarning("Ignored a request from another copy: %s", qPrintable(reason));
        drop(socket);
    };
    while (socket->state() == QLocalSocket::ConnectedState) {
        const qint64 available = socket->bytesAvailable();
        if (available < lengthBytes)
            return;
        const quint32 length = qFromBigEndian<quint32>(socket->peek(lengthBytes).constData());
        if (length == 0 || length > quint32(instance_message::maxBytes))
            return refuse(QStringLiteral("its length is out of range"));
        if (available < lengthBytes + qint64(length))
            return;
        socket->skip(lengthBytes);
        auto part = instance_message::decode(socket->read(length));
        if (!part)
            return refuse(part.error());
        received.bytes += qsizetype(length);
        if (received.bytes > instance_message::maxListBytes)
            return refuse(QStringLiteral("its list is too long"));
        received.files.append(std::move(part->paths));
        if (!part->last)
            continue;
        // The other copy waits for our answer before it writes anything more.
        if (socket->bytesAvailable() > 0)
            return refuse(QStringLiteral("more than one message"));
        return answer(socket, std::exchange(received.files, {}));
    }
}

void SingleInstance::answer(QLocalSocket* socket, const QByteArrayList& files)
{
    // Asked to quit, this copy takes nothing more: left unanswered, the later copy waits for the
    // place and, once this copy has gone, opens its files itself.
    if (terminationRequested())
        return drop(socket);
    // The files are taken exactly when the answer is written: the system queues it whole to the
    // other copy, or refuses it because that copy has given up waiting (and then stops reading,
    // see instance_place::handOverToRunningCopy). Written directly, so that the outcome is known
    // here and now, however long anything done with the files takes afterwards.
    constexpr auto acknowledgement = instance_message::acknowledgement;
    const ssize_t written =
        ::send(int(socket->socketDescriptor()), acknowledgement.data(),
               std::size_t(acknowledgement.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written != acknowledgement.size()) {
        qWarning("A later copy gave up waiting before its files were taken");
        return drop(socket);
    }
    socket->disconnectFromServer();
    accept(files);
}

void SingleInstance::accept(const QByteArrayList& files)
{
    pending_.append(files);
    // Handed on from here, not from the connection's handler: a receiver that waits for the
    // user runs the event loop, in which the connection ends and is deleted.
    if (delivering_ && !drainQueued_) {
        drainQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                drainQueued_ = false;
                drain();
            },
            Qt::QueuedConnection);
    }
}

void SingleInstance::drain()
{
    // A receiver may run an event loop of its own (a dialog), in which more requests come: they
    // join the queue and keep their order.
    if (draining_)
        return;
    draining_ = true;
    // A receiver may also delete this object: then nothing of it is touched again.
    const QPointer<SingleInstance> alive(this);
    while (!pending_.isEmpty()) {
        const QByteArrayList next = pending_.takeFirst();
        emit openRequested(next);
        if (!alive)
            return;
    }
    draining_ = false;
}

void SingleInstance::deliverRequests()
{
    delivering_ = true;
    drain();
}

void SingleInstance::stopListening()
{
    closeServer();
    // Taken in the turn that ends the event loop, a list's hand-on would never run.
    if (delivering_)
        drain();
}

void SingleInstance::closeServer()
{
    // First, so that the socket's removal below is not taken for someone else's; later, since
    // this may run in the watcher's own signal.
    if (QFileSystemWatcher* watcher = std::exchange(watcher_, nullptr)) {
        watcher->disconnect(this);
        watcher->deleteLater();
    }
    if (!server_)
        return;
    QLocalServer* server = std::exchange(server_, nullptr);
    server->close();
    // A copy half-way through handing over finds the connection closed without an answer and
    // waits for the place instead.
    for (QLocalSocket* socket : server->findChildren<QLocalSocket*>())
        socket->abort();
    server->deleteLater();
}

} // namespace omrel
