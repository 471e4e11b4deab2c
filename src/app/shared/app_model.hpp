#pragma once

#include "app/shared/background_pictures.hpp"
#include "core/document/style.hpp"
#include "core/export/export.hpp"
#include "core/settings/hotkey.hpp"
#include "core/settings/store.hpp"
#include "core/settings/strings.hpp"
#include "platform/login_items.hpp"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace omrel {

// The application-wide state every window shares: the live settings, the registration errors
// of the global hot keys, whether a shortcut is being recorded, the text table of the run, the
// settings store and the decoded picture backgrounds. One lives for the whole run (or one
// command-line run). Main thread only.
//
// Every signal is emitted after the change it announces, so a slot reads the new state;
// `changed` follows each of the others, for observers that refresh on any change.
class AppModel final : public QObject {
    Q_OBJECT

public:
    // Loads the settings from the store. `loginItems` is the desktop's login-item service
    // (`LoginItems::forThisProgram()` in the program; a private folder in tests).
    AppModel(Store store, AppLanguage language, std::unique_ptr<LoginItems> loginItems,
             QObject* parent = nullptr);
    ~AppModel() override;

    const AppSettings& settings() const { return settings_; }
    const std::map<HotkeyAction, QString>& hotkeyErrors() const { return hotkeyErrors_; }
    bool isRecordingShortcut() const { return recordingShortcut_; }
    const Strings& strings() const { return strings_; }
    const Store& store() const { return store_; }

    // The one way to change the settings: `change` edits a copy; only a copy that differs is
    // published and then saved. A failed save is logged and otherwise ignored: the published
    // settings stay ahead of the file until the next save writes the whole record.
    void update(const std::function<void(AppSettings&)>& change);
    // The style new editors start with.
    void rememberStyle(const BeautifyStyle& style);

    // Binds the action to the hot key (none turns it off). Returns the message to show under
    // the action: the problem that stopped the binding (nothing changed, nothing called), else
    // the action's registration error as the hot-keys-changed callback left it.
    std::optional<QString> setHotkey(const std::optional<Hotkey>& hotkey, HotkeyAction action);
    // Back to the default bindings; the hot-keys-changed callback runs even when they already
    // were.
    void resetHotkeys();

    // Called synchronously after every setHotkey and resetHotkeys, to register the global hot
    // keys again and replace the hot-key errors. It runs only while `owner` lives, so the
    // callback may capture its owner as a plain pointer: the model neither keeps the owner
    // alive nor calls into one that is gone. No callback clears it.
    void setOnHotkeysChanged(QObject* owner, std::function<void()> callback);

    // Replaced as a whole after every registration of the global hot keys.
    void setHotkeyErrors(std::map<HotkeyAction, QString> errors);
    void setRecordingShortcut(bool recording);

    // Registers or unregisters the program as a login item. Returns none when that worked,
    // else the message to show. Either way `loginItemChanged` follows, so that views read the
    // status again.
    std::optional<QString> setLaunchAtLogin(bool enabled);
    // Read from the desktop each time: it is not kept in the settings.
    LoginItems::Status loginItemStatus() const;

    // The picture of a picture background, upright and at most 4096 pixels on its longer
    // side; none for every other kind of background and for a picture that cannot be shown.
    std::optional<QImage> backgroundImage(const Background& background);

signals:
    void settingsChanged();
    void hotkeyErrorsChanged();
    void recordingShortcutChanged(bool recording);
    void loginItemChanged();
    void changed();

private:
    void callHotkeysChanged();

    AppSettings settings_;
    std::map<HotkeyAction, QString> hotkeyErrors_;
    bool recordingShortcut_ = false;
    const Strings strings_;
    const Store store_;
    std::unique_ptr<LoginItems> loginItems_;
    BackgroundPictures backgroundCache_;
    QPointer<QObject> hotkeysChangedOwner_;
    std::function<void()> onHotkeysChanged_;
};

} // namespace omrel
