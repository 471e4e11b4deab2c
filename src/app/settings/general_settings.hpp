#pragma once

#include "app/settings/settings_services.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace omrel {

class AppModel;
class NoteLabel;
class PushButton;
class SymbolLabel;
class ToggleSwitch;

// The General tab: open at login, the capture sound, whether the program may read the screen,
// and the privacy note. The switches carry their titles beside them, so the column of titles
// holds only the screen row's and leaves the controls room for longer texts.
class GeneralSettings final : public QWidget {
    Q_OBJECT

public:
    GeneralSettings(AppModel& model, SettingsServices services, QWidget* parent = nullptr);

    // Whether the screen may be read, as last seen when the tab appeared.
    bool allowed() const { return allowed_; }
    // The message of the last failed change of the login item.
    const std::optional<QString>& launchError() const { return launchError_; }

    ToggleSwitch* launchAtLoginSwitch() const { return launchAtLogin_; }
    ToggleSwitch* playSoundSwitch() const { return playSound_; }
    NoteLabel* approvalNote() const { return approvalNote_; }
    NoteLabel* launchErrorLabel() const { return launchErrorLabel_; }
    SymbolLabel* permissionState() const { return permissionState_; }
    // Shown while the screen may not be read, if the desktop has a page that grants it.
    PushButton* openSettingsButton() const { return openSettings_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setLaunchAtLogin(bool on);
    void refreshLoginItem();
    void refreshPermission();

    QPointer<AppModel> model_;
    SettingsServices services_;
    bool allowed_ = false;
    std::optional<QString> launchError_;
    ToggleSwitch* launchAtLogin_;
    NoteLabel* approvalNote_;
    NoteLabel* launchErrorLabel_;
    ToggleSwitch* playSound_;
    SymbolLabel* permissionState_;
    PushButton* openSettings_;
};

// A symbol followed by a text, both in one colour; the text wraps when there is no room.
class SymbolLabel final : public QWidget {
    Q_OBJECT

public:
    explicit SymbolLabel(QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& text, const QColor& color);
    const QString& symbol() const { return symbol_; }
    const QString& text() const { return text_; }
    const QColor& color() const { return color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static int textWidth(int width);

    QString symbol_;
    QString text_;
    QColor color_;
};

} // namespace omrel
