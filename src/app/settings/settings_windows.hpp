#pragma once

#include "app/settings/settings_services.hpp"
#include "app/settings/settings_view.hpp"

#include <QWidget>

#include <functional>

namespace omrel {

class AppModel;
class PermissionView;
struct Strings;

// The settings window: made once, with the tab it first opens on, and kept for the whole run.
// Closing it only hides it, so its tab and a shown launch-at-login error are still there the
// next time. Its size follows the current tab; the user cannot resize it.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    SettingsWindow(AppModel& model, SettingsServices services, SettingsTab tab,
                   QWidget* parent = nullptr);

    SettingsView* view() const { return view_; }

    // Switches every open settings window to the tab (through the tab notice) and brings this
    // one to the front as the active window; centred on the screen the first time.
    void showTab(SettingsTab tab);

private:
    SettingsView* view_;
    bool placed_ = false;
};

// The screen-capture prompt's window, made once and reused. The callbacks decide what the
// buttons do (typically: open the settings page, then close the window).
class PermissionWindow final : public QWidget {
    Q_OBJECT

public:
    PermissionWindow(const Strings& strings, const QUrl& settingsPage, bool x11Session,
                     std::function<void()> onOpenSettings, std::function<void()> onClose,
                     QWidget* parent = nullptr);

    PermissionView* view() const { return view_; }

    // Brings the window to the front as the active window; centred the first time.
    void present();

private:
    PermissionView* view_;
    bool placed_ = false;
};

} // namespace omrel
