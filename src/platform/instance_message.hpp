#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

#include <expected>

namespace omrel {

// What one copy of the program sends another: a 4-byte big-endian length, then that many bytes
// of "OMRL", a version byte, a 4-byte count and each path as a 4-byte length and its bytes.
// Bounded on both ends so that neither side reads or keeps more than it expects.
namespace instance_message {

constexpr qsizetype lengthBytes = 4;
constexpr qsizetype maxBytes = 1 << 20;
constexpr qsizetype maxPathBytes = 4096;
// The running copy's answer once it has taken the files.
inline constexpr QByteArrayView acknowledgement = "OMOK";

// The whole message, length included; fails for a path that is not absolute, holds a NUL, or
// is too long, and for a list too long to send.
std::expected<QByteArray, QString> encode(const QByteArrayList& absolutePaths);
// The paths from the bytes after the length.
std::expected<QByteArrayList, QString> decode(QByteArrayView payload);

} // namespace instance_message

} // namespace omrel
