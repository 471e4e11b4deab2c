#include "core/settings/store.hpp"

#include "core/base/files.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtDebug>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace omrel {

QJsonValue toJson(const AppSettings& settings)
{
    QJsonObject object{
        {QStringLiteral("hotkeys"), toJson(settings.hotkeys)},
        {QStringLiteral("style"), toJson(settings.style)},
        {QStringLiteral("exportFormat"), toJson(settings.exportFormat)},
        {QStringLiteral("exportScale"), toJson(settings.exportScale)},
        {QStringLiteral("annotationColor"), toJson(settings.annotationColor)},
        {QStringLiteral("strokeSize"), toJson(settings.strokeSize)},
        {QStringLiteral("redactStyle"), toJson(settings.redactStyle)},
        {QStringLiteral("textFilled"), settings.textFilled},
        {QStringLiteral("playSound"), settings.playSound},
    };
    if (settings.lastSaveFolder)
        object.insert(QStringLiteral("lastSaveFolder"), *settings.lastSaveFolder);
    return object;
}

template <> Decoded<AppSettings> fromJson<AppSettings>(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());

    // Each key stands alone, so a damaged or older file still gives every readable field.
    AppSettings settings;
    const auto read = [&](const char* key, auto& field) {
        json::readLeniently(*object, key, field);
    };
    // A set that reads is taken whole, even an empty one: the user may have turned every
    // shortcut off.
    read("hotkeys", settings.hotkeys);
    read("style", settings.style);
    read("exportFormat", settings.exportFormat);
    read("exportScale", settings.exportScale);
    read("annotationColor", settings.annotationColor);
    read("strokeSize", settings.strokeSize);
    read("redactStyle", settings.redactStyle);
    read("textFilled", settings.textFilled);
    read("playSound", settings.playSound);
    if (const QJsonValue folder = object->value(QLatin1String("lastSaveFolder")); folder.isString())
        settings.lastSaveFolder = folder.toString();
    // The style's fractions may be out of range in the file; none of that reaches the program.
    settings.style = settings.style.normalized();
    return settings;
}

namespace {

Store::Error failure(const QString& path, const QString& reason)
{
    return {fileFailure(path, reason)};
}

std::expected<void, Store::Error> createDirectory(const QString& path)
{
    if (auto created = createDirectories(path); !created)
        return std::unexpected(Store::Error{created.error()});
    return {};
}

// The settings object in the file; none when there is no file or it cannot be read as
// settings at all (unreadable, oversized, not JSON, or not an object at the top).
std::optional<QJsonObject> readSettingsObject(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return std::nullopt;
    const QByteArray bytes = file.read(Store::maxSettingsFileSize + 1);
    if (bytes.size() > Store::maxSettingsFileSize)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// A file that is there but gave no settings would be lost to the next save.
bool needsKeepingAside(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0 && !readSettingsObject(path);
}

// Moves the file to the first free name of "<kept>", "<kept>-2", "<kept>-3", …, so that a
// copy kept earlier is never replaced.
std::expected<void, Store::Error> keepAside(const QString& path, const QString& kept)
{
    const QByteArray from = QFile::encodeName(path);
    for (int number = 1; number <= 1000; ++number) {
        const QString name = number == 1 ? kept : kept + u'-' + QString::number(number);
        const QByteArray to = QFile::encodeName(name);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) ==
            0)
            return {};
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return std::unexpected(Store::Error{fileFailure(name, errno)});
        // A file system that cannot refuse to replace: look first.
        struct stat info {};
        if (::lstat(to.constData(), &info) == 0)
            continue;
        if (::rename(from.constData(), to.constData()) == 0)
            return {};
        return std::unexpected(Store::Error{fileFailure(name, errno)});
    }
    return std::unexpected(
        failure(kept, QStringLiteral("Too many unreadable settings files are kept already")));
}

bool allFinite(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!allFinite(it.value()))
                return false;
        }
    }
    if (value.isArray()) {
        for (const QJsonValue element : value.toArray()) {
            if (!allFinite(element))
                return false;
        }
    }
    return true;
}

// A picture name read from the settings must stay inside the backgrounds folder and be a name
// the file system can hold.
bool isPictureName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(QChar(0)) &&
           !name.startsWith(u'.') && name.toUtf8().size() <= 255;
}

// The text after the last full stop of the file's name; a leading full stop (a hidden file)
// starts no extension.
QString extension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

} // namespace

QString Store::defaultDirectory(const QProcessEnvironment& environment)
{
    QString configured = environment.value(QStringLiteral("OMREL_DATA_DIR"));
    if (!configured.isEmpty()) {
        if (configured == u"~")
            configured = QDir::homePath();
        else if (configured.startsWith(u"~/"))
            configured = QDir::homePath() + configured.mid(1);
        return QFileInfo(configured).absoluteFilePath();
    }
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt passes a relative XDG_DATA_HOME through; the XDG rules say to ignore it, and a data
    // directory that moves with the working directory would lose the settings.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Omrel");
}

Store::Store(QString directory) : directory_(std::move(directory))
{
}

QString Store::settingsFile() const
{
    return directory_ + u'/' + settingsFileName;
}

QString Store::backgroundsDirectory() const
{
    return directory_ + u'/' + backgroundsFolderName;
}

AppSettings Store::loadSettings() const
{
    const auto object = readSettingsObject(settingsFile());
    if (!object)
        return {};
    return *fromJson<AppSettings>(*object);
}

std::expected<void, Store::Error> Store::save(const AppSettings& settings) const
{
    const QJsonValue value = toJson(settings);
    // Qt would write such a number as null, which reads back as a different record.
    if (!allFinite(value))
        return std::unexpected(
            Error{QStringLiteral("The settings hold a number that is not finite.")});
    const QByteArray bytes = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);

    const QString path = settingsFile();
    if (needsKeepingAside(path)) {
        if (auto kept = keepAside(path, directory_ + u'/' + unreadableFileName); !kept)
            return kept;
    }
    return writeAtomically(bytes, path);
}

std::expected<void, Store::Error> Store::writeAtomically(const QByteArray& bytes,
                                                         const QString& path) const
{
    if (auto created = createDirectory(directory_); !created)
        return created;
    if (auto written = writeFileAtomically(path, bytes); !written)
        return std::unexpected(Error{written.error()});
    return {};
}

std::expected<QString, Store::Error> Store::importBackground(const QString& sourcePath) const
{
    const QString folder = backgroundsDirectory();
    if (auto created = createDirectory(folder); !created)
        return std::unexpected(created.error());

    QString suffix = extension(sourcePath).toLower();
    if (suffix.isEmpty())
        suffix = QStringLiteral("png");
    const QString name = identifierText(newIdentifier()) + u'.' + suffix;
    const QString target = folder + u'/' + name;
    // A name the look-up would refuse would be a picture that can never be shown.
    if (!isPictureName(name))
        return std::unexpected(failure(target, QStringLiteral("File name too long")));

    QFile source;
    if (auto opened = openRegularFile(source, sourcePath); !opened)
        return std::unexpected(Error{opened.error()});
    // Written as any new file of ours, whatever rights the source carried.
    auto copy = AtomicFile::open(target);
    if (!copy)
        return std::unexpected(Error{copy.error()});
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(block.data(), block.size());
        if (read < 0)
            return std::unexpected(failure(sourcePath, source.errorString()));
        if (read == 0)
            break;
        if (auto written = copy->write(block.constData(), static_cast<std::size_t>(read)); !written)
            return std::unexpected(Error{written.error()});
    }
    if (auto committed = copy->commit(); !committed)
        return std::unexpected(Error{committed.error()});
    return name;
}

int Store::removeInterruptedSaves() const
{
    return removeInterruptedWrites(settingsFile());
}

std::optional<QString> Store::backgroundURL(const QString& name) const
{
    if (!isPictureName(name))
        return std::nullopt;
    const QString path = backgroundsDirectory() + u'/' + name;
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

void logSaveFailure(const Store::Error& error)
{
    qWarning().noquote() << QStringLiteral("Omrel: could not save settings: ") + error.description;
}

} // namespace omrel
