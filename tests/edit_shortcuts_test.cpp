// The edit shortcuts of the windows without a menu bar: which presses they take, what they do
// to the focused widget, and when they leave every press alone.
#include "app/settings/settings_windows.hpp"
#include "app/settings/shortcut_settings.hpp"
#include "app/shell/edit_shortcuts.hpp"
#include "app/widgets/push_button.hpp"

#include "settings_fixture.hpp"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace omrel;

namespace {

using Command = EditShortcuts::Command;

TEST(EditShortcuts, ExactlyCtrlAndTheKeysLetterDecide)
{
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier,
               M = Qt::MetaModifier, K = Qt::KeypadModifier;
    const struct {
        int key;
        Qt::KeyboardModifiers held;
        quint32 scanCode;
        std::optional<Command> command;
    } cases[] = {
        {Qt::Key_X, C, 0, Command::cut},
        {Qt::Key_C, C, 0, Command::copy},
        {Qt::Key_V, C, 0, Command::paste},
        {Qt::Key_A, C, 0, Command::selectAll},
        {Qt::Key_Z, C, 0, Command::undo},
        {Qt::Key_W, C, 0, Command::close},
        {Qt::Key_Z, C | S, 0, Command::redo},
        // Shift matters only for Z; flags beyond Ctrl, Alt and Super do not matter.
        {Qt::Key_C, C | S, 0, std::nullopt},
        {Qt::Key_W, C | S, 0, std::nullopt},
        {Qt::Key_C, C | K, 0, Command::copy},
        // Any of Alt or Super with Ctrl, or without it, is someone else's shortcut.
        {Qt::Key_C, C | A, 0, std::nullopt},
        {Qt::Key_Z, C | M, 0, std::nullopt},
        {Qt::Key_C, M, 0, std::nullopt},
        {Qt::Key_C, Qt::NoModifier, 0, std::nullopt},
        {Qt::Key_Q, C, 0, std::nullopt},
        {Qt::Key_4, C, 0, std::nullopt},
        // A Cyrillic layout reports the letter Es (U+0421) on the key where C is (X keycode
        // 54): that key still copies; a letter we cannot place does nothing.
        {0x0421, C, 54, Command::copy},
        {0x0421, C, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const QKeyEvent press(QEvent::KeyPress, c.key, c.held, c.scanCode, 0, 0);
        EXPECT_EQ(EditShortcuts::commandFor(press), c.command)
            << std::hex << c.key << " " << c.held.toInt();
    }
}

// A widget that answers the edit commands, and records them and the key presses it gets.
class Responder final : public QWidget {
    Q_OBJECT

public:
    Responder() { setFocusPolicy(Qt::StrongFocus); }

    std::vector<std::string> calls;
    std::vector<int> keys;

public slots:
    void cut() { calls.push_back("cut"); }
    void copy() { calls.push_back("copy"); }
    void paste() { calls.push_back("paste"); }
    void selectAll() { calls.push_back("selectAll"); }
    void undo() { calls.push_back("undo"); }
    void redo() { calls.push_back("redo"); }

protected:
    // The modifiers' own presses, which the test's key clicks also make, are left out.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() < Qt::Key_Escape)
            keys.push_back(event->key());
    }
};

// The filter stays for the whole process; outside these tests it takes every window for an
// editor's, which leaves every press alone.
struct World {
    bool active = false;
    const QWidget* editorWindow = nullptr;
};
World world;

class EditShortcutsTest : public test::SettingsFixture {
protected:
    static void SetUpTestSuite()
    {
        test::SettingsFixture::SetUpTestSuite();
        EditShortcuts::install({
            [](const QWidget* window) { return !world.active || window == world.editorWindow; },
        });
        EXPECT_FALSE(EditShortcuts::install({}));
    }

    EditShortcutsTest()
    {
        world = {true, nullptr};
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(responder);
        layout->addWidget(field);
        layout->addWidget(button);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        responder->setFocus();
    }
    ~EditShortcutsTest() override { world = {}; }

    QWidget window;
    Responder* responder = new Responder;
    QLineEdit* field = new QLineEdit;
    QPushButton* button = new QPushButton(QStringLiteral("OK"));
};

TEST_F(EditShortcutsTest, TheFocusedWidgetAnswersAndThePressIsTaken)
{
    QTest::keyClick(responder, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(responder, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(responder, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(responder, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(responder, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(responder, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(responder->calls,
              (std::vector<std::string>{"cut", "copy", "paste", "selectAll", "undo", "redo"}));
    EXPECT_TRUE(responder->keys.empty());

    // Passed on: with Alt, and a letter that means nothing here.
    QTest::keyClick(responder, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(responder, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(responder->calls.size(), 6u);
    EXPECT_EQ(responder->keys, (std::vector<int>{Qt::Key_C, Qt::Key_Q}));
}

TEST_F(EditShortcutsTest, ATextFieldEditsItselfAndAReadOnlyOneStaysAsItIs)
{
    field->setFocus();
    QTest::keyClicks(field, "hello");
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "hello");
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "hello");
    // QLineEdit's own paste() would write into a read-only field.
    field->setReadOnly(true);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "hello");
}

TEST_F(EditShortcutsTest, CtrlWClosesTheWindowWhateverHasTheFocus)
{
    button->setFocus();
    // A widget without the command's slot lets the press go on.
    QTest::keyClick(button, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(window.isVisible());
    QTest::keyClick(button, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(EditShortcutsTest, AnEditorWindowIsLeftAlone)
{
    world.editorWindow = &window;
    QTest::keyClick(responder, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(responder, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(responder->calls.empty());
    EXPECT_EQ(responder->keys, (std::vector<int>{Qt::Key_C, Qt::Key_W}));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(EditShortcutsTest, AnOpenEditorLeavesTheOtherWindowsTheirShortcuts)
{
    // Each editor's menu bar answers only in its own window.
    QWidget editor;
    world.editorWindow = &editor;
    editor.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    responder->setFocus();
    QTest::keyClick(responder, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(responder->calls, std::vector<std::string>{"redo"});
    QTest::keyClick(responder, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(editor.isVisible());
}

TEST_F(EditShortcutsTest, APressBeingRecordedIsAShortcutNotAnEdit)
{
    // The settings window's recorder listens to the whole program while it records, and it
    // starts listening after the edit shortcuts were installed, so it hears every press first.
    SettingsWindow settings(*app, services(), SettingsTab::shortcuts);
    settings.showTab(SettingsTab::shortcuts);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    ShortcutRecorder* recorder = settings.view()->shortcuts()->recorder(HotkeyAction::area);
    recorder->recordButton()->click();
    ASSERT_TRUE(recorder->isRecording());
    QWidget* focus = settings.focusWidget() ? settings.focusWidget() : &settings;
    constexpr quint32 xW = 25;
    test::pressKey(focus, Qt::Key_W, Qt::ControlModifier, xW);
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(app->settings().hotkeys[HotkeyAction::area],
              (Hotkey{13, Hotkey::Modifiers(Hotkey::Modifiers::control)}));

    test::pressKey(focus, Qt::Key_W, Qt::ControlModifier, xW);
    EXPECT_FALSE(settings.isVisible());
}

} // namespace

#include "edit_shortcuts_test.moc"
