#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QMenuBar;
class QWidget;

namespace omrel {

struct Strings;

// The program's own commands that the menus offer, filled in by the application delegate. An
// empty member makes its item do nothing.
struct ShellActions {
    std::function<void()> captureArea;
    std::function<void()> captureWindow;
    std::function<void()> captureFullScreen;
    std::function<void()> captureText;
    std::function<void()> openImage;
    std::function<void()> pasteImage; // "New from Clipboard"
    std::function<void()> showSettings;
    std::function<void()> showAbout;
    std::function<void()> quit;
    // The open editors' windows, oldest first, for the Window menu's list.
    std::function<std::vector<QWidget*>()> editorWindows;
};

// What an editor window does for the Edit and File items of its menu bar, and when they are
// enabled. The editor window (or its controller) implements it and emits `editStateChanged`
// after every change of canUndo, canRedo or canDelete, so that the items are current before the
// next key press arrives: a disabled item's shortcut never fires.
class EditorWindowActions : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void copy() = 0; // the framed image
    virtual void deleteSelection() = 0;
    virtual void save() = 0;     // the save dialog, on this window
    virtual void copyText() = 0; // the image's text

    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual bool canDelete() const = 0; // an annotation is selected

signals:
    void editStateChanged();
};

// Fills the menu bar of an editor window with the program's four menus: the application menu
// ("Omrel"), File, Edit and Window, with the items, shortcuts (Ctrl where other desktops use
// Command) and order every editor shares. The items the window manager owns on Linux (hiding
// the program or the others, showing all) are left out.
//
// The program's commands go to `actions`. Close, Minimize and Zoom act on the bar's window.
// Below them the Window menu lists the open editors by title, read again each time it opens,
// with the bar's own window checked; choosing one brings that window to the front.
// Undo, Redo, Copy and Delete go to the window's focused text field when there is one (a line
// edit, a text edit, the field inside a spin box: see FocusResponder), which answers them with
// its own state, and otherwise to `editor`; Cut, Paste and Select All go only to the focused
// widget. Save and Copy Text from Image always go to `editor`. Without an editor (none) its
// items stay disabled. `editor` must outlive the bar or be destroyed with its window.
void buildMainMenu(QMenuBar* bar, const Strings& strings, const ShellActions& actions,
                   EditorWindowActions* editor);

} // namespace omrel
