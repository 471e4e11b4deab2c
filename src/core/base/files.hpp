#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <expected>

#include <sys/types.h>

namespace omrel {

// File-system steps shared by everything that writes files. Failures are described as
// "<path>: <the system's reason>".

QString fileFailure(const QString& path, const QString& reason);
// The same with the system's own description of an error number.
QString fileFailure(const QString& path, int error);

// Creates the folder and any missing parents.
std::expected<void, QString> createDirectories(const QString& path);

// Whether a new file may take the place of what stands at `path` (in the system's own bytes):
// nothing, or a regular file. A symbolic link is not followed and is neither. Otherwise fails
// with what stands there; renaming over a device, a FIFO or a socket would take it away from
// everyone who uses it.
std::expected<void, QString> checkReplaceable(const QByteArray& path);

// A new version of a file, written beside it under a temporary name and put in its place in
// one step by commit(): a reader sees the old file or the whole new one, and a write that
// fails (a full disk) leaves the old file as it was. Every byte is known to be in the file
// before anything is replaced. A new file gets the permissions the umask leaves; a file that
// is replaced keeps its own. Only a regular file is replaced: anything else at the path is
// refused before a byte is written, and again before the rename. Dropped without a commit, the
// temporary file is removed.
class AtomicFile {
public:
    // What a symbolic link at the path means.
    enum class AtLink {
        // The file it leads to is written, as editors do; that must be a regular file. A link
        // that leads nowhere is replaced itself.
        writeThrough,
        // Refused: the link is neither followed nor replaced. For a folder someone else may
        // have put links into.
        refuse,
    };

    // The folder must exist.
    static std::expected<AtomicFile, QString> open(const QString& path,
                                                   AtLink atLink = AtLink::writeThrough);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    std::expected<void, QString> write(const char* data, std::size_t size);
    std::expected<void, QString> write(const QByteArray& bytes)
    {
        return write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    // Makes sure the bytes are on the disk, then replaces the file. Once only.
    std::expected<void, QString> commit();

    // The temporary file's name beside `fileName`, with six letters or digits in place of
    // the X's; interruptedWrites() knows it by this pattern.
    static QString temporaryNamePattern(const QString& fileName);

private:
    AtomicFile(QString path, QByteArray target, QByteArray temporary, int fd, bool linkReplaced);
    void discard();

    QString path_;      // as given, for messages
    QByteArray target_; // what is replaced (a link's target)
    QByteArray temporary_;
    int fd_ = -1;
    bool linkReplaced_ = false; // a link that leads nowhere stands at the target
};

// Replaces `path` with the bytes through an AtomicFile. The folder must exist.
std::expected<void, QString>
writeFileAtomically(const QString& path, const QByteArray& bytes,
                    AtomicFile::AtLink atLink = AtomicFile::AtLink::writeThrough);

// Removes the temporary files that atomic writes of `path` left behind when the program was
// killed mid-write: regular files of ours named by temporaryNamePattern() beside it, nothing
// else. Returns how many were removed.
int removeInterruptedWrites(const QString& path);

// Opens `path` for reading only when it is a regular file, as checked on the opened
// descriptor: opening a FIFO or a device could block the program forever or read without
// end. Never blocks.
std::expected<void, QString> openRegularFile(QFile& file, const QString& path);
// The same for a name given as the system's bytes, which need be valid in no encoding (a name
// made on another system, or damaged): the file is opened by those bytes and Qt reads it
// through the descriptor.
std::expected<void, QString> openRegularFile(QFile& file, const QByteArray& path);

// Tests stand in for the system's write(2) here to see how a write that stops short (a full
// disk) is handled. Returns the call that was in place.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);
WriteCall replaceWriteCallForTesting(WriteCall call);

} // namespace omrel
