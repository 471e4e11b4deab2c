#pragma once

#include "core/settings/hotkey.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;

namespace omrel {

class AppModel;
class NoteLabel;
class PushButton;
class SymbolButton;

// One action's shortcut: a button that shows it and, once clicked, takes the next key press as
// the new one; a button that turns it off; and under them, in red, what went wrong.
//
// While it records, every key press of the program comes here first and goes nowhere else, and
// the model says a shortcut is being recorded (the program lets go of its global shortcuts
// meanwhile, so that pressing one records it instead of starting a capture).
class ShortcutRecorder final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumButtonWidth = 110;

    ShortcutRecorder(AppModel& model, HotkeyAction action, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    HotkeyAction action() const { return action_; }
    bool isRecording() const { return recording_; }
    // The answer of the last recording or turning off.
    const std::optional<QString>& message() const { return message_; }
    // The red line as shown: the message, else the action's registration error; empty for none.
    QString shownMessage() const;

    PushButton* recordButton() const { return recordButton_; }
    SymbolButton* clearButton() const { return clearButton_; }

    // Starting one recorder ends any other's recording first.
    void start();
    void stop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handleKeyPress(const QKeyEvent& event);
    void offer(const std::optional<Hotkey>& hotkey);
    void refresh();

    QPointer<AppModel> model_;
    HotkeyAction action_;
    bool recording_ = false;
    bool listening_ = false;
    std::optional<QString> message_;
    PushButton* recordButton_;
    SymbolButton* clearButton_;
    NoteLabel* messageLabel_;

    static inline QPointer<ShortcutRecorder> recordingNow_;
};

// The Shortcuts tab: a recorder for each action, a word of help and Restore Defaults.
class ShortcutSettings final : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutSettings(AppModel& model, QWidget* parent = nullptr);

    ShortcutRecorder* recorder(HotkeyAction action) const;
    PushButton* restoreDefaultsButton() const { return restoreDefaults_; }

private:
    std::array<ShortcutRecorder*, 4> recorders_{};
    PushButton* restoreDefaults_;
};

} // namespace omrel
