#pragma once

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace omrel {

// The usual editing shortcuts (Ctrl+X, C, V, A, Z, Shift+Ctrl+Z and Ctrl+W) in the program's
// windows that have no menu bar of their own to carry them: the settings window, the permission
// prompt, the dialogs. Editor windows route their keys themselves. Each editor's menu bar
// answers only in its own window, so the window a press goes to decides, whatever else is open.
namespace EditShortcuts {

enum class Command { cut, copy, paste, selectAll, undo, redo, close };

// What a key press asks for: with exactly Ctrl of Ctrl, Alt and Super held (Shift and the
// rest do not matter), the key's unshifted letter decides. None for anything else.
std::optional<Command> commandFor(const QKeyEvent& event);

struct Context {
    // Whether a top-level window is an editor's: its key presses are left alone.
    std::function<bool(const QWidget* window)> isEditorWindow;
};

// Installs the shortcuts for the rest of the process: an application-wide filter of key
// presses. The first call installs it; later calls change nothing and return false.
bool install(Context context);

} // namespace EditShortcuts

} // namespace omrel
