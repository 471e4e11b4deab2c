#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace omrel {

// File-system steps shared by everything that writes files. Failures are described as
// "<path>: <the system's reason>".

QString fileFailure(const QString& path, const QString& reason);

// Creates the folder and any missing parents.
std::expected<void, QString> createDirectories(const QString& path);

// Replaces `path` in one step: a reader sees the old file or the whole new one, and a failed
// write leaves the old file as it was. The folder must exist.
std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace omrel
