// The tray item in a real system tray (trayer on the private X server): the program sees the
// tray come, embeds its icon, and a click on the icon opens the menu whose rows run the
// program's actions, chosen with the mouse or the keyboard.
#include "app/shell/tray_item.hpp"

#include "pictures.hpp"
#include "settings_fixture.hpp"
#include "shell_actions_recorder.hpp"
#include "x11/root_picture.hpp"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << arguments.join(' ').toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

void click(QPoint at, int button)
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QString::number(button)});
}

void screenshot(const QString& name)
{
    omrel::testing::writePicture(name, QGuiApplication::primaryScreen()->grabWindow(0).toImage());
}

class TrayTest : public test::SettingsFixture {
protected:
    TrayTest() { actions = test::recordingShellActions(calls); }

    ~TrayTest() override
    {
        if (trayer.state() != QProcess::NotRunning)
            stopTrayer();
    }

    void stopTrayer()
    {
        trayer.terminate();
        if (!trayer.waitForFinished(5000))
            trayer.kill();
        trayer.waitForFinished(5000);
    }

    void startTrayer()
    {
        trayer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"),
                      QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("28"),
                      QStringLiteral("--transparent"), QStringLiteral("false")});
        ASSERT_TRUE(trayer.waitForStarted(10000)) << trayer.errorString().toStdString();
    }

    // Clicks the icon and waits until the menu is on the screen and holds pointer and keyboard,
    // so that the clicks and keys that follow reach it.
    QMenu* openMenu(QSystemTrayIcon& icon, QMenu& menu, int button)
    {
        click(icon.geometry().center(), button);
        const bool ready = QTest::qWaitFor([&] { return menu.isVisible(); }, 5000) &&
                           QTest::qWaitForWindowExposed(&menu) &&
                           QTest::qWaitFor(
                               [&] {
                                   return x11::isGrabbed(x, x11::Device::pointer) &&
                                          x11::isGrabbed(x, x11::Device::keyboard);
                               },
                               5000);
        return ready ? &menu : nullptr;
    }

    x11::Connection x;
    QProcess trayer;
    ShellActions actions;
    std::vector<std::string> calls;
};

// Whether the little window the tray embeds is named for screen readers.
bool iconWindowIsNamed()
{
    bool named = false;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QSystemTrayIconSys"))
            named = widget->accessibleName() == "Omrel";
    return named;
}

QAction* row(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text().section(u'\t', 0, 0) == text)
            return action;
    return nullptr;
}

TEST_F(TrayTest, AClickOpensTheMenuAndARowRunsItsAction)
{
    EXPECT_FALSE(TrayItem::isAvailable());
    startTrayer();
    ASSERT_TRUE(QTest::qWaitFor([] { return TrayItem::isAvailable(); }, 10000))
        << "the program does not see trayer's tray";

    app->setHotkey(
        Hotkey{0, Hotkey::Modifiers(Hotkey::Modifiers::control | Hotkey::Modifiers::option)},
        HotkeyAction::area);
    TrayItem tray(*app, actions);
    tray.show();
    QSystemTrayIcon& icon = *tray.trayIcon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon.geometry().width() > 0; }, 10000))
        << "the icon was not embedded in the tray";
    QTest::qWait(300);
    screenshot(QStringLiteral("tray_x11_icon"));

    EXPECT_TRUE(iconWindowIsNamed());

    // A left click opens the menu, as a right click does; a row chosen with the mouse runs.
    QMenu& menu = *tray.menu();
    ASSERT_TRUE(openMenu(icon, menu, 1)) << "a left click did not open the menu";
    screenshot(QStringLiteral("tray_x11_menu"));
    EXPECT_EQ(menu.actions().front()->text(), "Capture Area\tCtrl+Alt+A");
    QAction* open = row(menu, QStringLiteral("Open Image…"));
    ASSERT_NE(open, nullptr);
    click(menu.mapToGlobal(menu.actionGeometry(open).center()), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 5000));
    EXPECT_EQ(calls, std::vector<std::string>{"openImage"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, 5000));

    // From the keyboard: down to the second row and Return. A binding changed meanwhile shows
    // at this opening.
    app->setHotkey(std::nullopt, HotkeyAction::area);
    ASSERT_TRUE(openMenu(icon, menu, 3)) << "a right click did not open the menu";
    EXPECT_EQ(menu.actions().front()->text(), "Capture Area");
    xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
             QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, 5000));
    EXPECT_EQ(calls.back(), "captureWindow");

    // The tray going and coming back (a panel restarting): the icon is embedded again, and the
    // window Qt makes for it anew is named as the first was.
    stopTrayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon.geometry().width() == 0; }, 10000));
    startTrayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon.geometry().width() > 0; }, 10000))
        << "the icon was not embedded in the new tray";
    EXPECT_TRUE(iconWindowIsNamed());
}

} // namespace
