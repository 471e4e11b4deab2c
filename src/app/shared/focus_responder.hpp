#pragma once

class QWidget;

namespace omrel {

// The edit commands of the Edit menu and of the edit shortcuts.
enum class EditCommand { undo, redo, cut, copy, paste, deleteSelection, selectAll };

// The focused widget as the first to answer an edit command, before the window around it: a
// text field being edited undoes its own typing and copies its own selection.
namespace FocusResponder {

// The text field behind a focused widget: the widget itself for a line edit or a text edit
// (plain or rich), the line edit inside a spin box or an editable combo box; none otherwise.
QWidget* textField(QWidget* focus);

// Whether the widget answers the command: a text field answers all of them; any other widget
// answers those it has a slot of the same name for (`cut()`, `copy()`, `paste()`, `undo()`,
// `redo()`, `selectAll()`).
bool answers(const QWidget* widget, EditCommand command);
// Whether the command would do something now. A text field knows (something selected to copy,
// something typed to undo, not read-only for what changes it); for another widget that answers,
// always.
bool canPerform(const QWidget* widget, EditCommand command);
// Sends the command to the widget; false when it does not answer it.
bool perform(QWidget* widget, EditCommand command);

} // namespace FocusResponder

} // namespace omrel
