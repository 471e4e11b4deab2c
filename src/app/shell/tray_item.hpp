#pragma once

#include "app/shared/menus.hpp"
#include "core/settings/hotkey.hpp"

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace omrel {

class AppModel;

// One row of the tray menu: a command with its text, the keys shown beside it and its symbol,
// or a separator (no command).
struct TrayMenuEntry {
    enum class Command {
        captureArea,
        captureWindow,
        captureFullScreen,
        captureText,
        openImage,
        pasteImage,
        showSettings,
        showAbout,
        quit,
    };

    std::optional<Command> command;
    QString text;
    QKeySequence keys; // shown only: the global hot keys work through the hot-key centre
    QString symbol;    // a name of Icons, or empty

    bool operator==(const TrayMenuEntry&) const = default;
};

// The tray menu for the current bindings. A capture item shows its global hot key when the
// key's name is one character ("Ctrl+Alt+A", "Ctrl+Shift+4"), and no keys for a longer name
// (Space, F5), an unnamed key or no binding at all.
std::vector<TrayMenuEntry> trayMenuEntries(const Strings& strings, const HotkeySet& hotkeys);

// The keys of a global hot key as a menu shows them: control, option, shift and command become
// Ctrl, Alt, Shift and Meta (the Super key). None unless the key's name is one character.
std::optional<QKeySequence> menuKeys(const Hotkey& hotkey);

// Keys as the program writes them everywhere (Hotkey::display): Ctrl, Alt, Shift, Super, key.
QString shortcutText(const QKeySequence& keys);

// The program's item in the desktop's system tray: the viewfinder icon, the tool tip and a menu
// that is rebuilt from the current settings every time it opens and whenever they change. A
// left click opens the menu as a right click does.
class TrayItem final : public QObject {
    Q_OBJECT

public:
    TrayItem(AppModel& model, ShellActions actions, QObject* parent = nullptr);
    ~TrayItem() override;

    // Whether the desktop shows tray items at all. Without one the program would be invisible,
    // so the delegate opens the settings window at start instead.
    static bool isAvailable();

    void show();

    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* menu() const { return menu_.get(); }

    void rebuildMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateIcon();
    void nameIconWindow(QObject* object) const;
    void run(TrayMenuEntry::Command command) const;

    QPointer<AppModel> model_;
    ShellActions actions_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_;
};

} // namespace omrel
