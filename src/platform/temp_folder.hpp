#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace omrel {

// The program's private temporary folder: capture files and drag-out exports live here until
// the program deletes the whole folder at launch and at quit. Errors are described as
// "<path>: <the system's reason>".
class TemporaryFolder {
public:
    virtual ~TemporaryFolder() = default;

    // The folder's path, after making it when it is missing and checking that it is safe to
    // write into.
    virtual std::expected<QString, QString> ensure() = 0;
    // A new empty folder `name` (one path component) inside it, for this program alone. Fails
    // when anything of that name is there already.
    virtual std::expected<QString, QString> makeFolder(const QString& name) = 0;
    // Deletes the folder with everything in it. No folder is success.
    virtual std::expected<void, QString> removeAll() = 0;
};

// A folder at a fixed path. /tmp is shared by every user, so whatever stands at the path is
// only used when it is a real directory (not a symbolic link) owned by us that no one else
// may enter; anything else is left alone and reported.
class PrivateTemporaryFolder final : public TemporaryFolder {
public:
    explicit PrivateTemporaryFolder(QString path);

    const QString& path() const { return path_; }

    std::expected<QString, QString> ensure() override;
    std::expected<QString, QString> makeFolder(const QString& name) override;
    // Follows no symbolic link: one inside is deleted as a link, and the folder itself is only
    // deleted when it passes the checks of ensure() (a real folder of ours, mode 0700).
    std::expected<void, QString> removeAll() override;

    // "$XDG_RUNTIME_DIR/Omrel" when that variable names an absolute path to a directory of
    // `uid` that no one else may enter, else "<tempPath>/Omrel-<uid>".
    static QString defaultPath(const QProcessEnvironment& environment, const QString& tempPath,
                               uid_t uid);
    // This user's folder, from the running program's environment.
    static std::shared_ptr<TemporaryFolder> forThisUser();

private:
    QString path_;
};

// "$XDG_RUNTIME_DIR" when that variable names an absolute path to a directory of `uid` that no
// one else may enter: the only place where a fixed name is this user's alone without more checks.
std::optional<QString> privateRuntimeFolder(const QProcessEnvironment& environment, uid_t uid);
// The same folder whatever its mode, for a choice that must not change when the mode does; the
// one who uses it checks the mode each time.
std::optional<QString> ownRuntimeFolder(const QProcessEnvironment& environment, uid_t uid);
// The user's cache folder by the XDG rules ("$XDG_CACHE_HOME", else "$HOME/.cache"), made for
// the user alone when it is missing; none when it is not a folder of `uid`, whatever its mode.
std::optional<QString> ownCacheFolder(const QProcessEnvironment& environment, uid_t uid);

// Writes a new file that no one else can read; fails, and leaves nothing behind, when
// anything of that name exists already (a symbolic link included) or the bytes cannot all be
// written.
std::expected<void, QString> createFileExclusively(const QString& path, const QByteArray& bytes);

// The same file written piece by piece at offsets, from several threads at once, for a file
// whose layout is known before its bytes are: removed again unless finished.
class ExclusiveFile {
public:
    static std::expected<ExclusiveFile, QString> create(const QString& path);
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&&) = delete;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ~ExclusiveFile();

    std::expected<void, QString> writeAt(std::uint64_t offset, const void* data,
                                         std::size_t size) const;
    // Closes the file, which then stays; fails (and removes it) when closing reports a write
    // that failed late (a full disk on some file systems).
    std::expected<void, QString> finish();

private:
    ExclusiveFile(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    QString m_path;
    int m_fd = -1;
};

} // namespace omrel
