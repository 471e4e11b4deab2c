#include "app/shell/edit_shortcuts.hpp"

#include "app/shared/focus_responder.hpp"
#include "core/settings/hotkey.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace omrel::EditShortcuts {

namespace {

// The letter on the key, whatever Shift or the layout's other levels make of it. A layout
// without Latin letters (Cyrillic, Greek) still has Ctrl+C on the key where C would be, as
// every other program on the desktop does; the key's position tells which that is.
std::optional<char> letterOf(const QKeyEvent& event)
{
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<char>('a' + (key - Qt::Key_A));
    // X11 reports the X keycode, the Linux input code plus 8; other platforms report 0.
    const quint32 scanCode = event.nativeScanCode();
    if (scanCode <= 8)
        return std::nullopt;
    const auto code = KeyCode::fromLinuxKeyCode(scanCode - 8);
    const auto name = code ? Hotkey::keyName(*code) : std::nullopt;
    if (!name || name->size() != 1 || !name->at(0).isLetter() || name->at(0).unicode() > 'Z')
        return std::nullopt;
    return static_cast<char>(name->at(0).toLower().unicode());
}

EditCommand editCommand(Command command)
{
    switch (command) {
    case Command::cut: return EditCommand::cut;
    case Command::copy: return EditCommand::copy;
    case Command::paste: return EditCommand::paste;
    case Command::selectAll: return EditCommand::selectAll;
    case Command::undo: return EditCommand::undo;
    case Command::redo: return EditCommand::redo;
    case Command::close: break;
    }
    return EditCommand::undo;
}

class Filter final : public QObject {
public:
    Filter(Context context, QObject* parent) : QObject(parent), context_(std::move(context)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* window = widget->window();
        // A key press travels from the window system's window to the focused widget and on up
        // through its parents while no one takes it; it is looked at once, where it arrives
        // first among the widgets. Menus and other pop-ups keep their own keys.
        QWidget* focus = window->focusWidget();
        if (widget != (focus ? focus : window) || window->windowType() == Qt::Popup)
            return false;
        if (context_.isEditorWindow && context_.isEditorWindow(window))
            return false;
        const auto command = commandFor(*static_cast<QKeyEvent*>(event));
        if (!command)
            return false;
        if (*command == Command::close) {
            window->close();
            return true;
        }
        QWidget* field = FocusResponder::textField(focus);
        return FocusResponder::perform(field ? field : focus, editCommand(*command));
    }

private:
    Context context_;
};

bool installed = false;

} // namespace

std::optional<Command> commandFor(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers held = event.modifiers();
    if ((held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != Qt::ControlModifier)
        return std::nullopt;
    const auto letter = letterOf(event);
    if (!letter)
        return std::nullopt;
    if (held & Qt::ShiftModifier)
        return *letter == 'z' ? std::optional(Command::redo) : std::nullopt;
    switch (*letter) {
    case 'x': return Command::cut;
    case 'c': return Command::copy;
    case 'v': return Command::paste;
    case 'a': return Command::selectAll;
    case 'z': return Command::undo;
    case 'w': return Command::close;
    default: return std::nullopt;
    }
}

bool install(Context context)
{
    if (installed || !qApp)
        return false;
    installed = true;
    qApp->installEventFilter(new Filter(std::move(context), qApp));
    return true;
}

} // namespace omrel::EditShortcuts
