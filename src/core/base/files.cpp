/*
 * Replaces files in one step, clears up after interrupted replacements, and opens files for
 * reading only when they are regular. A write runs through open(), any number of write() calls and
 * one commit(), which syncs, checks the target again and renames. The descriptor stands for
 * ownership of the temporary file: once fd_ is -1, write() and commit() fail with EBADF and the
 * destructor does nothing. temporaryPrefix() builds the names that open() creates and
 * removeInterruptedWrites() looks for, so both must keep using it.
 */
#include "core/base/files.hpp"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace omrel {

namespace {

ssize_t systemWrite(int fd, const void* data, std::size_t size)
{
    return ::write(fd, data, size);
}

// AtomicFile::write() calls through this pointer. It has no lock, so it may be swapped only while
// no other thread writes.
WriteCall writeCall = systemWrite;

constexpr char temporaryMarker[] = ".omrel-";
constexpr int temporaryLetters = 6;
// Leaves room in a 255-byte file name for the dot in front and the marker with its letters.
constexpr qsizetype longestBaseInTemporaryName = 200;

// For "a.txt" this is ".a.txt.omrel-". The longest prefix is 1 + 200 + 7 = 208 bytes, 214 with the
// letters. The cut counts encoded bytes, not characters.
QByteArray temporaryPrefix(const QByteArray& fileName)
{
    return '.' + fileName.left(longestBaseInTemporaryName) + temporaryMarker;
}

bool isTemporaryLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

QByteArray randomLetters()
{
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray out(temporaryLetters, '\0');
    // The array holds 62 characters and a closing NUL; the 1 taken off keeps the NUL out, as
    // bounded() yields 0 to 61.
    for (char& c : out)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return out;
}

QByteArray folderOf(const QByteArray& path)
{
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    // Without a slash lastIndexOf() is -1, so the cut starts at 0 and the whole path is the name.
    return path.mid(path.lastIndexOf('/') + 1);
}

// The file a write to `path` replaces: the target of a symbolic link there (a link that leads
// nowhere is replaced itself), else the path.
QByteArray replacedFile(const QByteArray& path)
{
    struct stat info {};
    // A failed lstat is not reported here: open() repeats the call on the returned path and
    // reports the error itself.
    if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    // realpath() follows the whole chain of links and allocates its result with malloc, hence the
    // free() deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr),
                                                         &std::free);
    return resolved ? QByteArray(resolved.get()) : path;
}

// Why a new file may not take the place of one of this kind; none for a regular file.
std::optional<QString> refusal(const QString& path, mode_t mode)
{
    // The mode must come from lstat, not stat, or a symbolic link would pass as whatever it leads
    // to.
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISDIR(mode))
        return fileFailure(path, EISDIR);
    if (S_ISLNK(mode))
        return fileFailure(path, QStringLiteral("A symbolic link stands in its place"));
    return fileFailure(path, QStringLiteral("Not a regular file"));
}

} // namespace

QString fileFailure(const QString& path, const QString& reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

QString fileFailure(const QString& path, int error)
{
    return fileFailure(path, QString::fromLocal8Bit(std::strerror(error)));
}

std::expected<void, QString> createDirectories(const QString& path)
{
    std::error_code error;
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        return std::unexpected(fileFailure(path, QString::fromStdString(error.message())));
    return {};
}

std::expected<void, QString> checkReplaceable(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        // Only a missing name counts as free. Any other error, such as a folder that may not be
        // searched, leaves unknown what stands there.
        if (errno == ENOENT)
            return {};
        return std::unexpected(fileFailure(QFile::decodeName(path), errno));
    }
    if (auto refused = refusal(QFile::decodeName(path), info.st_mode))
        return std::unexpected(*refused);
    return {};
}

AtomicFile::AtomicFile(QString path, QByteArray target, QByteArray temporary, int fd,
                       bool linkReplaced)
    : path_(std::move(path)), target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd),
      linkReplaced_(linkReplaced)
{
}

// The source is left with -1, so its destructor does not remove the temporary file that now
// belongs to this object.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)), fd_(std::exchange(other.fd_, -1)),
      linkReplaced_(other.linkReplaced_)
{
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::discard()
{
    // Already committed, discarded or moved from: there is no temporary file left to remove.
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.constData());
}

std::expected<AtomicFile, QString> AtomicFile::open(const QString& path, AtLink atLink)
{
    const QByteArray native = QFile::encodeName(path);
    const QByteArray target = atLink == AtLink::writeThrough ? replacedFile(native) : native;
    struct stat existing {};
    const bool replaces = ::lstat(target.constData(), &existing) == 0;
    // errno still belongs to the lstat above; no other call may come between them.
    if (!replaces && errno != ENOENT)
        return std::unexpected(fileFailure(path, errno));
    // A link still standing at the target here is one that leads nowhere.
    const bool linkReplaced =
        replaces && atLink == AtLink::writeThrough && S_ISLNK(existing.st_mode);
    // Refused before anything is written: renaming onto a folder would fail only at the end.
    if (replaces && !linkReplaced) {
        if (auto refused = refusal(path, existing.st_mode))
            return std::unexpected(*refused);
    }

    // Beside the target, because rename() cannot move a file from one file system to another.
    const QByteArray prefix = folderOf(target) + '/' + temporaryPrefix(nameOf(target));
    // O_EXCL makes an existing name fail with EEXIST, which only calls for new letters. Any other
    // error would come back on each try, so it ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporary = prefix + randomLetters();
        // 0666 less the umask, as any new file of the user's gets.
        const int fd = ::open(temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::unexpected(fileFailure(path, errno));
        }
        // Set after creation because the umask trims the mode given to open(): with umask 022 a
        // replaced 0664 file would otherwise come back as 0644. The mask 07777 keeps the
        // permission, setuid, setgid and sticky bits and drops the file type. A link that leads
        // nowhere has no permissions worth copying.
        if (replaces && S_ISREG(existing.st_mode))
            ::fchmod(fd, existing.st_mode & 07777);
        return AtomicFile(path, target, temporary, fd, linkReplaced);
    }
    return std::unexpected(fileFailure(path, EEXIST));
}

std::expected<void, QString> AtomicFile::write(const char* data, std::size_t size)
{
    if (fd_ < 0)
        return std::unexpected(fileFailure(path_, EBADF));
    while (size > 0) {
        // The system may take fewer bytes than offered: of 10 bytes it may take 4, and the next
        // turn then offers the remaining 6 from where it stopped.
        const ssize_t written = writeCall(fd_, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that takes nothing without saying why has run out of room all the same.
            const int error = written < 0 ? errno : ENOSPC;
            // The error is saved first, as close() and unlink() may change errno. After this the
            // object is spent, and a later commit() cannot put a partial file in place.
            discard();
            return std::unexpected(fileFailure(path_, error));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

std::expected<void, QString> AtomicFile::commit()
{
    if (fd_ < 0)
        return std::unexpected(fileFailure(path_, EBADF));
    // Some file systems report a full disk or a failed device only here; the old file must
    // not be replaced by one that is not all there.
    if (::fdatasync(fd_) != 0) {
        const int error = errno;
        discard();
        return std::unexpected(fileFailure(path_, error));
    }
    // Nor is anything that has taken the file's place since it was opened.
    struct stat now {};
    // A target that has vanished is no obstacle, since rename() then simply creates it. A link is
    // let through only if open() already found one that led nowhere.
    if (::lstat(target_.constData(), &now) == 0 && !(linkReplaced_ && S_ISLNK(now.st_mode))) {
        if (auto refused = refusal(path_, now.st_mode)) {
            discard();
            return std::unexpected(*refused);
        }
    }
    // Given up before close(), which must not be repeated even if it fails. The destructor no
    // longer cleans up from here on, so the failure branch removes the temporary file itself.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || ::rename(temporary_.constData(), target_.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary_.constData());
        return std::unexpected(fileFailure(path_, error));
    }
    // So that the new name, too, survives a power cut.
    const int folder = ::open(folderOf(target_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The replacement has already happened, so failing to open or sync the folder is not reported
    // as a failed write.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

QString AtomicFile::temporaryNamePattern(const QString& fileName)
{
    // "a.txt" gives ".a.txt.omrel-XXXXXX".
    return QFile::decodeName(temporaryPrefix(QFile::encodeName(fileName))) +
           QString(temporaryLetters, u'X');
}

std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                 AtomicFile::AtLink atLink)
{
    auto file = AtomicFile::open(path, atLink);
    if (!file)
        return std::unexpected(file.error());
    // Returning early destroys `file`; the failed write has already removed the temporary file.
    if (auto written = file->write(bytes); !written)
        return written;
    return file->commit();
}

// Must not run while a write of the same path is under way: its temporary file matches too, and
// the commit would then find nothing to rename.
int removeInterruptedWrites(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const QByteArray prefix = temporaryPrefix(nameOf(native));
    DIR* folder = ::opendir(folderOf(native).constData());
    if (folder == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        // The exact length keeps out longer names that merely begin alike. For "a.txt" the prefix
        // has 13 bytes, so only names of 19 bytes go on.
        if (name.size() != prefix.size() + temporaryLetters || !name.startsWith(prefix))
            continue;
        const QByteArray letters = name.mid(prefix.size());
        if (!std::all_of(letters.begin(), letters.end(), isTemporaryLetter))
            continue;
        struct stat info {};
        // Looked up relative to the open folder, so that the check and the removal below concern
        // the same folder even if its path is renamed meanwhile.
        if (::fstatat(::dirfd(folder), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (::unlinkat(::dirfd(folder), name.constData(), 0) == 0)
            ++removed;
    }
    ::closedir(folder);
    return removed;
}

std::expected<void, QString> openRegularFile(QFile& file, const QString& path)
{
    return openRegularFile(file, QFile::encodeName(path));
}

std::expected<void, QString> openRegularFile(QFile& file, const QByteArray& native)
{
    const QString path = QFile::decodeName(native); // for messages only
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(fileFailure(path, errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return std::unexpected(fileFailure(path, error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(S_ISDIR(info.st_mode)
                                   ? fileFailure(path, EISDIR)
                                   : fileFailure(path, QStringLiteral("Not a regular file")));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success `file` owns the descriptor and closes it; on failure it is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::unexpected(fileFailure(path, file.errorString()));
    }
    return {};
}

WriteCall replaceWriteCallForTesting(WriteCall call)
{
    // The former call is handed back so that a test can put it back when done.
    return std::exchange(writeCall, call);
}

} // namespace omrel
