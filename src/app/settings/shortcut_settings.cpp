/*
 * Lets the user record, clear and reset shortcuts. While a recorder is active, its event filter on
 * the application takes the key presses; RecordedKey sorts them, offer hands the result to the
 * model, and stop removes the filter. recordingNow_ is shared by the recorders, so that at most
 * one records at a time. The button's title is read from the model in refresh, which also runs on
 * the model's signals.
 */
#include "app/settings/shortcut_settings.hpp"

#include "app/settings/recorded_key.hpp"
#include "app/settings/settings_parts.hpp"
#include "app/shared/app_model.hpp"
#include "app/widgets/box_layouts.hpp"
#include "app/widgets/push_button.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace omrel {

ShortcutRecorder::ShortcutRecorder(AppModel& model, HotkeyAction action, QWidget* parent)
    : QWidget(parent), model_(&model), action_(action), recordButton_(new PushButton),
      clearButton_(new SymbolButton(QStringLiteral("xmark.circle.fill"), 15)),
      messageLabel_(new NoteLabel(QString(), Theme::TextStyle::caption))
{
    const Strings& strings = model.strings();
    recordButton_->setTitleWeight(QFont::Medium);
    recordButton_->setAccessibleName(strings.name(action));
    clearButton_->setToolTip(strings[S::clearShortcut]);
    clearButton_->setAccessibleName(strings[S::clearShortcut]);
    messageLabel_->setColor(Theme::error(*this));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    buttons->addWidget(recordButton_, 0, Qt::AlignVCenter);
    buttons->addWidget(clearButton_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);

    auto* column = Box::column(this, 3);
    column->addLayout(buttons);
    column->addWidget(messageLabel_);

    connect(recordButton_, &QAbstractButton::clicked, this, [this] {
        if (recording_)
            stop();
        else
            start();
    });
    connect(clearButton_, &QAbstractButton::clicked, this, [this] { offer(std::nullopt); });
    connect(&model, &AppModel::settingsChanged, this, &ShortcutRecorder::refresh);
    connect(&model, &AppModel::hotkeyErrorsChanged, this, &ShortcutRecorder::refresh);
    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // Destroying a recorder in the middle of a recording still has to take the filter off and tell
    // the model. The child widgets that stop refreshes are alive until the base class destructor
    // runs.
    stop();
}

QString ShortcutRecorder::shownMessage() const
{
    if (message_)
        return *message_;
    const AppModel* model = model_.data();
    if (!model)
        return {};
    const auto& errors = model->hotkeyErrors();
    const auto error = errors.find(action_);
    return error != errors.end() ? error->second : QString();
}

void ShortcutRecorder::start()
{
    // Has to come before the model is told below: the other recorder's stop reports false, which
    // would cancel the true sent for this one.
    if (recordingNow_ && recordingNow_ != this)
        recordingNow_->stop();
    message_.reset();
    recording_ = true;
    recordingNow_ = this;
    if (model_)
        model_->setRecordingShortcut(true);
    // A filter on the application object sees a key before the widget that has the focus, in
    // whichever window that is.
    if (!listening_) {
        qApp->installEventFilter(this);
        listening_ = true;
    }
    refresh();
}

void ShortcutRecorder::stop()
{
    if (listening_) {
        qApp->removeEventFilter(this);
        listening_ = false;
    }
    // stop also runs on idle recorders, from hideEvent and the destructor. These must neither
    // clear another recorder's mark nor, by the check that follows, tell the model that recording
    // has ended.
    if (recordingNow_ == this)
        recordingNow_ = nullptr;
    if (!recording_)
        return;
    recording_ = false;
    if (model_)
        model_->setRecordingShortcut(false);
    refresh();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepted, so that no shortcut of any window acts on the keys being recorded.
        event->accept();
        return true;
    // An accepted override comes back as an ordinary key press. Returning true keeps it from the
    // focused widget, so that Space, for one, is recorded and does not click the record button.
    case QEvent::KeyPress: handleKeyPress(*static_cast<QKeyEvent*>(event)); return true;
    default: return QWidget::eventFilter(watched, event);
    }
}

void ShortcutRecorder::handleKeyPress(const QKeyEvent& event)
{
    if (!recording_)
        return;
    const RecordedKey key = RecordedKey::from(event);
    // When Ctrl, Shift and A go down in turn, the first two leave through the modifier case with
    // the recording still on; the third ends it. The stop case keeps the old shortcut, while
    // turnOff removes it.
    switch (key.kind) {
    case RecordedKey::Kind::modifier:
        // X11 reports the modifiers of a combination as presses of their own on the way down.
        return;
    case RecordedKey::Kind::stop: stop(); return;
    case RecordedKey::Kind::turnOff: offer(std::nullopt); break;
    case RecordedKey::Kind::shortcut: offer(key.hotkey); break;
    }
    // A refused shortcut ends the recording too. stop leaves message_ alone, so the reason stays
    // on show.
    stop();
}

void ShortcutRecorder::offer(const std::optional<Hotkey>& hotkey)
{
    if (!model_)
        return;
    // No answer means success and clears an older message. The model's signals may already have
    // run refresh during this call, with the old message_, so it has to run again afterwards.
    message_ = model_->setHotkey(hotkey, action_);
    refresh();
}

void ShortcutRecorder::hideEvent(QHideEvent* event)
{
    // Switching tabs or closing the window would otherwise leave the filter swallowing key presses
    // with no recorder in sight.
    stop();
    QWidget::hideEvent(event);
}

void ShortcutRecorder::refresh()
{
    if (!model_)
        return;
    const Strings& strings = model_->strings();
    const auto binding = model_->settings().hotkeys[action_];
    QString title;
    if (recording_)
        title = strings[S::typeShortcut];
    else if (binding)
        title = binding->display();
    else
        title = strings[S::off];
    recordButton_->setText(title);
    recordButton_->setKind(recording_ ? PushButton::Kind::prominent : PushButton::Kind::bordered);
    // Measured after the text and kind are set, as both can change the hint. A hint of 90 gives a
    // width of 110, one of 140 stays 140.
    recordButton_->setFixedWidth(std::max(minimumButtonWidth, recordButton_->sizeHint().width()));
    clearButton_->setVisible(binding.has_value() && !recording_);

    const QString shown = shownMessage();
    messageLabel_->setText(shown);
    messageLabel_->setVisible(!shown.isEmpty());
}

ShortcutSettings::ShortcutSettings(AppModel& model, QWidget* parent)
    : QWidget(parent), restoreDefaults_(new PushButton)
{
    const Strings& strings = model.strings();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(12);

    auto* grid = new QGridLayout;
    SettingsForm form(grid);
    // The recorder at index i belongs to the action at index i, which recorder() relies on.
    // recorders_ has four places, so a fifth action needs a larger array.
    for (std::size_t i = 0; i < allHotkeyActions.size(); ++i) {
        const HotkeyAction action = allHotkeyActions[i];
        recorders_[i] = new ShortcutRecorder(model, action);
        form.addRow(strings.name(action), recorders_[i], 24);
    }
    column->addLayout(grid);

    auto* help = new NoteLabel(strings[S::shortcutsHelp], Theme::TextStyle::callout);
    help->setColor(Theme::secondary(*this));
    column->addWidget(help);

    restoreDefaults_->setText(strings[S::resetDefaults]);
    connect(restoreDefaults_, &QAbstractButton::clicked, &model, &AppModel::resetHotkeys);
    column->addWidget(restoreDefaults_, 0, Qt::AlignLeft);
}

ShortcutRecorder* ShortcutSettings::recorder(HotkeyAction action) const
{
    // The action has to be in allHotkeyActions; for another one the index would lie past the last
    // recorder.
    const auto at = std::find(allHotkeyActions.begin(), allHotkeyActions.end(), action);
    return recorders_[static_cast<std::size_t>(at - allHotkeyActions.begin())];
}

} // namespace omrel
