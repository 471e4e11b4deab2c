// The shortcut recorder: which key a press names, what each answer of the model shows, and
// that recording holds every key of the program while it lasts.
#include "app/settings/recorded_key.hpp"
#include "app/settings/settings_parts.hpp"
#include "app/settings/shortcut_settings.hpp"
#include "app/widgets/push_button.hpp"

#include "settings_fixture.hpp"

#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

using M = Hotkey::Modifiers;
using A = HotkeyAction;
using Kind = RecordedKey::Kind;

// X keycodes (evdev + 8) of a US keyboard.
constexpr quint32 x4 = 13, x5 = 14, x6 = 15, x7 = 16, xA = 38, xBackspace = 22, xDelete = 119,
                  xEscape = 9, xControl = 37, xShift = 50, xSuper = 133, xF12 = 96, xUnknown = 248;
constexpr auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// The code is the number a Hotkey stores, not an X scan code: the A key is 38 as a scan code but 0
// here. The modifiers are a bit mask, with 0 for none.
Hotkey key(std::uint32_t code, std::int64_t modifiers)
{
    return {code, M(modifiers)};
}

// Builds each press as a bare event, without a widget or a model, so it checks the translation on
// its own. Where a row has a scan code, that code names the key: "^" at scan code 15 gives digit6.
// Rows with scan code 0 reach the same answers from the Qt key. Ctrl maps to control, Alt to
// option, Super to command.
TEST(RecordedKey, NamesTheKeyByItsPlaceAndTheModifiersByTheirKeys)
{
    struct Case {
        const char* what;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        Kind kind;
        Hotkey hotkey;
    };
    const Case cases[] = {
        // The layout prints "^" on Shift+6; the key is still the 6.
        {"Ctrl+Shift+6", Qt::Key_AsciiCircum, ctrlShift, x6, Kind::shortcut,
         key(KeyCode::digit6, M::control | M::shift)},
        {"Alt+Super+A", Qt::Key_A, Qt::AltModifier | Qt::MetaModifier, xA, Kind::shortcut,
         key(0, M::option | M::command)},
        {"Ctrl+F12", Qt::Key_F12, Qt::ControlModifier, xF12, Kind::shortcut, key(111, M::control)},
        // A French layout's & on the 1's place is still the 1.
        {"Ctrl+& (AZERTY 1)", Qt::Key_Ampersand, Qt::ControlModifier, 10, Kind::shortcut,
         key(KeyCode::digit1, M::control)},
        {"A key we cannot name", Qt::Key_unknown, Qt::ControlModifier, xUnknown, Kind::shortcut,
         key(unknownKeyCode, M::control)},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, xBackspace, Kind::turnOff,
         key(KeyCode::deleteKey, 0)},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, xDelete, Kind::turnOff,
         key(KeyCode::forwardDelete, 0)},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, xEscape, Kind::stop, key(KeyCode::escape, 0)},
        {"Ctrl alone", Qt::Key_Control, Qt::ControlModifier, xControl, Kind::modifier, {}},
        {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, xShift, Kind::modifier, {}},
        {"Super alone", Qt::Key_Super_L, Qt::MetaModifier, xSuper, Kind::modifier, {}},
        // Without scan codes (offscreen) the Qt key decides.
        {"Ctrl+Shift+6 offscreen", Qt::Key_6, ctrlShift, 0, Kind::shortcut,
         key(KeyCode::digit6, M::control | M::shift)},
        {"Keypad 5 offscreen", Qt::Key_5, Qt::AltModifier | Qt::KeypadModifier, 0, Kind::shortcut,
         key(87, M::option)},
        {"Backspace offscreen", Qt::Key_Backspace, Qt::NoModifier, 0, Kind::turnOff,
         key(KeyCode::deleteKey, 0)},
        {"Delete offscreen", Qt::Key_Delete, Qt::NoModifier, 0, Kind::turnOff,
         key(KeyCode::forwardDelete, 0)},
        {"Escape offscreen", Qt::Key_Escape, Qt::NoModifier, 0, Kind::stop,
         key(KeyCode::escape, 0)},
        {"Alt alone offscreen", Qt::Key_Alt, Qt::AltModifier, 0, Kind::modifier, {}},
    };
    for (const auto& c : cases) {
        // The two zeros at the end are the native virtual key and the native modifiers, so the
        // result can rest only on the Qt key, the Qt modifiers and the scan code.
        const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, c.scanCode, 0, 0);
        const RecordedKey recorded = RecordedKey::from(event);
        EXPECT_EQ(recorded.kind, c.kind) << c.what;
        // A bare modifier names no hotkey yet. The empty hotkey in those rows is filler and is not
        // compared.
        if (c.kind != Kind::modifier) {
            EXPECT_EQ(recorded.hotkey, c.hotkey) << c.what;
        }
    }
}

class ShortcutRecorderTest : public test::SettingsFixture {
protected:
    // Runs after tab is built, so the tab has to pick up this registration from a model it already
    // shows.
    void SetUp() override { registerLikeTheProgram(*app); }

    // Made after the base class and destroyed before it, so app must already exist when the base
    // constructor is done, and it outlives the tab.
    ShortcutSettings tab{*app};

    ShortcutRecorder* row(A action) const { return tab.recorder(action); }
    QString title(A action) const { return row(action)->recordButton()->text(); }

    // Clicks the row's button and presses the keys.
    void record(A action, int qtKey, Qt::KeyboardModifiers modifiers, quint32 scanCode)
    {
        // The click is a toggle: on a row that is already recording it would stop instead of
        // start.
        row(action)->recordButton()->click();
        // A failed ASSERT leaves only this helper. The key is then not sent, but the calling test
        // runs on.
        ASSERT_TRUE(row(action)->isRecording());
        // The key goes to the tab, not to the button, since a recording row takes keys wherever
        // they are sent.
        test::pressKey(&tab, qtKey, modifiers, scanCode);
    }
};

// The cases share one model and run in order, so the first one's new binding is still there for
// the checks after the loop. A refused press must leave the default binding in place, put its
// title back on the button and give the reason as the message.
TEST_F(ShortcutRecorderTest, EachPressEndsRecordingWithTheModelsAnswer)
{
    const auto& strings = app->strings();
    struct Case {
        const char* what;
        A action;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        QString message;
        std::optional<Hotkey> binding;
    };
    const Case cases[] = {
        {"accepted", A::text, Qt::Key_AsciiCircum, ctrlShift, x6, QString(),
         key(KeyCode::digit6, M::control | M::shift)},
        {"the system's own", A::area, Qt::Key_Dollar, Qt::ShiftModifier | Qt::MetaModifier, x4,
         strings[S::hotkeyReserved], defaultHotkey(A::area)},
        {"no modifier", A::area, Qt::Key_A, Qt::NoModifier, xA, strings[S::hotkeyInvalid],
         defaultHotkey(A::area)},
        {"shift alone", A::area, Qt::Key_Exclam, Qt::ShiftModifier, 10, strings[S::hotkeyInvalid],
         defaultHotkey(A::area)},
        {"another action's", A::area, Qt::Key_Percent, ctrlShift, x5,
         QStringLiteral("Already used for “Capture window”."), defaultHotkey(A::area)},
    };
    for (const auto& c : cases) {
        // A new spy for each case starts from zero, so the count of 2 is one change when recording
        // starts and one when it ends.
        QSignalSpy recordingFlag(app.get(), &AppModel::recordingShortcutChanged);
        record(c.action, c.qtKey, c.modifiers, c.scanCode);
        EXPECT_FALSE(row(c.action)->isRecording()) << c.what;
        EXPECT_FALSE(app->isRecordingShortcut()) << c.what;
        EXPECT_EQ(recordingFlag.size(), 2) << c.what;
        EXPECT_EQ(row(c.action)->shownMessage(), c.message) << c.what;
        EXPECT_EQ(app->settings().hotkeys[c.action], c.binding) << c.what;
        EXPECT_EQ(title(c.action), c.binding ? c.binding->display() : strings[S::off]) << c.what;
    }
    EXPECT_EQ(title(A::text), QStringLiteral("Ctrl+Shift+6"));
    // The accepted binding must also have been saved, not just held in the model.
    EXPECT_EQ(store.loadSettings().hotkeys, app->settings().hotkeys);
}

TEST_F(ShortcutRecorderTest, ACombinationAnotherProgramHoldsIsKeptAndShownInRed)
{
    // Registers again, this time with Ctrl+Alt+7 counted as held by another program. Unlike a
    // combination refused by the model, this one is stored, and the message only reports the
    // clash.
    registerLikeTheProgram(*app, {{KeyCode::digit7, M::control | M::option}});
    record(A::window, Qt::Key_7, Qt::ControlModifier | Qt::AltModifier, x7);
    EXPECT_EQ(app->settings().hotkeys[A::window], key(KeyCode::digit7, M::control | M::option));
    EXPECT_EQ(row(A::window)->shownMessage(),
              QStringLiteral("Another app already uses Ctrl+Alt+7."));
    EXPECT_EQ(title(A::window), QStringLiteral("Ctrl+Alt+7"));
}

TEST_F(ShortcutRecorderTest, BackspaceAndDeleteTurnTheShortcutOffEscapeOnlyStops)
{
    for (const quint32 scanCode : {xBackspace, xDelete}) {
        // The first round leaves the action off, with its clear button hidden. Without the reset
        // the next line would fail in the second round.
        app->resetHotkeys();
        // The tab is never shown in this test, so isVisible() would be false for everything in it.
        // isVisibleTo() asks whether the button would show if the tab did.
        ASSERT_TRUE(row(A::text)->clearButton()->isVisibleTo(&tab));
        record(A::text, Qt::Key_Backspace, Qt::NoModifier, scanCode);
        EXPECT_FALSE(row(A::text)->isRecording());
        EXPECT_EQ(app->settings().hotkeys[A::text], std::nullopt);
        EXPECT_EQ(title(A::text), QStringLiteral("Off"));
        EXPECT_FALSE(row(A::text)->clearButton()->isVisibleTo(&tab));
        EXPECT_EQ(row(A::text)->shownMessage(), QString());
    }

    // Escape changes nothing; the red line shows the registration error the model holds.
    app->resetHotkeys();
    registerLikeTheProgram(*app, {{KeyCode::digit4, M::control | M::shift}});
    // Gives the row a message of its own, which is shown ahead of the registration error for
    // Ctrl+Shift+4.
    record(A::area, Qt::Key_A, Qt::NoModifier, xA);
    ASSERT_EQ(row(A::area)->shownMessage(), app->strings()[S::hotkeyInvalid]);
    app->resetHotkeys();
    record(A::area, Qt::Key_Escape, Qt::NoModifier, xEscape);
    EXPECT_FALSE(row(A::area)->isRecording());
    EXPECT_FALSE(app->isRecordingShortcut());
    EXPECT_EQ(app->settings().hotkeys, HotkeySet::defaults());
    // The row's own message is gone, so shownMessage() falls back to the registration error.
    EXPECT_EQ(row(A::area)->message(), std::nullopt);
    EXPECT_EQ(row(A::area)->shownMessage(),
              QStringLiteral("Another app already uses Ctrl+Shift+4."));
}

TEST_F(ShortcutRecorderTest, TheClearButtonTurnsTheActionOff)
{
    row(A::window)->clearButton()->click();
    EXPECT_EQ(app->settings().hotkeys[A::window], std::nullopt);
    EXPECT_EQ(title(A::window), QStringLiteral("Off"));
    EXPECT_EQ(row(A::window)->clearButton()->accessibleName(), QStringLiteral("Turn off"));
}

TEST_F(ShortcutRecorderTest, RecordingOutlastsBareModifiersAndEndsWhenAnotherStartsOrItHides)
{
    const auto& strings = app->strings();
    row(A::area)->recordButton()->click();
    EXPECT_EQ(title(A::area), strings[S::typeShortcut]);
    EXPECT_FALSE(row(A::area)->clearButton()->isVisibleTo(&tab));
    // Ctrl, then Shift, come as presses of their own on the way to Ctrl+Shift+7.
    test::pressKey(&tab, Qt::Key_Control, Qt::ControlModifier, xControl);
    test::pressKey(&tab, Qt::Key_Shift, ctrlShift, xShift);
    EXPECT_TRUE(row(A::area)->isRecording());
    // Shift+7 prints "&" on a US layout, but scan code 16 makes it digit7, so Ctrl+Shift+7 is
    // stored.
    test::pressKey(&tab, Qt::Key_Ampersand, ctrlShift, x7);
    EXPECT_FALSE(row(A::area)->isRecording());
    EXPECT_EQ(app->settings().hotkeys[A::area], key(KeyCode::digit7, M::control | M::shift));

    // A second recorder takes over; the model's flag stays up while either records.
    row(A::area)->recordButton()->click();
    row(A::text)->recordButton()->click();
    EXPECT_FALSE(row(A::area)->isRecording());
    // Being taken over counts as a stop, not as an answer: the row shows the binding it had before
    // the click.
    EXPECT_EQ(title(A::area), QStringLiteral("Ctrl+Shift+7"));
    EXPECT_TRUE(row(A::text)->isRecording());
    EXPECT_TRUE(app->isRecordingShortcut());
    test::pressKey(&tab, Qt::Key_Escape, Qt::NoModifier, xEscape);
    EXPECT_FALSE(app->isRecordingShortcut());

    // Clicking the button again stops; hiding the window stops.
    row(A::text)->recordButton()->click();
    row(A::text)->recordButton()->click();
    EXPECT_FALSE(row(A::text)->isRecording());
    // Shown first, so that hide() really takes the tab from visible to hidden.
    tab.show();
    row(A::window)->recordButton()->click();
    ASSERT_TRUE(app->isRecordingShortcut());
    tab.hide();
    EXPECT_FALSE(row(A::window)->isRecording());
    EXPECT_FALSE(app->isRecordingShortcut());
    // Ctrl+9 would be a valid shortcut, so the unchanged default shows that the hidden row no
    // longer listens.
    test::pressKey(&tab, Qt::Key_9, Qt::ControlModifier, 18);
    EXPECT_EQ(app->settings().hotkeys[A::window], defaultHotkey(A::window));
}

// Takes note of the keys that reach it (but the modifiers on their own) and of its shortcut.
class KeyWitness final : public QWidget {
public:
    KeyWitness()
    {
        setFocusPolicy(Qt::StrongFocus);
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+6")), this);
        connect(shortcut, &QShortcut::activated, this, [this] { ++shortcuts; });
    }
    int presses = 0;
    int shortcuts = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // QTest::keyClick sends Ctrl and Shift as presses of their own before the key. Counting
        // them would spoil the expected numbers.
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift)
            ++presses;
    }
};

TEST_F(ShortcutRecorderTest, WhileRecordingNoKeyReachesAnyWindow)
{
    KeyWitness other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.setFocus();
    // Without a recorder, Ctrl+Shift+6 fires the shortcut and X arrives as a press, one of each.
    // This proves the witness works; otherwise unchanged counts later would mean nothing.
    QTest::keyClick(&other, Qt::Key_6, ctrlShift);
    QTest::keyClick(&other, Qt::Key_X);
    ASSERT_EQ(other.shortcuts, 1);
    ASSERT_EQ(other.presses, 1);

    row(A::text)->recordButton()->click();
    // Sent to the other window, yet both its counts stay at 1 and the recorder stores the
    // combination. The simulated key has no scan code, so Qt::Key_6 decides.
    QTest::keyClick(&other, Qt::Key_6, ctrlShift);
    EXPECT_EQ(other.shortcuts, 1);
    EXPECT_EQ(other.presses, 1);
    EXPECT_EQ(app->settings().hotkeys[A::text], key(KeyCode::digit6, M::control | M::shift));

    // The recording ended with the press before, so keys reach the window again.
    QTest::keyClick(&other, Qt::Key_X);
    EXPECT_EQ(other.presses, 2);
}

TEST_F(ShortcutRecorderTest, RestoreDefaultsShowsTheDefaultsAndTheirErrorsButKeepsMessages)
{
    // Puts the rows in different states first: area gets a valid new binding, text keeps its
    // default with an error message, and window is off.
    record(A::area, Qt::Key_A, Qt::ControlModifier, xA);
    record(A::text, Qt::Key_A, Qt::NoModifier, xA);
    row(A::window)->clearButton()->click();
    ASSERT_EQ(row(A::text)->shownMessage(), app->strings()[S::hotkeyInvalid]);

    // Another program has taken the window default meanwhile.
    registerLikeTheProgram(*app, {{KeyCode::digit5, M::control | M::shift}});
    tab.restoreDefaultsButton()->click();
    EXPECT_EQ(app->settings().hotkeys, HotkeySet::defaults());
    const QString shown[] = {title(A::area), title(A::window), title(A::fullScreen),
                             title(A::text)};
    EXPECT_EQ(QStringList(std::begin(shown), std::end(shown)),
              (QStringList{"Ctrl+Shift+4", "Ctrl+Shift+5", "Ctrl+Shift+3", "Ctrl+Shift+2"}));
    EXPECT_EQ(row(A::window)->shownMessage(),
              QStringLiteral("Another app already uses Ctrl+Shift+5."));
    EXPECT_EQ(row(A::area)->shownMessage(), QString());
    // Restoring changes bindings, not messages: this row still shows the answer to its last press.
    EXPECT_EQ(row(A::text)->shownMessage(), app->strings()[S::hotkeyInvalid]);
}

TEST_F(ShortcutRecorderTest, RowsAreNamedAndTheButtonIsAtLeast110Wide)
{
    for (const A action : allHotkeyActions) {
        EXPECT_EQ(row(action)->recordButton()->accessibleName(), app->strings().name(action));
        // Read without showing the tab, so the width must hold before it is ever on screen.
        EXPECT_GE(row(action)->recordButton()->width(), ShortcutRecorder::minimumButtonWidth);
    }
}

} // namespace
