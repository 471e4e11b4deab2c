#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

#include <expected>

namespace omrel {

// What one copy of the program sends another: a list of paths in one or more messages, each a
// 4-byte big-endian length, then that many bytes of "OMRL", a kind byte (1 on the list's last
// or only message, 2 when more of it follows), a 4-byte count and each path as a 4-byte length
// and its bytes. A list that fits in one message goes exactly as it always has. Bounded on both
// ends so that neither side reads or keeps more than it expects.
namespace instance_message {

constexpr qsizetype lengthBytes = 4;
// One message, after its length.
constexpr qsizetype maxBytes = 1 << 20;
// The messages of one list together, after their lengths.
constexpr qsizetype maxListBytes = qsizetype(32) << 20;
constexpr qsizetype maxPathBytes = 4096;
// The running copy's answer once it has taken the files.
inline constexpr QByteArrayView acknowledgement = "OMOK";

// One message's share of a list.
struct Part {
    QByteArrayList paths;
    // Whether the list ends with this message.
    bool last = true;
};

// Every message of the list, lengths included; fails for a path that is not absolute, holds a
// NUL, or is too long, and for a list too long to send.
std::expected<QByteArray, QString> encode(const QByteArrayList& absolutePaths);
// One message's paths from the bytes after its length.
std::expected<Part, QString> decode(QByteArrayView payload);

} // namespace instance_message

} // namespace omrel
