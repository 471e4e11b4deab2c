#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <expected>
#include <memory>

namespace omrel {

// Whether the desktop starts the program when the user logs in. The desktop owns the truth:
// nothing of it is kept in the settings, and the status is read afresh whenever it is shown.
class LoginItems {
public:
    enum class Status {
        notRegistered,
        enabled,
        // The desktop holds the item but waits for the user to allow it. XDG autostart has
        // no such step; the settings window still shows a note for it.
        requiresApproval,
        // Something stands where the item belongs that the desktop cannot use as ours.
        notFound,
    };

    struct Error {
        QString description;
        bool operator==(const Error&) const = default;
    };

    virtual ~LoginItems() = default;

    virtual Status status() const = 0;
    virtual std::expected<void, Error> registerItem() = 0;
    // Removing an item that is not there succeeds.
    virtual std::expected<void, Error> unregisterItem() = 0;

    // The real program's item: XDG autostart in the user's configuration folder, starting the
    // executable that is running now.
    static std::unique_ptr<LoginItems> forThisProgram();
};

// An autostart entry "omrel.desktop" in `<configDirectory>/autostart`, which starts
// `programPath` (an absolute path, taken as it stands) with no arguments.
class XdgAutostart final : public LoginItems {
public:
    static inline const QString fileName = QStringLiteral("omrel.desktop");
    // An entry is a few lines; a larger file is not read into memory.
    static constexpr qint64 maxEntrySize = 64 * 1024;

    XdgAutostart(QString configDirectory, QString programPath);
    // The path as the file system names it. A desktop entry is UTF-8 text, so a path that is
    // not valid UTF-8 cannot be written into one: registering it fails.
    XdgAutostart(QString configDirectory, QByteArray nativeProgramPath);

    QString entryPath() const;

    Status status() const override;
    std::expected<void, Error> registerItem() override;
    std::expected<void, Error> unregisterItem() override;

    // The entry's whole text.
    static std::expected<QByteArray, Error> entry(const QString& programPath);
    // The value of an `Exec` key that runs exactly `programPath`, quoted and escaped so that no
    // character of it is read as a field code, a quote, a shell word or a line of its own.
    // A path with "%" is started through /bin/sh, which runs its argument as it stands. Fails
    // for a character a desktop entry cannot hold (a control character other than tab, line
    // feed and carriage return).
    static std::expected<QString, Error> execValue(const QString& programPath);

private:
    QString configDirectory_;
    QByteArray programPath_;
};

// `$XDG_CONFIG_HOME` when it is an absolute path, else "~/.config": the XDG rules say a
// relative value is to be ignored.
QString xdgConfigHome(const QProcessEnvironment& environment);

} // namespace omrel
