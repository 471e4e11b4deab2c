/*
 * Holds the settings and the state that windows share, and signals their changes. Edits to the
 * settings go through update, which compares, signals and then saves. Hotkey changes also run the
 * registered callback; the errors it causes have to be set through setHotkeyErrors before it
 * returns, because setHotkey reads them right after.
 */
#include "app/shared/app_model.hpp"

#include <cassert>
#include <utility>
#include <variant>

namespace omrel {

// The settings are loaded from the parameter, so settings_ has to be initialised before store_
// moves it away.
AppModel::AppModel(Store store, AppLanguage language, std::unique_ptr<LoginItems> loginItems,
                   QObject* parent)
    : QObject(parent), settings_(store.loadSettings()), strings_(language),
      store_(std::move(store)), loginItems_(std::move(loginItems))
{
    assert(loginItems_);
    // A save cut short by a killed program leaves its temporary file behind.
    store_.removeInterruptedSaves();
}

AppModel::~AppModel() = default;

void AppModel::update(const std::function<void(AppSettings&)>& change)
{
    // Working on a copy lets an edit that changes nothing end without a signal or a save.
    AppSettings copy = settings_;
    change(copy);
    if (copy == settings_)
        return;
    settings_ = std::move(copy);
    emit settingsChanged();
    emit changed();
    // Saved after the signals: if writing fails, the new settings still hold for this run and the
    // failure is logged.
    if (auto saved = store_.save(settings_); !saved)
        logSaveFailure(saved.error());
}

void AppModel::rememberStyle(const BeautifyStyle& style)
{
    update([&](AppSettings& settings) { settings.style = style; });
}

std::optional<QString> AppModel::setHotkey(const std::optional<Hotkey>& hotkey, HotkeyAction action)
{
    if (hotkey) {
        // Checked before anything changes, so a refused hotkey leaves the old binding in place.
        if (const auto problem = settings_.hotkeys.problem(*hotkey, action))
            return strings_.message(*problem);
    }
    update([&](AppSettings& settings) { settings.hotkeys.set(action, hotkey); });
    // Runs even when update found no difference, so offering the same shortcut again still reaches
    // the callback.
    callHotkeysChanged();
    if (const auto error = hotkeyErrors_.find(action); error != hotkeyErrors_.end())
        return error->second;
    return std::nullopt;
}

void AppModel::resetHotkeys()
{
    update([](AppSettings& settings) { settings.hotkeys = HotkeySet::defaults(); });
    callHotkeysChanged();
}

void AppModel::setOnHotkeysChanged(QObject* owner, std::function<void()> callback)
{
    hotkeysChangedOwner_ = owner;
    onHotkeysChanged_ = std::move(callback);
}

void AppModel::callHotkeysChanged()
{
    if (onHotkeysChanged_ && hotkeysChangedOwner_)
        onHotkeysChanged_();
}

void AppModel::setHotkeyErrors(std::map<HotkeyAction, QString> errors)
{
    if (errors == hotkeyErrors_)
        return;
    hotkeyErrors_ = std::move(errors);
    emit hotkeyErrorsChanged();
    emit changed();
}

void AppModel::setRecordingShortcut(bool recording)
{
    if (recording == recordingShortcut_)
        return;
    recordingShortcut_ = recording;
    emit recordingShortcutChanged(recording);
    emit changed();
}

std::optional<QString> AppModel::setLaunchAtLogin(bool enabled)
{
    const auto result = enabled ? loginItems_->registerItem() : loginItems_->unregisterItem();
    // Sent on failure as well, so that listeners can read the real status again.
    emit loginItemChanged();
    emit changed();
    if (!result)
        return strings_.format(S::launchAtLoginFailed, result.error().description);
    return std::nullopt;
}

LoginItems::Status AppModel::loginItemStatus() const
{
    return loginItems_->status();
}

std::optional<QImage> AppModel::backgroundImage(const Background& background)
{
    // Null for a background that is not an image, so the cache is asked for pictures only.
    const auto* picture = std::get_if<background::Image>(&background);
    if (!picture)
        return std::nullopt;
    return backgroundCache_.image(store_, picture->name);
}

} // namespace omrel
