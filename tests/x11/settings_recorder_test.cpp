// A shortcut recorded in the settings window with real key presses becomes a real global
// shortcut. The model is wired to the hot-key centre as the program does it: every change of
// the bindings registers them again, and recording lets go of them until it ends.
#include "app/settings/settings_parts.hpp"
#include "app/settings/settings_windows.hpp"
#include "app/settings/shortcut_settings.hpp"
#include "app/widgets/push_button.hpp"
#include "platform/hotkeys_x11.hpp"

#include "pictures.hpp"
#include "settings_fixture.hpp"

#include <QProcess>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace omrel;

namespace {

using A = HotkeyAction;
using M = Hotkey::Modifiers;

void press(const QString& keys)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    ASSERT_TRUE(process.waitForFinished(10000)) << keys.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Whether another program could take the combination now: it can while we hold no grab on it.
bool freeForOthers(std::uint8_t keycode, std::uint16_t modifiers)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_grab_key_checked(connection, 0, root, modifiers, keycode,
                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool free = error == nullptr;
    std::free(error);
    xcb_disconnect(connection);
    return free;
}

class SettingsRecorderTest : public test::SettingsFixture {
protected:
    void SetUp() override
    {
        app->setOnHotkeysChanged(&center, [this] { registerHotkeys(); });
        QObject::connect(app.get(), &AppModel::recordingShortcutChanged, &center,
                         [this](bool recording) {
                             if (recording)
                                 center.unregisterAll();
                             else
                                 registerHotkeys();
                         });
        center.setOnAction(&center, [this](A action) { received.push_back(action); });
        registerHotkeys();
    }

    void registerHotkeys()
    {
        const HotkeySet& set = app->settings().hotkeys;
        app->setHotkeyErrors(hotkeyErrors(set, center.registerSet(set), app->strings()));
    }

    HotkeyCenter center;
    std::vector<A> received;
};

TEST_F(SettingsRecorderTest, ARecordedShortcutIsGrabbedForReal)
{
    SettingsWindow window(*app, services(), SettingsTab::shortcuts);
    window.showTab(SettingsTab::shortcuts);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ShortcutSettings& tab = *window.view()->shortcuts();
    constexpr std::uint8_t key4 = 13, key6 = 15;
    constexpr std::uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    ASSERT_FALSE(freeForOthers(key4, ctrlShift));

    // The text row is turned off, then recorded anew while the global shortcuts are let go.
    ShortcutRecorder& text = *tab.recorder(A::text);
    text.clearButton()->click();
    ASSERT_EQ(text.recordButton()->text(), QStringLiteral("Off"));
    QTest::mouseClick(text.recordButton(), Qt::LeftButton);
    ASSERT_TRUE(text.isRecording());
    EXPECT_TRUE(freeForOthers(key4, ctrlShift));
    press(QStringLiteral("ctrl+shift+6"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isRecording(); }, 5000));
    EXPECT_EQ(app->settings().hotkeys[A::text],
              (Hotkey{KeyCode::digit6, M(M::control | M::shift)}));
    EXPECT_EQ(text.recordButton()->text(), QStringLiteral("Ctrl+Shift+6"));
    EXPECT_EQ(text.shownMessage(), QString());
    EXPECT_FALSE(freeForOthers(key4, ctrlShift));
    EXPECT_FALSE(freeForOthers(key6, ctrlShift));

    // One of the program's own shortcuts pressed while recording is recorded, not acted on.
    ShortcutRecorder& fullScreen = *tab.recorder(A::fullScreen);
    QTest::mouseClick(fullScreen.recordButton(), Qt::LeftButton);
    press(QStringLiteral("ctrl+shift+4"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fullScreen.isRecording(); }, 5000));
    EXPECT_EQ(fullScreen.shownMessage(), QStringLiteral("Already used for “Capture area”."));
    EXPECT_EQ(app->settings().hotkeys[A::fullScreen], defaultHotkey(A::fullScreen));

    // The window as the X server shows it, for a person to look at.
    QCoreApplication::processEvents();
    omrel::testing::writePicture(
        QStringLiteral("settings-shortcuts-x11"),
        window.screen()
            ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
            .toImage());

    press(QStringLiteral("ctrl+shift+6"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 5000));
    EXPECT_EQ(received, std::vector<A>{A::text});
}

TEST_F(SettingsRecorderTest, ClosingTheWindowWhileRecordingGrabsTheShortcutsAgain)
{
    SettingsWindow window(*app, services(), SettingsTab::shortcuts);
    window.showTab(SettingsTab::shortcuts);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(window.view()->shortcuts()->recorder(A::area)->recordButton(),
                      Qt::LeftButton);
    ASSERT_TRUE(app->isRecordingShortcut());
    window.close();
    EXPECT_FALSE(app->isRecordingShortcut());

    press(QStringLiteral("ctrl+shift+4"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 5000));
    EXPECT_EQ(received, std::vector<A>{A::area});
}

} // namespace
