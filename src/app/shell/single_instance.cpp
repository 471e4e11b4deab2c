#include "app/shell/single_instance.hpp"

#include "core/base/files.hpp"
#include "platform/temp_folder.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace omrel {

namespace {

const QString socketName = QStringLiteral("omrel.socket");
const QString lockName = QStringLiteral("omrel.lock");

constexpr qsizetype lengthBytes = 4;
constexpr std::chrono::milliseconds retryPause{50};

int millisecondsLeft(const QDeadlineTimer& deadline)
{
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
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
    if (const auto runtime = ownRuntimeFolder(environment, uid))
        return *runtime + QStringLiteral("/Omrel-instance");
    return QDir::cleanPath(tempPath) + QStringLiteral("/Omrel-instance-") + QString::number(uid);
}

QString SingleInstance::folderForThisUser()
{
    return defaultFolder(QProcessEnvironment::systemEnvironment(), QDir::tempPath(), ::geteuid());
}

QString SingleInstance::socketPath() const
{
    return folder_ + u'/' + socketName;
}

QString SingleInstance::lockPath() const
{
    return folder_ + u'/' + lockName;
}

std::expected<SingleInstance::Claim, QString> SingleInstance::claim(const QByteArrayList& files)
{
    if (lock_)
        return Claim::primary;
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
    const auto message = instance_message::encode(absolute);
    if (!message)
        return std::unexpected(message.error());
    // Makes the fallback folder, and checks either folder: ours, not a link, no one else inside.
    if (const auto folder = PrivateTemporaryFolder(folder_).ensure(); !folder)
        return std::unexpected(folder.error());

    const QDeadlineTimer deadline(timeout_);
    for (;;) {
        auto lock = FileLock::tryAcquire(lockPath());
        if (!lock)
            return std::unexpected(lock.error());
        if (*lock)
            return becomePrimary(std::move(**lock));
        // Another copy holds the place. Until its socket is there it is still starting.
        const auto socket = ownSocketMode(socketPath());
        if (!socket)
            return std::unexpected(socket.error());
        if (*socket) {
            const auto handed =
                handOver(*message, std::chrono::milliseconds(millisecondsLeft(deadline)));
            if (!handed)
                return std::unexpected(handed.error());
            if (*handed == HandOver::done)
                return Claim::handedOver;
        }
        if (deadline.hasExpired())
            return std::unexpected(
                fileFailure(socketPath(), QStringLiteral("The running copy did not answer")));
        QThread::msleep(static_cast<unsigned long>(retryPause.count()));
    }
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

std::expected<SingleInstance::HandOver, QString>
SingleInstance::handOver(const QByteArray& message, std::chrono::milliseconds timeLeft)
{
    const QDeadlineTimer deadline(timeLeft);
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    // Refused or gone: the running copy has just ended, or a new one is about to listen.
    if (!socket.waitForConnected(millisecondsLeft(deadline)))
        return HandOver::retry;
    if (!peerIsThisUser(socket.socketDescriptor()))
        return std::unexpected(
            fileFailure(socketPath(), QStringLiteral("Another user's program answers there")));

    const auto closedOrLate = [&]() -> std::expected<HandOver, QString> {
        // Closed without an answer: that copy did not take the files (it was quitting).
        if (socket.state() == QLocalSocket::UnconnectedState)
            return HandOver::retry;
        // Sending them again could open them twice; the user can simply try again.
        return std::unexpected(
            fileFailure(socketPath(),
                        QStringLiteral("The running copy did not confirm that it has the files")));
    };
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(millisecondsLeft(deadline)))
            return closedOrLate();
    const auto answer = instance_message::acknowledgement;
    while (socket.bytesAvailable() < answer.size())
        if (!socket.waitForReadyRead(millisecondsLeft(deadline)))
            return closedOrLate();
    if (QByteArrayView(socket.read(answer.size())) != answer)
        return std::unexpected(fileFailure(
            socketPath(), QStringLiteral("The running copy answered in an unknown way")));
    return HandOver::done;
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

namespace instance_message {

namespace {

constexpr QByteArrayView magic = "OMRL";
constexpr char version = 1;

void appendNumber(QByteArray& bytes, quint32 number)
{
    char big[4];
    qToBigEndian(number, big);
    bytes.append(big, sizeof big);
}

// Why a path cannot travel, if it cannot.
QString pathProblem(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.front() != '/')
        return QStringLiteral("Not an absolute path");
    if (bytes.size() > maxPathBytes)
        return QStringLiteral("The path is too long");
    if (bytes.contains('\0'))
        return QStringLiteral("The path holds a NUL character");
    return {};
}

class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    std::optional<QByteArrayView> take(qsizetype count)
    {
        if (count < 0 || count > bytes_.size() - position_)
            return std::nullopt;
        const QByteArrayView taken = bytes_.sliced(position_, count);
        position_ += count;
        return taken;
    }
    std::optional<quint32> number()
    {
        const auto bytes = take(4);
        if (!bytes)
            return std::nullopt;
        return qFromBigEndian<quint32>(bytes->data());
    }
    qsizetype left() const { return bytes_.size() - position_; }

private:
    QByteArrayView bytes_;
    qsizetype position_ = 0;
};

std::unexpected<QString> malformed(const QString& reason)
{
    return std::unexpected(QStringLiteral("Malformed message: ") + reason);
}

} // namespace

std::expected<QByteArray, QString> encode(const QByteArrayList& absolutePaths)
{
    QByteArray payload = magic.toByteArray();
    payload.append(version);
    appendNumber(payload, quint32(absolutePaths.size()));
    for (const QByteArray& bytes : absolutePaths) {
        if (const QString problem = pathProblem(bytes); !problem.isEmpty())
            return std::unexpected(fileFailure(QFile::decodeName(bytes), problem));
        appendNumber(payload, quint32(bytes.size()));
        payload.append(bytes);
        if (payload.size() > maxBytes)
            return std::unexpected(QStringLiteral("Too many files to hand over at once"));
    }
    QByteArray message;
    message.reserve(lengthBytes + payload.size());
    appendNumber(message, quint32(payload.size()));
    message.append(payload);
    return message;
}

std::expected<QByteArrayList, QString> decode(QByteArrayView payload)
{
    if (payload.size() > maxBytes)
        return malformed(QStringLiteral("too long"));
    Reader reader(payload);
    if (const auto tag = reader.take(magic.size()); !tag || *tag != magic)
        return malformed(QStringLiteral("not from this program"));
    const auto format = reader.take(1);
    if (!format || format->front() != version)
        return malformed(QStringLiteral("an unknown version"));
    const auto count = reader.number();
    // Each path takes at least its length, so a larger count is a lie; checked before any
    // room is made for it.
    if (!count || *count > quint32(reader.left() / 4))
        return malformed(QStringLiteral("a wrong count"));
    QByteArrayList paths;
    paths.reserve(qsizetype(*count));
    for (quint32 i = 0; i < *count; ++i) {
        const auto length = reader.number();
        if (!length || *length > quint32(maxPathBytes))
            return malformed(QStringLiteral("a path of a wrong length"));
        const auto bytes = reader.take(qsizetype(*length));
        if (!bytes)
            return malformed(QStringLiteral("cut short"));
        if (const QString problem = pathProblem(*bytes); !problem.isEmpty())
            return malformed(problem);
        paths << bytes->toByteArray();
    }
    if (reader.left() != 0)
        return malformed(QStringLiteral("bytes after the last path"));
    return paths;
}

} // namespace instance_message

} // namespace omrel
