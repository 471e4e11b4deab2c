#include "platform/temp_folder.hpp"

#include "core/base/files.hpp"
#include "platform/descriptor.hpp"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace omrel {

namespace {

constexpr mode_t privateMode = 0700;

const QString linkInPlace = QStringLiteral("A symbolic link stands in its place");
const QString otherOwner = QStringLiteral("The folder belongs to another user");
const QString notPrivate = QStringLiteral("Other users may enter the folder");

std::unexpected<QString> failure(const QString& path, const QString& reason)
{
    return std::unexpected(fileFailure(path, reason));
}

std::unexpected<QString> systemFailure(const QString& path, int error)
{
    return failure(path, QString::fromLocal8Bit(std::strerror(error)));
}

// Opens the folder at `path` without following a link in its place, and checks that it is a
// directory of ours that no one else may enter. A folder we have just made may still carry
// fewer rights than asked for through the umask; only that one is given its mode here.
std::expected<Descriptor, QString> openPrivate(const QString& path, bool justMade)
{
    const QByteArray native = QFile::encodeName(path);
    Descriptor folder(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        const int error = errno;
        // With both flags a link gives "Not a directory", which would send the user looking
        // for a file.
        struct stat info {};
        if (error == ELOOP ||
            (error == ENOTDIR && ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode)))
            return failure(path, linkInPlace);
        return systemFailure(path, error);
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return systemFailure(path, errno);
    if (info.st_uid != ::geteuid())
        return failure(path, otherOwner);
    if ((info.st_mode & 07777) != privateMode) {
        if (!justMade)
            return failure(path, notPrivate);
        if (::fchmod(folder.get(), privateMode) != 0)
            return systemFailure(path, errno);
    }
    return folder;
}

// Makes the folder when it is missing, then opens and checks it.
std::expected<Descriptor, QString> makeAndOpen(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const bool made = ::mkdir(native.constData(), privateMode) == 0;
    if (!made && errno != EEXIST)
        return systemFailure(path, errno);
    return openPrivate(path, made);
}

// Whether `path` is absolute and names (through links) a directory of `uid`.
bool isAbsoluteFolderOf(const QString& path, uid_t uid)
{
    struct stat info {};
    return QDir::isAbsolutePath(path) && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == uid;
}

bool isSingleComponent(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

} // namespace

PrivateTemporaryFolder::PrivateTemporaryFolder(QString path) : path_(std::move(path))
{
}

std::expected<QString, QString> PrivateTemporaryFolder::ensure()
{
    if (auto folder = makeAndOpen(path_); !folder)
        return std::unexpected(folder.error());
    return path_;
}

std::expected<QString, QString> PrivateTemporaryFolder::makeFolder(const QString& name)
{
    const QString path = path_ + u'/' + name;
    if (!isSingleComponent(name))
        return failure(path, QStringLiteral("Not a folder name"));
    auto folder = makeAndOpen(path_);
    if (!folder)
        return std::unexpected(folder.error());
    // Relative to the checked folder, so nothing can be swapped in between.
    const QByteArray nativeName = QFile::encodeName(name);
    if (::mkdirat(folder->get(), nativeName.constData(), privateMode) != 0)
        return systemFailure(path, errno);
    // The umask may have taken rights away from the owner.
    if (::fchmodat(folder->get(), nativeName.constData(), privateMode, 0) != 0)
        return systemFailure(path, errno);
    return path;
}

std::expected<void, QString> PrivateTemporaryFolder::removeAll()
{
    const QByteArray native = QFile::encodeName(path_);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return systemFailure(path_, errno);
    }
    if (S_ISLNK(info.st_mode))
        return failure(path_, linkInPlace);
    if (!S_ISDIR(info.st_mode))
        return failure(path_, QStringLiteral("Not a folder"));
    if (info.st_uid != ::geteuid())
        return failure(path_, otherOwner);
    // Only a folder that passes the checks of ensure(): one that others may enter may hold
    // what others put there.
    if ((info.st_mode & 07777) != privateMode)
        return failure(path_, notPrivate);
    // remove_all deletes links as links and never descends through one.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(native.toStdString()), error);
    if (error)
        return failure(path_, QString::fromStdString(error.message()));
    return {};
}

QString PrivateTemporaryFolder::defaultPath(const QProcessEnvironment& environment,
                                            const QString& tempPath, uid_t uid)
{
    if (const auto runtime = privateRuntimeFolder(environment, uid))
        return *runtime + QStringLiteral("/Omrel");
    return QDir::cleanPath(tempPath) + QStringLiteral("/Omrel-") + QString::number(uid);
}

std::optional<QString> privateRuntimeFolder(const QProcessEnvironment& environment, uid_t uid)
{
    // The runtime folder is the user's own only when it is what the XDG rules promise: a
    // folder of the user's that no one else may enter. Pointed at a shared folder such as
    // /tmp, a fixed name there would be one name for every user.
    const auto runtime = ownRuntimeFolder(environment, uid);
    struct stat info {};
    if (runtime && ::stat(QFile::encodeName(*runtime).constData(), &info) == 0 &&
        (info.st_mode & 077) == 0)
        return runtime;
    return std::nullopt;
}

std::optional<QString> ownRuntimeFolder(const QProcessEnvironment& environment, uid_t uid)
{
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (isAbsoluteFolderOf(runtime, uid))
        return QDir::cleanPath(runtime);
    return std::nullopt;
}

std::optional<QString> ownCacheFolder(const QProcessEnvironment& environment, uid_t uid)
{
    QString cache = environment.value(QStringLiteral("XDG_CACHE_HOME"));
    // A relative path is to be ignored, as if unset.
    if (!QDir::isAbsolutePath(cache)) {
        const QString home = environment.value(QStringLiteral("HOME"));
        if (!isAbsoluteFolderOf(home, uid))
            return std::nullopt;
        cache = home + QStringLiteral("/.cache");
    }
    cache = QDir::cleanPath(cache);
    ::mkdir(QFile::encodeName(cache).constData(), privateMode);
    if (!isAbsoluteFolderOf(cache, uid))
        return std::nullopt;
    return cache;
}

std::shared_ptr<TemporaryFolder> PrivateTemporaryFolder::forThisUser()
{
    return std::make_shared<PrivateTemporaryFolder>(
        defaultPath(QProcessEnvironment::systemEnvironment(), QDir::tempPath(), ::geteuid()));
}

std::expected<void, QString> createFileExclusively(const QString& path, const QByteArray& bytes)
{
    auto file = ExclusiveFile::create(path);
    if (!file)
        return std::unexpected(file.error());
    if (auto written = file->writeAt(0, bytes.constData(), std::size_t(bytes.size())); !written)
        return written;
    return file->finish();
}

std::expected<ExclusiveFile, QString> ExclusiveFile::create(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemFailure(path, errno);
    return ExclusiveFile(path, fd);
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1))
{
}

ExclusiveFile::~ExclusiveFile()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(QFile::encodeName(m_path).constData());
}

std::expected<void, QString> ExclusiveFile::writeAt(std::uint64_t offset, const void* data,
                                                    std::size_t size) const
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(m_fd, bytes, size, off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return systemFailure(m_path, errno);
        }
        // A write that takes nothing would otherwise go round for ever.
        if (written == 0)
            return systemFailure(m_path, ENOSPC);
        bytes += written;
        offset += std::uint64_t(written);
        size -= std::size_t(written);
    }
    return {};
}

std::expected<void, QString> ExclusiveFile::finish()
{
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) == 0)
        return {};
    const int error = errno;
    ::unlink(QFile::encodeName(m_path).constData());
    return systemFailure(m_path, error);
}

} // namespace omrel
