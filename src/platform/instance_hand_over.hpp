#pragma once

#include "platform/user_socket.hpp"

#include <QByteArrayList>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <expected>
#include <optional>
#include <variant>

#include <sys/types.h>

namespace omrel {

// Where one user's copies of the program meet: a folder of their own that no one else may
// enter, holding the lock of the copy that runs and the socket on which it listens. A later
// copy reaches the running one here with plain system calls, so that it can hand its files
// over and end before it has loaded a display or made any application object.
namespace instance_place {

constexpr std::chrono::milliseconds defaultTimeout{10000};

// "$XDG_RUNTIME_DIR/Omrel-instance" when the runtime folder is this user's, else
// "<cache>/Omrel-instance" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache, made when
// missing). Never a folder shared with other users such as /tmp, where another user could take
// the name first. Chosen by whose the folders are and never by their mode, which can change
// while a copy runs: every copy comes to the same place. That place is a folder of our own, made
// private, so the mode of the folder around it does not matter. A place whose socket's path is
// too long for a local socket is passed over. None when no place will do: then a copy runs
// alone, and copies started later run beside it.
std::optional<QString> defaultFolder(const QProcessEnvironment& environment, uid_t uid);
std::optional<QString> folderForThisUser();

QString socketPath(const QString& folder);
// Held by the copy that runs, for as long as it runs.
QString lockPath(const QString& folder);

// The running copy has the files; the caller has nothing left to do.
struct HandedOver {};
// Either that, or the place's lock: no copy held it, and whoever keeps it may become the
// running copy (letting it go leaves the place free again).
using Outcome = std::variant<HandedOver, FileLock>;

// Hands `files` to the copy that runs. Files are named by the system's bytes, which need be
// valid in no encoding; relative paths are taken from the current folder; an empty list asks
// the running copy to come forward; a long list goes in several messages. Makes `folder`
// (private) when it is missing, and private again when it is a folder of ours that others may
// enter but not change, holding nothing but the place's lock and socket. While another copy
// holds the place but does not listen yet, or closes the connection without an answer (it is
// quitting), tries again until `timeout` has passed. Fails when the place cannot be used safely
// (a folder others may change or of another user, a link, anything but a socket of ours at the
// socket's place, a listener of another user) or the running copy does not answer in time; then
// nothing there is changed. Success and failure are exact: the running copy has taken the files
// when this succeeds, and never takes them when it fails, however late it answers.
std::expected<Outcome, QString>
handOverToRunningCopy(const QString& folder, const QByteArrayList& files,
                      std::chrono::milliseconds timeout = defaultTimeout);

} // namespace instance_place

} // namespace omrel
