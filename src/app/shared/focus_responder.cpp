/*
 * Decides whether a widget takes an edit command and whether the command would do something now,
 * and carries it out. Text fields are recognised by class and asked about their selection, undo
 * history and read-only state; other widgets count when Qt's meta-object lists a slot with the
 * command's name. perform relies on both checks, then calls the slot by name, except that deleting
 * a selection is done class by class.
 */
#include "app/shared/focus_responder.hpp"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace omrel::FocusResponder {

namespace {

// These names serve both the lookup in hasSlot and the call in perform, so they must match the
// slots exactly. Null means that no slot stands for the command, which keeps widgets other than
// text fields from answering deleteSelection.
const char* slotName(EditCommand command)
{
    switch (command) {
    case EditCommand::undo: return "undo";
    case EditCommand::redo: return "redo";
    case EditCommand::cut: return "cut";
    case EditCommand::copy: return "copy";
    case EditCommand::paste: return "paste";
    case EditCommand::selectAll: return "selectAll";
    case EditCommand::deleteSelection: return nullptr;
    }
    return nullptr;
}

// Only a slot without parameters matches, as in "copy()", inherited ones included; a signal or a
// plain invokable method of that name does not count.
bool hasSlot(const QWidget& widget, EditCommand command)
{
    const char* name = slotName(command);
    if (!name)
        return false;
    const QByteArray signature = QByteArray(name) + "()";
    const int index = widget.metaObject()->indexOfMethod(signature.constData());
    return index >= 0 && widget.metaObject()->method(index).methodType() == QMetaMethod::Slot;
}

// A QTextEdit and a QPlainTextEdit offer the same editing interface without sharing a base that
// has it.
template <class Edit> bool canPerformIn(const Edit& edit, EditCommand command)
{
    const bool writable = !edit.isReadOnly();
    const bool selected = edit.textCursor().hasSelection();
    switch (command) {
    case EditCommand::undo: return writable && edit.document()->isUndoAvailable();
    case EditCommand::redo: return writable && edit.document()->isRedoAvailable();
    case EditCommand::cut:
    case EditCommand::deleteSelection: return writable && selected;
    case EditCommand::copy: return selected;
    // canPaste() covers both a read-only field and a clipboard with nothing the field can insert.
    case EditCommand::paste: return edit.canPaste();
    case EditCommand::selectAll: return !edit.document()->isEmpty();
    }
    return false;
}

// textCursor() returns a copy. Removing through it changes the document itself, and setting it
// back makes it the field's cursor.
template <class Edit> void deleteSelectionIn(Edit& edit)
{
    QTextCursor cursor = edit.textCursor();
    cursor.removeSelectedText();
    edit.setTextCursor(cursor);
}

bool canPerformIn(const QLineEdit& edit, EditCommand command)
{
    const bool writable = !edit.isReadOnly();
    // A password's characters never leave the field.
    const bool readable = edit.echoMode() == QLineEdit::Normal;
    switch (command) {
    case EditCommand::undo: return writable && edit.isUndoAvailable();
    case EditCommand::redo: return writable && edit.isRedoAvailable();
    case EditCommand::cut: return writable && readable && edit.hasSelectedText();
    case EditCommand::copy: return readable && edit.hasSelectedText();
    // Unlike the text edits above, a line edit is not asked what the clipboard holds.
    case EditCommand::paste: return writable;
    // Deleting takes no text out of the field, so it works in a password field too.
    case EditCommand::deleteSelection: return writable && edit.hasSelectedText();
    case EditCommand::selectAll: return !edit.text().isEmpty();
    }
    return false;
}

// False for null as well, so textField can pass on a missing focus unchecked.
bool isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

QWidget* textField(QWidget* focus)
{
    if (isTextField(focus))
        return focus;
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        return combo->isEditable() ? combo->lineEdit() : nullptr;
    // The spin box's own accessor for its line edit is protected, so the edit is looked up among
    // the direct children.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))
        return spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    return nullptr;
}

bool answers(const QWidget* widget, EditCommand command)
{
    if (!widget)
        return false;
    // Text fields come first because deleteSelection has no slot to find.
    return isTextField(widget) || hasSlot(*widget, command);
}

bool canPerform(const QWidget* widget, EditCommand command)
{
    if (auto* line = qobject_cast<const QLineEdit*>(widget))
        return canPerformIn(*line, command);
    if (auto* text = qobject_cast<const QTextEdit*>(widget))
        return canPerformIn(*text, command);
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return canPerformIn(*plain, command);
    // Null fails every cast above and ends here as false.
    return answers(widget, command);
}

// True means that the command was taken, even if it changed nothing, so a caller should not pass
// it on to another target.
bool perform(QWidget* widget, EditCommand command)
{
    if (!answers(widget, command))
        return false;
    // A field answers every command, but one it cannot do now (undo with nothing typed, paste
    // into a read-only field) leaves it as it is.
    if (isTextField(widget) && !canPerform(widget, command))
        return true;
    if (command == EditCommand::deleteSelection) {
        // Without a selection del() would remove the character after the cursor; the canPerform
        // check above has made sure there is one.
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            line->del();
        else if (auto* text = qobject_cast<QTextEdit*>(widget))
            deleteSelectionIn(*text);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
            deleteSelectionIn(*plain);
        return true;
    }
    // The name is never null here, as deleteSelection has already returned. The direct connection
    // runs the slot before this returns.
    return QMetaObject::invokeMethod(widget, slotName(command), Qt::DirectConnection);
}

} // namespace omrel::FocusResponder
