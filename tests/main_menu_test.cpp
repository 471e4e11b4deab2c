// The menu bar of an editor window: its menus, items, shortcuts and order; each item reaching
// the program, the window, the focused text field or the editor; and the enabled states
// following the editor so that a shortcut fires exactly when its item would.
#include "app/shared/menus.hpp"
#include "core/settings/strings.hpp"

#include "pictures.hpp"
#include "shell_actions_recorder.hpp"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace omrel;

namespace {

// Stands in for the editor behind the menu: it records each command by name in the order of the
// calls, and answers the menu's questions from three flags that a test switches.
class FakeEditor final : public EditorWindowActions {
public:
    void undo() override { calls.push_back("undo"); }
    void redo() override { calls.push_back("redo"); }
    void copy() override { calls.push_back("copy"); }
    void deleteSelection() override { calls.push_back("delete"); }
    void save() override { calls.push_back("save"); }
    void copyText() override { calls.push_back("copyText"); }
    bool canUndo() const override { return undoable; }
    bool canRedo() const override { return redoable; }
    bool canDelete() const override { return selected; }

    // Takes one of the flags below by reference. The value is stored before the signal goes out,
    // so whoever asks canUndo() in answer to it gets the new state. Assigning a flag directly
    // would change the answer without telling the menu.
    void set(bool& state, bool value)
    {
        state = value;
        emit editStateChanged();
    }

    bool undoable = false, redoable = false, selected = false;
    std::vector<std::string> calls;
};

// Each item shown as "text|shortcut", separators as "-".
std::vector<QString> items(const QMenu& menu)
{
    // Hidden items are left out. An item without a shortcut keeps the bar at its end, so Zoom is
    // listed as "Zoom|".
    std::vector<QString> result;
    for (const QAction* action : menu.actions())
        if (action->isVisible())
            result.push_back(action->isSeparator()
                                 ? QStringLiteral("-")
                                 : action->text() + u'|' + action->shortcut().toString());
    return result;
}

// An active window with a canvas and a text field, and a menu bar tied to the fake editor and to
// recorded program actions. The editor is declared before the window, so it is still alive when
// the window and its menus are destroyed.
class MainMenuTest : public ::testing::Test {
protected:
    MainMenuTest()
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        canvas->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(canvas);
        layout->addWidget(field);
        // The window now owns the content widget, and through its layout the canvas and the field,
        // so none of them is deleted by hand.
        window.setCentralWidget(content);
        buildMainMenu(window.menuBar(), Strings(AppLanguage::en),
                      test::recordingShellActions(shellCalls), &editor);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        // Keyboard focus and shortcuts depend on the window being active, so the focus is set only
        // after this wait. It is an EXPECT because GoogleTest's fatal asserts cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        canvas->setFocus();
    }

    // The index follows the order on the bar: 0 for the program's own menu, 1 for File, 2 for Edit
    // and 3 for Window.
    QMenu* menu(int index) const { return window.menuBar()->actions().at(index)->menu(); }

    // Searches the menus from left to right for the exact text, including the single character
    // "…"; a text in the wrong language or with three dots is reported as missing.
    QAction* item(const QString& text) const
    {
        for (QAction* top : window.menuBar()->actions())
            for (QAction* action : top->menu()->actions())
                if (action->text() == text)
                    return action;
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }

    bool enabled(const QString& text) const { return item(text)->isEnabled(); }

    FakeEditor editor;
    QMainWindow window;
    QWidget* canvas = new QWidget;
    QLineEdit* field = new QLineEdit;
    std::vector<std::string> shellCalls;
};

TEST_F(MainMenuTest, FourMenusWithTheirItemsShortcutsAndOrder)
{
    // The order counts at both levels, and separators are compared along with the items, so moving
    // one fails the test too.
    const std::vector<std::pair<QString, std::vector<QString>>> expected{
        {"Omrel", {"About Omrel|", "-", "Settings…|Ctrl+,", "-", "Quit Omrel|Ctrl+Q"}},
        {"File",
         {"Capture Area|", "Capture Window|", "Capture Full Screen|", "Capture Text|", "-",
          "Open Image…|Ctrl+O", "New from Clipboard|Ctrl+N", "-", "Close|Ctrl+W", "Save…|Ctrl+S",
          "Copy Text from Image|Ctrl+Shift+T"}},
        {"Edit",
         {"Undo|Ctrl+Z", "Redo|Ctrl+Shift+Z", "-", "Cut|Ctrl+X", "Copy|Ctrl+C", "Paste|Ctrl+V",
          "Delete|", "Select All|Ctrl+A"}},
        {"Window", {"Minimize|Ctrl+M", "Zoom|"}},
    };
    ASSERT_EQ(window.menuBar()->actions().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menu(i)->title(), expected[i].first);
        EXPECT_EQ(items(*menu(i)), expected[i].second) << expected[i].first.toStdString();
    }

    // Built with no program actions and no editor, to show that the texts depend on the language
    // alone. The shortcut of the first Edit item stays Ctrl+Z under its Dutch name.
    QMenuBar dutch;
    buildMainMenu(&dutch, Strings(AppLanguage::nl), {}, nullptr);
    QStringList titles;
    for (const QAction* top : dutch.actions())
        titles << top->menu()->title();
    EXPECT_EQ(titles, QStringList({"Omrel", "Archief", "Wijzig", "Venster"}));
    EXPECT_EQ(items(*dutch.actions().at(2)->menu()).front(), "Herstel|Ctrl+Z");
}

TEST_F(MainMenuTest, TheProgramsItemsCallItsActions)
{
    const std::vector<std::pair<QString, std::string>> table{
        {"About Omrel", "showAbout"},
        {"Settings…", "showSettings"},
        {"Quit Omrel", "quit"},
        {"Capture Area", "captureArea"},
        {"Capture Window", "captureWindow"},
        {"Capture Full Screen", "captureFullScreen"},
        {"Capture Text", "captureText"},
        {"Open Image…", "openImage"},
        {"New from Clipboard", "pasteImage"},
    };
    for (const auto& [text, call] : table) {
        // Cleared for each row so that the comparison with a single call also catches an item that
        // calls its action twice or sets off another one.
        shellCalls.clear();
        item(text)->trigger();
        EXPECT_EQ(shellCalls, std::vector<std::string>{call}) << text.toStdString();
    }
    // These two go to the editor and not to the program's actions, so they are looked up in the
    // other record.
    item("Save…")->trigger();
    item("Copy Text from Image")->trigger();
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"save", "copyText"}));
}

TEST_F(MainMenuTest, EnabledStatesFollowTheEditorAndGateItsShortcuts)
{
    // A fresh editor: nothing to undo, redo or delete; the image can always be copied, saved
    // and read. Cut, Paste and Select All belong to text fields only.
    const std::map<QString, bool> fresh{
        {"Undo", false}, {"Redo", false},    {"Delete", false},
        {"Copy", true},  {"Save…", true},    {"Copy Text from Image", true},
        {"Cut", false},  {"Paste", false},   {"Select All", false},
        {"Close", true}, {"Minimize", true}, {"Zoom", true}};
    for (const auto& [text, on] : fresh)
        EXPECT_EQ(enabled(text), on) << text.toStdString();

    // The shortcut is pressed while Undo is still off, to show that the keyboard cannot get past a
    // disabled item.
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(editor.calls.empty());

    // Nothing rebuilds or opens the menu in between; the signal sent by set is enough to switch
    // the item on.
    editor.set(editor.undoable, true);
    EXPECT_TRUE(enabled("Undo"));
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.calls, std::vector<std::string>{"undo"});

    editor.set(editor.redoable, true);
    editor.set(editor.selected, true);
    EXPECT_TRUE(enabled("Redo"));
    EXPECT_TRUE(enabled("Delete"));
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    item("Delete")->trigger();
    // The record runs on through the whole test, so the "undo" from the earlier key press still
    // stands first. Delete has no shortcut and was triggered from the menu.
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"undo", "redo", "copy", "delete"}));

    editor.set(editor.selected, false);
    EXPECT_FALSE(enabled("Delete"));
}

TEST_F(MainMenuTest, AFocusedTextFieldAnswersBeforeTheEditor)
{
    // Both flags are on throughout this test, so any command that slipped past the field would
    // find an editor ready to take it.
    editor.set(editor.undoable, true);
    editor.set(editor.selected, true);
    field->setFocus();
    QTest::keyClicks(field, "hello");
    // Paste and Select All are off over the canvas; moving the focus into the field is what
    // switches them on.
    EXPECT_TRUE(enabled("Paste"));
    EXPECT_TRUE(enabled("Select All"));
    // Nothing selected in the field: nothing to copy or delete, whatever the editor has.
    EXPECT_FALSE(enabled("Copy"));
    EXPECT_FALSE(enabled("Delete"));

    // From the keyboard and from the menu alike, the field's own undo.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    // The typed word is one undo step in the field, so a single Ctrl+Z removes all five letters.
    EXPECT_EQ(field->text(), "");
    // New typing gives the field a fresh undo step, which the menu's Undo takes away and its Redo
    // brings back.
    QTest::keyClicks(field, "abc");
    item("Undo")->trigger();
    EXPECT_EQ(field->text(), "");
    item("Redo")->trigger();
    EXPECT_EQ(field->text(), "abc");
    item("Select All")->trigger();
    EXPECT_EQ(field->selectedText(), "abc");
    EXPECT_TRUE(enabled("Copy"));
    item("Delete")->trigger();
    EXPECT_EQ(field->text(), "");
    // Undo, Redo, Select All and Delete have all been used by now, and none of them reached the
    // editor.
    EXPECT_TRUE(editor.calls.empty());

    // Back on the canvas the editor decides again.
    canvas->setFocus();
    // The flags from the start of the test still stand and no signal is sent here, so the change
    // of focus alone must bring the items up to date.
    EXPECT_TRUE(enabled("Undo"));
    EXPECT_TRUE(enabled("Delete"));
    EXPECT_FALSE(enabled("Select All"));
}

TEST_F(MainMenuTest, TheInlineTextOfACanvasIsATextFieldToo)
{
    // The canvas edits a label in a text edit of its own while it is open.
    auto* label = new QTextEdit(canvas);
    // A child added to a parent that is already on screen stays hidden until it is shown, and it
    // has to be visible to receive the focus.
    label->show();
    label->setFocus();
    QTest::keyClicks(label, "Step one");
    item("Select All")->trigger();
    // Cut is enabled through the selection that Select All has just made. The menu was never told
    // about this widget; having the focus is enough.
    EXPECT_TRUE(enabled("Cut"));
    item("Cut")->trigger();
    EXPECT_EQ(label->toPlainText(), "");
    item("Undo")->trigger();
    EXPECT_EQ(label->toPlainText(), "Step one");
    EXPECT_TRUE(editor.calls.empty());
}

TEST_F(MainMenuTest, CloseMinimizeAndZoomActOnTheWindow)
{
    item("Zoom")->trigger();
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    // Zoom switches back and forth: the same item that maximized the window restores it.
    item("Zoom")->trigger();
    EXPECT_FALSE(window.windowState() & Qt::WindowMaximized);
    item("Minimize")->trigger();
    EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
    // Brings the window back from its minimized state, so that Close is tried on an ordinary
    // visible window.
    window.showNormal();
    item("Close")->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST(MainMenu, TheWindowMenuListsTheOpenEditorsAndBringsOneForward)
{
    QMainWindow first, second;
    first.setWindowTitle(QStringLiteral("Omrel"));
    // The "&" is there because menus read a single one as the mark of a keyboard mnemonic; the
    // expected item text has it doubled.
    second.setWindowTitle(QStringLiteral("Shots & notes"));
    std::vector<QWidget*> open{&first, &second};
    ShellActions actions;
    // The list is captured by reference, so changes made to it further down reach the menus
    // already built.
    actions.editorWindows = [&] { return open; };
    buildMainMenu(first.menuBar(), Strings(AppLanguage::en), actions, nullptr);
    buildMainMenu(second.menuBar(), Strings(AppLanguage::en), actions, nullptr);
    for (QMainWindow* window : {&first, &second}) {
        window->resize(300, 200);
        window->show();
    }
    QMenu* menu = first.menuBar()->actions().at(3)->menu();
    // Sends the signal that fills the list without having to open the menu. The first three
    // actions, Minimize, Zoom and the separator, are skipped; when there are no more, the result
    // is empty.
    const auto listed = [&] {
        emit menu->aboutToShow();
        std::vector<std::pair<QString, bool>> result;
        const QList<QAction*> all = menu->actions();
        for (QAction* action : all.mid(3))
            result.emplace_back(action->text(), action->isCheckable() && action->isChecked());
        return result;
    };

    EXPECT_EQ(listed(),
              (std::vector<std::pair<QString, bool>>{{"Omrel", true}, {"Shots && notes", false}}));
    EXPECT_EQ(items(*menu),
              (std::vector<QString>{"Minimize|Ctrl+M", "Zoom|", "-", "Omrel|", "Shots && notes|"}));
    // Opening the menu again lists the windows anew, not twice.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_EQ(listed().size(), 2u);
    // Twice the menu's size with a pixel ratio of 2 draws it sharp: a menu of 100 by 80 gives 200
    // by 160 pixels. The fill is needed because a new QImage starts with undefined content.
    QImage image(menu->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    menu->render(&image);
    omrel::testing::writePicture(QStringLiteral("main_menu_window_list"), image);
    menu->hide();

    // Index 4 is the second window: Minimize, Zoom, the separator and the first window take 0 to
    // 3.
    menu->actions().at(4)->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&second));
    // A minimized window has to be restored as well as activated, so the same item is tried again
    // from that state.
    second.showMinimized();
    menu->actions().at(4)->trigger();
    EXPECT_FALSE(second.isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&second));

    // The list follows the editors that are open when the menu opens; without any, no
    // separator hangs below Zoom.
    open = {&first};
    EXPECT_EQ(listed(), (std::vector<std::pair<QString, bool>>{{"Omrel", true}}));
    open.clear();
    emit menu->aboutToShow();
    EXPECT_EQ(items(*menu), (std::vector<QString>{"Minimize|Ctrl+M", "Zoom|"}));
}

// Each menu as it opens over a fresh editor, for a person to look at (OMREL_WRITE_PICTURES).
TEST_F(MainMenuTest, Pictures)
{
    // Nothing is checked about how the menus look; the test fails only when a menu does not come
    // on screen.
    for (int i = 0; i < 4; ++i) {
        QMenu& shown = *menu(i);
        shown.popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        QImage image(shown.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        shown.render(&image);
        omrel::testing::writePicture(QStringLiteral("main_menu_%1").arg(i), image);
        shown.hide();
    }
}

TEST(MainMenu, WithoutAnEditorItsItemsStayDisabled)
{
    QMainWindow window;
    buildMainMenu(window.menuBar(), Strings(AppLanguage::en), {}, nullptr);
    for (QAction* top : window.menuBar()->actions()) {
        for (QAction* action : top->menu()->actions()) {
            const QString text = action->text();
            if (QStringList{"Undo", "Redo", "Copy", "Delete", "Save…", "Copy Text from Image"}
                    .contains(text)) {
                // No text field has the focus here either, so these items have nobody left to act
                // on.
                EXPECT_FALSE(action->isEnabled()) << text.toStdString();
            }
            if (text == "Quit Omrel")
                action->trigger(); // no action given: nothing happens
        }
    }
}

} // namespace
