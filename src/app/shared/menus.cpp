/*
 * Builds the main menu bar and keeps its items current. Items run a shell callback, act on the
 * window around the bar, or go through a MainMenuRouter, which prefers the focused text field to
 * the editor. The router belongs to the bar and sets the enabled states again on focus, field and
 * editor signals. Targets are looked up when an item is triggered, through guarded pointers,
 * because an editor or a window can be gone by then.
 */
#include "app/shared/menus.hpp"

#include "app/shared/focus_responder.hpp"
#include "core/settings/strings.hpp"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <map>

namespace omrel {

namespace {

// A "&" in a menu text marks the next letter as the mnemonic; ours are plain texts.
QString plain(QString text)
{
    // Doubling makes the character show as itself: "Cut & Paste" becomes "Cut && Paste".
    return text.replace(u'&', QStringLiteral("&&"));
}

// The menu owns the action and is the context of the connection, so both end with it. An empty
// `run` gives an item that does nothing, and empty `keys` give one without a shortcut.
QAction* addItem(QMenu* menu, const QString& text, const QKeySequence& keys,
                 std::function<void()> run)
{
    QAction* action = menu->addAction(plain(text));
    action->setShortcut(keys);
    QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] {
        if (run)
            run();
    });
    return action;
}

// The extra modifiers are added to Ctrl: Key_Z with ShiftModifier gives Ctrl+Shift+Z.
QKeySequence ctrl(Qt::Key key, Qt::KeyboardModifiers extra = {})
{
    return QKeySequence(QKeyCombination(Qt::ControlModifier | extra, key));
}

// Sends the Edit and File items of one menu bar to the focused text field or the editor, and
// keeps their enabled states current.
class MainMenuRouter final : public QObject {
public:
    // The bar is the parent, so the router is deleted with it and needs no other owner. `editor`
    // may be null; the items that depend on it then stay disabled.
    MainMenuRouter(QMenuBar* bar, EditorWindowActions* editor)
        : QObject(bar), bar_(bar), editor_(editor)
    {
        if (editor)
            connect(editor, &EditorWindowActions::editStateChanged, this, &MainMenuRouter::refresh);
        // The focused field decides the Edit items, so focus moving in or out of one changes
        // them; while a field has the focus it also takes its own shortcuts first.
        connect(qApp, &QApplication::focusChanged, this, &MainMenuRouter::refresh);
    }

    // refresh reaches only the actions registered here and in addEditorItem. A command holds one
    // action, so registering it twice keeps the later one.
    void addEditItem(EditCommand command, QAction* action) { editItems_[command] = action; }
    void addEditorItem(QAction* action) { editorItems_.push_back(action); }

    // Picks the target afresh on each call. A focused text field takes the command even when it
    // can do nothing with it: undo in a field with no typing to undo does not fall through to the
    // editor.
    void perform(EditCommand command)
    {
        QWidget* focus = focusWidget();
        if (QWidget* field = FocusResponder::textField(focus)) {
            FocusResponder::perform(field, command);
            return;
        }
        // With no text field focused, these three go to the focused widget if it has such a slot
        // and never reach the editor. A missing focus is simply not answered.
        switch (command) {
        case EditCommand::cut:
        case EditCommand::paste:
        case EditCommand::selectAll: FocusResponder::perform(focus, command); return;
        default: break;
        }
        // The remaining four go to the editor, which may have been destroyed since the menu was
        // built.
        EditorWindowActions* editor = editor_.data();
        if (!editor)
            return;
        switch (command) {
        case EditCommand::undo: editor->undo(); break;
        case EditCommand::redo: editor->redo(); break;
        case EditCommand::copy: editor->copy(); break;
        case EditCommand::deleteSelection: editor->deleteSelection(); break;
        default: break;
        }
    }

    // Works everything out from the current state, so any signal can be connected to it whatever
    // its arguments, and calling it more often than needed does no harm.
    void refresh()
    {
        QWidget* focus = focusWidget();
        QWidget* field = FocusResponder::textField(focus);
        // Done here so that the subscriptions follow the focus from field to field.
        watch(field);
        for (const auto& [command, action] : editItems_)
            action->setEnabled(enabled(command, focus, field));
        for (QAction* action : editorItems_)
            action->setEnabled(editor_ != nullptr);
    }

    EditorWindowActions* editor() const { return editor_.data(); }

    // Asked each time rather than stored, so the answer stays right if the bar is moved into
    // another window.
    QWidget* window() const
    {
        const QMenuBar* bar = bar_.data();
        return bar ? bar->window() : nullptr;
    }

private:
    // Typing and selecting in the focused field change what it can do; its signals keep the
    // items current.
    void watch(QWidget* field)
    {
        // refresh calls this on every keystroke; without the early return each call would connect
        // the same signals once more. A field that was destroyed reads as null here, and Qt has
        // already dropped its connections.
        if (watched_.data() == field)
            return;
        // Cuts every connection from the old field to this router, so a field that lost the focus
        // no longer triggers a refresh.
        if (QWidget* old = watched_.data())
            old->disconnect(this);
        watched_ = field;
        // A line edit has no signals for undo and redo becoming available, so its text changes
        // stand in for them; the two text edits below have both.
        if (auto* line = qobject_cast<QLineEdit*>(field)) {
            connect(line, &QLineEdit::textChanged, this, &MainMenuRouter::refresh);
            connect(line, &QLineEdit::selectionChanged, this, &MainMenuRouter::refresh);
        } else if (auto* text = qobject_cast<QTextEdit*>(field)) {
            connect(text, &QTextEdit::textChanged, this, &MainMenuRouter::refresh);
            connect(text, &QTextEdit::selectionChanged, this, &MainMenuRouter::refresh);
            connect(text, &QTextEdit::undoAvailable, this, &MainMenuRouter::refresh);
            connect(text, &QTextEdit::redoAvailable, this, &MainMenuRouter::refresh);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
            connect(plain, &QPlainTextEdit::textChanged, this, &MainMenuRouter::refresh);
            connect(plain, &QPlainTextEdit::selectionChanged, this, &MainMenuRouter::refresh);
            connect(plain, &QPlainTextEdit::undoAvailable, this, &MainMenuRouter::refresh);
            connect(plain, &QPlainTextEdit::redoAvailable, this, &MainMenuRouter::refresh);
        }
    }

    // The window's own focus widget, not the application's: it stays the same while an open menu
    // or another window is active, so a command still finds the field the user was in.
    QWidget* focusWidget() const
    {
        QWidget* top = window();
        return top ? top->focusWidget() : nullptr;
    }

    // Follows the same routing as perform: the text field first, then the focused widget for cut,
    // paste and select all, then the editor. Change the two together, or an item will be enabled
    // for a target that never receives its command.
    bool enabled(EditCommand command, QWidget* focus, QWidget* field) const
    {
        if (field)
            return FocusResponder::canPerform(field, command);
        const EditorWindowActions* editor = editor_.data();
        switch (command) {
        case EditCommand::cut:
        case EditCommand::paste:
        case EditCommand::selectAll: return FocusResponder::canPerform(focus, command);
        case EditCommand::undo: return editor && editor->canUndo();
        case EditCommand::redo: return editor && editor->canRedo();
        case EditCommand::deleteSelection: return editor && editor->canDelete();
        // The editor is not asked whether it can copy; its presence is enough.
        case EditCommand::copy: return editor != nullptr;
        }
        return false;
    }

    QPointer<QMenuBar> bar_;
    // Not owned: it becomes null when the editor is destroyed, and the next refresh disables the
    // items that need it.
    QPointer<EditorWindowActions> editor_;
    QPointer<QWidget> watched_;
    std::map<EditCommand, QAction*> editItems_;
    std::vector<QAction*> editorItems_;
};

// Replaces the items after `listStart` with one checkable item per window, titled as the
// window is, the current one checked. The separator shows only above a list.
void listWindows(QMenu& menu, QAction* listStart, const QWidget* current,
                 const std::vector<QWidget*>& windows)
{
    // The list is a copy, so removing actions from the menu does not shift the indexes. With two
    // items, the separator at index 2 and two windows, indexes 3 and 4 are removed. `listStart`
    // must be in the menu: otherwise indexOf gives -1 and the loop starts at 0, clearing the whole
    // menu.
    const QList<QAction*> items = menu.actions();
    for (qsizetype i = items.indexOf(listStart) + 1; i < items.size(); ++i) {
        menu.removeAction(items[i]);
        // removeAction only detaches the item. Deletion waits for the event loop, so an item whose
        // signal is still being delivered is not destroyed under it.
        items[i]->deleteLater();
    }
    listStart->setVisible(!windows.empty());
    for (QWidget* window : windows) {
        QAction* item = menu.addAction(plain(window->windowTitle()));
        item->setCheckable(true);
        item->setChecked(window == current);
        // The item stays until the list is next rebuilt, and its window may be destroyed before
        // that; the guarded pointer then makes the click do nothing.
        QObject::connect(item, &QAction::triggered, &menu, [shown = QPointer<QWidget>(window)] {
            QWidget* target = shown.data();
            if (!target)
                return;
            // show() alone would leave a minimized window minimized, while showNormal() on the
            // others would undo a maximized state.
            if (target->isMinimized())
                target->showNormal();
            else
                target->show();
            // Raising changes only the stacking order; activating asks for the keyboard focus.
            target->raise();
            target->activateWindow();
        });
    }
}

} // namespace

// The router comes first, since the items register with it, and its refresh comes last, once they
// all have. `strings` and `actions` are needed only during this call: the texts are used at once
// and the callbacks are copied into the connections.
void buildMainMenu(QMenuBar* bar, const Strings& strings, const ShellActions& actions,
                   EditorWindowActions* editor)
{
    auto* router = new MainMenuRouter(bar, editor);
    const QPointer<MainMenuRouter> guard(router);
    // Each of these three helpers runs now and returns the function that the item calls later. The
    // window is looked up at that later time. `act` is a plain function pointer, so the lambdas
    // passed in cannot capture anything.
    const auto onWindow = [guard](void (*act)(QWidget&)) {
        return [guard, act] {
            const MainMenuRouter* live = guard.data();
            if (QWidget* window = live ? live->window() : nullptr)
                act(*window);
        };
    };
    const auto edit = [guard](EditCommand command) {
        return [guard, command] {
            if (MainMenuRouter* live = guard.data())
                live->perform(command);
        };
    };
    // Takes the editor's method to call; without a living editor the item does nothing.
    const auto onEditor = [guard](void (EditorWindowActions::*act)()) {
        return [guard, act] {
            const MainMenuRouter* live = guard.data();
            if (EditorWindowActions* target = live ? live->editor() : nullptr)
                (target->*act)();
        };
    };

    QMenu* app = bar->addMenu(plain(strings[S::appName]));
    addItem(app, strings[S::aboutOmrel], {}, actions.showAbout);
    app->addSeparator();
    addItem(app, strings[S::settings], ctrl(Qt::Key_Comma), actions.showSettings);
    app->addSeparator();
    addItem(app, strings[S::quit], ctrl(Qt::Key_Q), actions.quit);

    QMenu* file = bar->addMenu(plain(strings[S::menuFile]));
    addItem(file, strings[S::captureArea], {}, actions.captureArea);
    addItem(file, strings[S::captureWindow], {}, actions.captureWindow);
    addItem(file, strings[S::captureFullScreen], {}, actions.captureFullScreen);
    addItem(file, strings[S::captureText], {}, actions.captureText);
    file->addSeparator();
    addItem(file, strings[S::openImage], ctrl(Qt::Key_O), actions.openImage);
    addItem(file, strings[S::newFromClipboard], ctrl(Qt::Key_N), actions.pasteImage);
    file->addSeparator();
    addItem(file, strings[S::closeWindow], ctrl(Qt::Key_W),
            onWindow([](QWidget& window) { window.close(); }));
    // Registered with the router so that this item and the next are disabled without an editor;
    // the File items above stay enabled.
    router->addEditorItem(
        addItem(file, strings[S::saveMenu], ctrl(Qt::Key_S), onEditor(&EditorWindowActions::save)));
    router->addEditorItem(addItem(file, strings[S::copyTextMenu],
                                  ctrl(Qt::Key_T, Qt::ShiftModifier),
                                  onEditor(&EditorWindowActions::copyText)));

    QMenu* editMenu = bar->addMenu(plain(strings[S::menuEdit]));
    // Creates the item and registers it under the command it sends, so that its enabled state and
    // its action cannot drift apart. Capturing by reference works because it is called only within
    // this function.
    const auto addEdit = [&](S text, const QKeySequence& keys, EditCommand command) {
        router->addEditItem(command, addItem(editMenu, strings[text], keys, edit(command)));
    };
    addEdit(S::undo, ctrl(Qt::Key_Z), EditCommand::undo);
    addEdit(S::redo, ctrl(Qt::Key_Z, Qt::ShiftModifier), EditCommand::redo);
    editMenu->addSeparator();
    addEdit(S::cut, ctrl(Qt::Key_X), EditCommand::cut);
    addEdit(S::copy, ctrl(Qt::Key_C), EditCommand::copy);
    addEdit(S::paste, ctrl(Qt::Key_V), EditCommand::paste);
    addEdit(S::deleteItem, {}, EditCommand::deleteSelection);
    addEdit(S::selectAll, ctrl(Qt::Key_A), EditCommand::selectAll);
    // Read again as the menu opens, for what a field does not announce (turning read-only).
    QObject::connect(editMenu, &QMenu::aboutToShow, router, &MainMenuRouter::refresh);

    QMenu* window = bar->addMenu(plain(strings[S::menuWindow]));
    addItem(window, strings[S::minimize], ctrl(Qt::Key_M),
            onWindow([](QWidget& w) { w.showMinimized(); }));
    addItem(window, strings[S::zoom], {}, onWindow([](QWidget& w) {
                if (w.isMaximized())
                    w.showNormal();
                else
                    w.showMaximized();
            }));
    // The desktop keeps no list of a program's windows in its menus; this one is ours.
    QAction* listStart = window->addSeparator();
    // Hidden until the menu first opens and listWindows finds something to put under it.
    listStart->setVisible(false);
    // The list is built anew at each opening, so windows opened, closed or renamed in between need
    // no signal of their own. Without an `editorWindows` callback it stays empty.
    QObject::connect(window, &QMenu::aboutToShow, window,
                     [window, listStart, guard, editorWindows = actions.editorWindows] {
                         const MainMenuRouter* live = guard.data();
                         listWindows(*window, listStart, live ? live->window() : nullptr,
                                     editorWindows ? editorWindows() : std::vector<QWidget*>{});
                     });

    // No signal has arrived yet, and new actions start enabled; this sets the first states and
    // starts watching a field that already has the focus.
    router->refresh();
}

} // namespace omrel
