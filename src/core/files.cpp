/*
 * Creates folders and replaces files, handing back failures as messages that name the path.
 */
#include "core/files.hpp"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace omrel {

QString fileFailure(const QString& path, const QString& reason)
{
    // Both arguments go in at once, so a "%2" within the path is not taken for a placeholder.
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

std::expected<void, QString> createDirectories(const QString& path)
{
    std::error_code error;
    // With an error code, a failing file system is reported without an exception; a folder already
    // there is no error.
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        return std::unexpected(fileFailure(path, QString::fromStdString(error.message())));
    return {};
}

std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(fileFailure(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelWriting, which puts its own error in place of the system's reason.
        const QString error = fileFailure(path, file.errorString());
        file.cancelWriting();
        return std::unexpected(error);
    }
    if (!file.commit())
        return std::unexpected(fileFailure(path, file.errorString()));
    return {};
}

} // namespace omrel
