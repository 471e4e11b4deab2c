#include "platform/login_items.hpp"

#include "core/base/files.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace omrel {

namespace {

using Error = LoginItems::Error;

Error failure(const QString& path, const QString& reason)
{
    return {fileFailure(path, reason)};
}

// Characters that make the desktop split, expand or redirect an unquoted argument.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// A string value may hold no control character; these three have escapes of their own.
bool isRepresentable(QChar c)
{
    const char16_t code = c.unicode();
    return (code >= 0x20 && code != 0x7f) || code == u'\t' || code == u'\n' || code == u'\r';
}

// The keys of the "Desktop Entry" group; none when the text has no such group.
std::optional<QHash<QString, QString>> desktopEntryKeys(const QByteArray& bytes)
{
    std::optional<QHash<QString, QString>> keys;
    bool inEntry = false;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            if (inEntry && !keys)
                keys.emplace();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntry || equals < 0)
            continue;
        keys->insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

// The running executable as the file system names it: Qt's own path has bytes that are not
// UTF-8 replaced, which would name another file.
QByteArray executablePath()
{
    QByteArray path(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
        if (length < 0)
            return QFile::encodeName(QCoreApplication::applicationFilePath());
        if (length < path.size()) {
            path.truncate(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

std::unique_ptr<LoginItems> LoginItems::forThisProgram()
{
    return std::make_unique<XdgAutostart>(xdgConfigHome(QProcessEnvironment::systemEnvironment()),
                                          executablePath());
}

XdgAutostart::XdgAutostart(QString configDirectory, QString programPath)
    : XdgAutostart(std::move(configDirectory), programPath.toUtf8())
{
}

XdgAutostart::XdgAutostart(QString configDirectory, QByteArray nativeProgramPath)
    : configDirectory_(std::move(configDirectory)), programPath_(std::move(nativeProgramPath))
{
}

QString XdgAutostart::entryPath() const
{
    return configDirectory_ + QStringLiteral("/autostart/") + fileName;
}

LoginItems::Status XdgAutostart::status() const
{
    const QString path = entryPath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Status::notRegistered;
    // Only a regular file is read: opening a FIFO would block the program.
    if (!info.isFile() || info.size() > maxEntrySize)
        return Status::notFound;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::notFound;
    const auto keys = desktopEntryKeys(file.read(maxEntrySize));
    if (!keys || keys->value(QStringLiteral("Type")) != u"Application" ||
        keys->value(QStringLiteral("Exec")).isEmpty())
        return Status::notFound;
    // Both mean the desktop will not start it: the first is the XDG way of switching an entry
    // off, the second the one GNOME's own tools write.
    if (keys->value(QStringLiteral("Hidden")) == u"true" ||
        keys->value(QStringLiteral("X-GNOME-Autostart-enabled")) == u"false")
        return Status::notRegistered;
    return Status::enabled;
}

std::expected<void, Error> XdgAutostart::registerItem()
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString program = utf8(programPath_);
    if (utf8.hasError())
        return std::unexpected(
            failure(QString::fromUtf8(programPath_),
                    QStringLiteral("The program's path is not UTF-8 text, which a desktop entry "
                                   "must be, so no entry could start it")));
    const auto bytes = entry(program);
    if (!bytes)
        return std::unexpected(bytes.error());

    if (auto created = createDirectories(configDirectory_ + QStringLiteral("/autostart")); !created)
        return std::unexpected(Error{created.error()});
    // Written in one step, so a desktop reading the folder at login never sees half an entry.
    if (auto written = writeFileAtomically(entryPath(), *bytes); !written)
        return std::unexpected(Error{written.error()});
    return {};
}

std::expected<void, Error> XdgAutostart::unregisterItem()
{
    const QString path = entryPath();
    // unlink, not a generic remove: it leaves a directory standing in the entry's place alone
    // and tells a missing file apart from a failure.
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return {};
    const int error = errno;
    // Either way there is no entry to remove.
    if (error == ENOENT || error == ENOTDIR)
        return {};
    return std::unexpected(failure(path, QString::fromLocal8Bit(std::strerror(error))));
}

std::expected<QByteArray, Error> XdgAutostart::entry(const QString& programPath)
{
    const auto exec = execValue(programPath);
    if (!exec)
        return std::unexpected(exec.error());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Omrel\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n")
                             .arg(*exec);
    return text.toUtf8();
}

std::expected<QString, Error> XdgAutostart::execValue(const QString& programPath)
{
    for (const QChar c : programPath) {
        if (!isRepresentable(c))
            return std::unexpected(
                failure(programPath, QStringLiteral("The path holds a control character that a "
                                                    "desktop entry cannot store")));
    }

    // Three layers, undone by the desktop in the opposite order: the argument's quoting, the
    // field codes, and the escapes of the key file's string values. The last doubles every
    // backslash the first one wrote, which is what the desktop entry rules ask for.
    QString argument;
    if (programPath.isEmpty() || std::any_of(programPath.begin(), programPath.end(), isReserved)) {
        argument = QStringLiteral("\"");
        for (const QChar c : programPath) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                argument += u'\\';
            argument += c;
        }
        argument += u'"';
    } else {
        argument = programPath;
    }

    QString value;
    for (const QChar c : argument) {
        switch (c.unicode()) {
        case u'%': value += QStringLiteral("%%"); break;
        case u'\\': value += QStringLiteral("\\\\"); break;
        case u'\n': value += QStringLiteral("\\n"); break;
        case u'\t': value += QStringLiteral("\\t"); break;
        case u'\r': value += QStringLiteral("\\r"); break;
        default: value += c;
        }
    }
    // GLib-based desktops look the program up before they expand field codes, so a program
    // whose path holds "%" (written "%%") is never found there. As an argument the path is
    // expanded first, as the rules say; the shell then runs that argument ($0) as it stands.
    // env would not do: it takes a path with "=" for a variable to set.
    if (programPath.contains(u'%'))
        value.prepend(QStringLiteral("/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" "));
    return value;
}

QString xdgConfigHome(const QProcessEnvironment& environment)
{
    const QString configured = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace omrel
