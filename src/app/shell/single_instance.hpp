#pragma once

#include "platform/instance_hand_over.hpp"
#include "platform/instance_message.hpp"
#include "platform/user_socket.hpp"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <optional>

#include <sys/types.h>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

namespace omrel {

// The one running copy of the program per user. The first copy to claim the place listens on
// a local socket; a later copy hands the files it was started with to that one and ends.
//
// Start-up order: claim() comes before anything a running copy still uses is touched (the
// temporary folder above all), so a copy that hands over never cleans up the first one's files.
// Quitting: stopListening(), then the clean-up, then destroy the object; a copy started in
// between waits for the place instead of handing files to a copy on its way out.
//
// What a later copy reports and what this one does agree: a list is taken exactly when the
// answer reaches the later copy, and a list taken is handed on, even when the quit comes in the
// same turn; once asked to quit, this copy answers no more.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        // This copy is the one: it listens now, and later copies reach it.
        primary,
        // A running copy has the files and answered; this copy has nothing left to do.
        handedOver,
    };

    static constexpr std::chrono::milliseconds defaultTimeout = instance_place::defaultTimeout;
    // The running copy drops a connection that has sent nothing for this long (or for the
    // timeout, when that is shorter): a later copy writes its whole message at once.
    static constexpr std::chrono::milliseconds idleLimit{3000};
    // Connections served at once; more are closed as they come, and the later copies behind
    // them try again until their time is up.
    static constexpr int maxConnections = 8;

    // `folder` holds the socket and its lock; it must be a folder only this user may enter,
    // and it is made (private) when missing. Without one, this copy runs alone.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // See instance_place::defaultFolder.
    static std::optional<QString> defaultFolder(const QProcessEnvironment& environment, uid_t uid);
    static std::optional<QString> folderForThisUser();

    QString socketPath() const;
    // Held by the copy that is the one, for as long as it runs.
    QString lockPath() const;
    // How long a later copy waits for the running one to take its files, and how long the
    // running one waits for a whole message.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Makes this process the one copy, or hands `files` to the copy that is. Files are named by
    // the system's bytes, which need be valid in no encoding; relative paths are taken from the
    // current folder; an empty list asks the running copy to come forward. Fails when the place
    // cannot be used safely (a socket or folder of another user, a folder others may enter) or
    // the running copy does not answer in time. A copy without a folder is the one, and says
    // that it runs alone.
    std::expected<Claim, QString> claim(const QByteArrayList& files);

    // Until this is called, what later copies hand over is kept; then it is all emitted as
    // openRequested, in the order it came, and later requests on the turn of the event loop
    // after they arrive: never inside a connection's handler, so a receiver may wait for the
    // user while connections come and go.
    void deliverRequests();
    // Takes no more requests and removes the socket; the place stays taken until destruction.
    // What was taken and not handed on yet is handed on now, once deliverRequests() was called.
    void stopListening();

signals:
    // Absolute paths of the files a later copy was started with, as the system's bytes; empty
    // when it was started without any.
    void openRequested(const QByteArrayList& files);

private:
    struct Received;
    std::expected<Claim, QString> becomePrimary(FileLock lock);
    std::expected<void, QString> listen();
    void keepPlace();
    void closeServer();
    void acceptConnections();
    void serve(QLocalSocket* socket);
    void readFrom(QLocalSocket* socket, Received& received);
    void answer(QLocalSocket* socket, const QByteArrayList& files);
    void accept(const QByteArrayList& files);
    void drain();

    QString folder_;
    std::chrono::milliseconds timeout_ = defaultTimeout;
    // Destroyed after the server, so the socket is gone before another copy may take the place.
    std::optional<FileLock> lock_;
    QLocalServer* server_ = nullptr;
    // Notices when the socket (or the folder) is taken away, so that it is made again.
    QFileSystemWatcher* watcher_ = nullptr;
    int served_ = 0;
    bool delivering_ = false;
    bool drainQueued_ = false;
    bool draining_ = false;
    QList<QByteArrayList> pending_;
};

} // namespace omrel
