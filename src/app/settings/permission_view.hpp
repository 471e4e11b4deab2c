#pragma once

#include "core/settings/strings.hpp"

#include <QUrl>
#include <QWidget>

#include <functional>

namespace omrel {

class NoteLabel;
class PushButton;

// Shown instead of a capture when the program may not read the screen: what is missing and
// how to get it. It decides nothing itself; its two buttons call back whoever shows it.
// Escape is "Not now"; Return opens the settings, or is "Not now" as well when the desktop has
// no settings page to open. Without an X11 session it offers no step at all: nothing the user
// allows would help, only another session.
class PermissionView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 460;
    static constexpr int padding = 22;
    static constexpr int iconSide = 48;

    PermissionView(const Strings& strings, const QUrl& settingsPage, bool x11Session,
                   std::function<void()> onOpenSettings, std::function<void()> onClose,
                   QWidget* parent = nullptr);

    PushButton* notNowButton() const { return notNow_; }
    // None when there is no settings page to open, or no X11 session.
    PushButton* openSettingsButton() const { return openSettings_; }
    // The line under the explanation: the step after allowing, or why there is none.
    QString hint() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onOpenSettings_;
    std::function<void()> onClose_;
    PushButton* notNow_;
    PushButton* openSettings_ = nullptr;
    NoteLabel* hint_;
};

} // namespace omrel
