#pragma once

#include "core/base/json.hpp"
#include "core/document/annotation.hpp"
#include "core/document/color.hpp"
#include "core/document/style.hpp"
#include "core/export/export.hpp"
#include "core/settings/hotkey.hpp"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringView>

#include <expected>
#include <optional>

namespace omrel {

// What the program remembers between runs. A default-made record is the default settings;
// no other place defines them.
struct AppSettings {
    HotkeySet hotkeys = HotkeySet::defaults();
    // The style every new editor starts with.
    BeautifyStyle style;
    ExportFormat exportFormat = ExportFormat::png;
    ExportScale exportScale = ExportScale::x2;
    // The editor's drawing options for new annotations.
    RGBA annotationColor = AnnotationPalette::defaultColor();
    StrokeSize strokeSize = StrokeSize::medium;
    RedactStyle redactStyle = RedactStyle::pixelate;
    bool textFilled = true;
    bool playSound = true;
    // The folder of the last image saved through the save panel.
    std::optional<QString> lastSaveFolder;

    bool operator==(const AppSettings&) const = default;
};

// One object keyed by field name; "lastSaveFolder" only when there is one.
QJsonValue toJson(const AppSettings& settings);
// Lenient: a key that is missing, null or unreadable takes its default. Fails only when the
// value is no object.
template <> Decoded<AppSettings> fromJson<AppSettings>(const QJsonValue& value);

// The data directory: "settings.json" and the imported background pictures. Holds nothing but
// the directory's path; the directory is created only when something is written into it.
class Store {
public:
    // A failed step, described by the file system's own message where it gave one.
    struct Error {
        QString description;
        bool operator==(const Error&) const = default;
    };

    static inline const QString settingsFileName = QStringLiteral("settings.json");
    static inline const QString backgroundsFolderName = QStringLiteral("Backgrounds");
    // A settings file that could not be read as settings is kept under this name when a save
    // would otherwise replace it; when that name is taken, under the first free one of
    // "<name>-2", "<name>-3", …
    static inline const QString unreadableFileName = QStringLiteral("settings.json.unreadable");
    // A settings file is a few kilobytes; anything larger is not read into memory.
    static constexpr qint64 maxSettingsFileSize = 1 << 20;

    // `OMREL_DATA_DIR` when set and not empty (a leading "~" is the home directory; a relative
    // path is taken from the working directory), else "Omrel" in the user's XDG data folder.
    static QString defaultDirectory(const QProcessEnvironment& environment);

    explicit Store(QString directory);

    const QString& directory() const { return directory_; }
    QString settingsFile() const;
    QString backgroundsDirectory() const;

    // Never fails: whatever cannot be read takes its default.
    AppSettings loadSettings() const;
    // Writes the whole record; on failure the settings file is as it was.
    std::expected<void, Error> save(const AppSettings& settings) const;
    // Removes what saves cut short by a killed program left beside the settings file (their
    // temporary files, never anything else). Called once at start; returns how many.
    int removeInterruptedSaves() const;
    // Creates the data directory with any missing parents, then replaces `path` in one step.
    std::expected<void, Error> writeAtomically(const QByteArray& bytes, const QString& path) const;

    // Copies a picture (a regular file) into the backgrounds folder under a new name and
    // returns that name. The copy is a new file of ours: the source's rights are not copied.
    std::expected<QString, Error> importBackground(const QString& sourcePath) const;
    // The path of an imported picture; none for a name that could leave the folder or for a
    // picture that is gone.
    std::optional<QString> backgroundURL(const QString& name) const;

private:
    QString directory_;
};

// The one line every settings writer logs when a save fails; nothing else is done about it.
void logSaveFailure(const Store::Error& error);

} // namespace omrel
