#include "app/shell/single_instance.hpp"

#include "core/base/files.hpp"
#include "platform/temp_folder.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <variant>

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

SingleInstance::~SingleInstance()
{
    // Explicitly here: members go before the children, and the lock must outlive the socket.
    stopListening();
}

QString SingleInstance::defaultFolder(const QProcessEnvironment& environment,
                                      const QString& tempPath, uid_t uid)
{
    return instance_place::defaultFolder(environment, tempPath, uid);
}

QString SingleInstance::folderForThisUser()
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

    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        const QString reason = server->errorString();
        delete server;
        return std::unexpected(fileFailure(path, reason));
    }
    const auto made = ownSocketMode(path);
    if (!made || !*made || (**made & 077) != 0) {
        delete server;
        return std::unexpected(
            made ? fileFailure(path, QStringLiteral("Other users may use the socket"))
                 : made.error());
    }
    server_ = server;
    lock_ = std::move(lock);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Claim::primary;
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
    // The read buffer is left unbounded, so it grows only with what arrives; readFrom() refuses
    // a connection as soon as more than the one message it announced is there.
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, waitForMore] {
        waitForMore();
        readFrom(socket);
    });
    waitForMore();
    readFrom(socket);
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    const qint64 available = socket->bytesAvailable();
    if (available < lengthBytes || socket->state() != QLocalSocket::ConnectedState)
        return;
    const quint32 length = qFromBigEndian<quint32>(socket->peek(lengthBytes).constData());
    const qint64 whole = lengthBytes + qint64(length);
    const auto refuse = [socket](const QString& reason) {
        qWarning("Ignored a request from another copy: %s", qPrintable(reason));
        drop(socket);
    };
    if (length == 0 || length > quint32(instance_message::maxBytes))
        return refuse(QStringLiteral("its length is out of range"));
    if (available < whole)
        return;
    // The other copy waits for our answer before it writes anything more.
    if (available > whole)
        return refuse(QStringLiteral("more than one message"));
    socket->skip(lengthBytes);
    const auto files = instance_message::decode(socket->read(length));
    if (!files)
        return refuse(files.error());
    // The answer goes out before anything is done with the files, however long that takes:
    // the other copy may end now.
    socket->write(instance_message::acknowledgement.toByteArray());
    socket->flush();
    socket->disconnectFromServer();
    accept(*files);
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
