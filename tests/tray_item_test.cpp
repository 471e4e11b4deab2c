// The tray item: its menu as a function of the bindings, rebuilt at every opening and after
// every change, each row reaching its action; the viewfinder icon at the sizes trays ask for,
// on light and dark panels; and pictures of both for a person to look at
// (OMREL_WRITE_PICTURES).
#include "app/shell/tray_item.hpp"
#include "app/widgets/icons.hpp"
#include "app/widgets/menu_bar_icon.hpp"

#include "pictures.hpp"
#include "settings_fixture.hpp"
#include "shell_actions_recorder.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

using A = HotkeyAction;
using M = Hotkey::Modifiers;
using Command = TrayMenuEntry::Command;

// Each row as "text|keys|symbol", separators as "-".
std::vector<QString> rows(const std::vector<TrayMenuEntry>& entries)
{
    std::vector<QString> result;
    for (const TrayMenuEntry& entry : entries)
        result.push_back(entry.command
                             ? entry.text + u'|' + shortcutText(entry.keys) + u'|' + entry.symbol
                             : QStringLiteral("-"));
    return result;
}

std::vector<QString> rows(const QMenu& menu)
{
    std::vector<QString> result;
    for (const QAction* action : menu.actions())
        result.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

TEST(TrayMenu, TheDefaultBindingsShowBesideTheCaptures)
{
    const std::vector<QString> expected{
        "Capture Area|Ctrl+Shift+4|rectangle.dashed",
        "Capture Window|Ctrl+Shift+5|macwindow",
        "Capture Full Screen|Ctrl+Shift+3|display",
        "Capture Text|Ctrl+Shift+2|text.viewfinder",
        "-",
        "Open Image…|Ctrl+O|photo",
        "New from Clipboard|Ctrl+N|doc.on.clipboard",
        "-",
        "Settings…|Ctrl+,|",
        "About Omrel||",
        "-",
        "Quit Omrel|Ctrl+Q|",
    };
    const auto entries = trayMenuEntries(Strings(AppLanguage::en), HotkeySet::defaults());
    EXPECT_EQ(rows(entries), expected);
    const std::vector<Command> commands{
        Command::captureArea,  Command::captureWindow, Command::captureFullScreen,
        Command::captureText,  Command::openImage,     Command::pasteImage,
        Command::showSettings, Command::showAbout,     Command::quit};
    std::vector<Command> found;
    for (const auto& entry : entries)
        if (entry.command)
            found.push_back(*entry.command);
    EXPECT_EQ(found, commands);
    for (const auto& entry : entries)
        if (!entry.symbol.isEmpty()) {
            EXPECT_TRUE(Icons::has(entry.symbol)) << entry.symbol.toStdString();
        }

    const auto dutch = trayMenuEntries(Strings(AppLanguage::nl), HotkeySet::defaults());
    EXPECT_EQ(dutch.front().text, "Gebied vastleggen");
    EXPECT_EQ(dutch.back().text, "Stop Omrel");
}

TEST(TrayMenu, AHotKeyShowsOnlyWhenItsKeyHasAOneCharacterName)
{
    const struct {
        std::optional<Hotkey> area;
        QKeySequence keys;
        QString shown;
    } cases[] = {
        {Hotkey{0, M(M::control | M::option)}, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A),
         "Ctrl+Alt+A"},
        {Hotkey{KeyCode::digit4, M(M::shift | M::command)},
         QKeySequence(Qt::SHIFT | Qt::META | Qt::Key_4), "Shift+Super+4"},
        {Hotkey{43, M(M::control | M::option | M::shift | M::command)},
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::META | Qt::Key_Comma),
         "Ctrl+Alt+Shift+Super+,"},
        {Hotkey{42, M(M::control)}, QKeySequence(Qt::CTRL | Qt::Key_Backslash), "Ctrl+\\"},
        // Space and the function keys have longer names; Return has none.
        {Hotkey{49, M(M::control)}, {}, ""},
        {Hotkey{96, M(M::control | M::shift)}, {}, ""},
        {Hotkey{KeyCode::returnKey, M(M::control)}, {}, ""},
        // Turned off.
        {std::nullopt, {}, ""},
    };
    for (const auto& c : cases) {
        HotkeySet set = HotkeySet::defaults();
        set.set(A::area, c.area);
        const TrayMenuEntry area = trayMenuEntries(Strings(AppLanguage::en), set).front();
        EXPECT_EQ(area.keys, c.keys) << c.shown.toStdString();
        EXPECT_EQ(shortcutText(area.keys), c.shown);
        // What the settings show for the same binding.
        if (c.area && !c.keys.isEmpty()) {
            EXPECT_EQ(c.shown, c.area->display());
        }
    }
}

class TrayItemTest : public test::SettingsFixture {
protected:
    TrayItemTest() { actions = test::recordingShellActions(calls); }

    ShellActions actions;
    std::vector<std::string> calls;
};

TEST_F(TrayItemTest, TheMenuIsRebuiltAtEveryOpeningAndAfterEveryChange)
{
    TrayItem tray(*app, actions);
    QMenu& menu = *tray.menu();
    EXPECT_EQ(tray.trayIcon()->contextMenu(), &menu);
    EXPECT_EQ(tray.trayIcon()->toolTip(), "Omrel");
    EXPECT_EQ(rows(menu).front(), "Capture Area\tCtrl+Shift+4");
    EXPECT_EQ(rows(menu).at(5), "Open Image…\tCtrl+O");
    EXPECT_EQ(rows(menu).at(9), "About Omrel");

    // A new binding shows at once; a binding turned off loses its keys.
    app->setHotkey(Hotkey{0, M(M::control | M::option)}, A::area);
    EXPECT_EQ(rows(menu).front(), "Capture Area\tCtrl+Alt+A");
    app->setHotkey(std::nullopt, A::window);
    EXPECT_EQ(rows(menu).at(1), "Capture Window");

    // Whatever happened to the menu meanwhile, it opens complete.
    menu.clear();
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_EQ(rows(menu).size(), 12u);
    EXPECT_EQ(rows(menu).front(), "Capture Area\tCtrl+Alt+A");
    menu.hide();
}

TEST_F(TrayItemTest, EachRowCallsItsAction)
{
    TrayItem tray(*app, actions);
    const std::vector<std::string> expected{"captureArea",  "captureWindow", "captureFullScreen",
                                            "captureText",  "openImage",     "pasteImage",
                                            "showSettings", "showAbout",     "quit"};
    for (QAction* action : tray.menu()->actions())
        if (!action->isSeparator())
            action->trigger();
    EXPECT_EQ(calls, expected);
}

TEST_F(TrayItemTest, ItsKeysAreOnlyShown)
{
    // The global hot keys work through the hot-key centre; a key press in one of the program's
    // windows does not reach the tray menu's items.
    TrayItem tray(*app, actions);
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_4, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(calls.empty());
}

QImage iconImage(MenuBarIcon::Panel panel, int size, double ratio)
{
    return MenuBarIcon::icon(panel).pixmap(QSize(size, size), ratio).toImage();
}

TEST(MenuBarIconDrawing, FourRoundedCornersAroundASolidRectangle)
{
    // Pixels of the 18-point drawing: (x, y, covered).
    const struct {
        int x, y;
        bool covered;
    } pixels[] = {
        {2, 5, true},                  // the left arm of the top-left bracket
        {5, 2, true},                  // its top arm
        {2, 2, true},                  // its rounded corner
        {1, 1, false},                 // outside the rounding, where a sharp corner would be
        {9, 2, false},                 // between the top-left and top-right brackets
        {15, 12, true},                // the right arm of the bottom-right bracket
        {9, 9, true},                  // the solid rectangle in the middle
        {6, 7, true},   {4, 9, false}, // between the left brackets and the rectangle
        {13, 9, false}, {9, 5, false}, // above the rectangle
    };
    for (const auto panel : {MenuBarIcon::Panel::light, MenuBarIcon::Panel::dark}) {
        const QColor ink = MenuBarIcon::ink(panel);
        for (const double ratio : {1.0, 2.0}) {
            const QImage image = iconImage(panel, 18, ratio);
            ASSERT_EQ(image.size(), QSize(18, 18) * ratio);
            EXPECT_EQ(image.devicePixelRatio(), ratio);
            for (const auto& p : pixels) {
                // At twice the ratio each point is a 2 × 2 block of pixels.
                for (int dy = 0; dy < ratio; ++dy) {
                    for (int dx = 0; dx < ratio; ++dx) {
                        const QColor pixel =
                            image.pixelColor(int(p.x * ratio) + dx, int(p.y * ratio) + dy);
                        if (p.covered) {
                            EXPECT_GT(pixel.alpha(), 150) << p.x << "," << p.y << " " << ratio;
                            EXPECT_EQ(pixel.rgb(), ink.rgb()) << p.x << "," << p.y;
                        } else {
                            EXPECT_LT(pixel.alpha(), 40) << p.x << "," << p.y << " " << ratio;
                        }
                    }
                }
            }
        }
    }
}

TEST(MenuBarIconDrawing, TheInkFollowsThePanelAndTheSizesTraysAskFor)
{
    EXPECT_EQ(MenuBarIcon::ink(MenuBarIcon::Panel::light), QColor(Qt::black));
    EXPECT_EQ(MenuBarIcon::ink(MenuBarIcon::Panel::dark), QColor(Qt::white));
    QPalette light(QColor(0xef, 0xef, 0xef));
    QPalette dark(QColor(0x30, 0x30, 0x30));
    EXPECT_EQ(MenuBarIcon::panelFor(light), MenuBarIcon::Panel::light);
    EXPECT_EQ(MenuBarIcon::panelFor(dark), MenuBarIcon::Panel::dark);

    const QIcon icon = MenuBarIcon::icon(MenuBarIcon::Panel::light);
    const QList<QSize> sizes{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}};
    EXPECT_EQ(icon.availableSizes(), sizes);
    for (const QSize& size : sizes) {
        for (const double ratio : {1.0, 2.0}) {
            const QImage image = icon.pixmap(size, ratio).toImage();
            EXPECT_EQ(image.size(), size * ratio);
            // Drawn at its own pixels: the middle is solid at every size.
            const QPoint middle(image.width() / 2, image.height() / 2);
            EXPECT_EQ(image.pixelColor(middle).alpha(), 255) << size.width() << " " << ratio;
        }
    }
}

TEST_F(TrayItemTest, ADarkDesktopGivesAWhiteIcon)
{
    const QPalette before = QApplication::palette();
    TrayItem tray(*app, actions);
    const auto middle = [&] {
        return tray.trayIcon()->icon().pixmap(QSize(22, 22)).toImage().pixelColor(11, 11);
    };
    EXPECT_EQ(middle().rgb(), QColor(Qt::black).rgb());
    // Widgets hear of a new application palette from the event loop.
    QApplication::setPalette(QPalette(QColor(0x2b, 0x2b, 0x2b)));
    QCoreApplication::processEvents();
    EXPECT_EQ(middle().rgb(), QColor(Qt::white).rgb());
    QApplication::setPalette(before);
    QCoreApplication::processEvents();
    EXPECT_EQ(middle().rgb(), QColor(Qt::black).rgb());
}

// The menu as a tray shows it, in both languages, on a light and a dark desktop, at one and
// two times; and the icon on light and dark panels at every tray size.
TEST_F(TrayItemTest, Pictures)
{
    const QPalette before = QApplication::palette();
    QPalette darkPalette = before;
    darkPalette.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    darkPalette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    darkPalette.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
    darkPalette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    darkPalette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    darkPalette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    darkPalette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    darkPalette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    darkPalette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));

    for (const auto language : {AppLanguage::en, AppLanguage::nl}) {
        auto model = makeApp(language);
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? darkPalette : before);
            QCoreApplication::processEvents();
            TrayItem tray(*model, actions);
            QMenu& menu = *tray.menu();
            menu.popup(QPoint(0, 0));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
            menu.setActiveAction(menu.actions().at(5));
            for (const double ratio : {1.0, 2.0}) {
                QImage image(menu.size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::transparent);
                menu.render(&image);
                omrel::testing::writePicture(QStringLiteral("tray_menu_%1_%2_%3x")
                                                 .arg(toString(language), dark ? "dark" : "light")
                                                 .arg(ratio),
                                             image);
            }
            menu.hide();
        }
    }
    QApplication::setPalette(before);
    QCoreApplication::processEvents();

    const int gap = 8;
    int width = gap;
    for (const QSize& size : MenuBarIcon::traySizes())
        width += size.width() + gap;
    for (const auto panel : {MenuBarIcon::Panel::light, MenuBarIcon::Panel::dark}) {
        for (const double ratio : {1.0, 2.0}) {
            QImage strip(QSize(width, 48 + 2 * gap) * ratio, QImage::Format_ARGB32_Premultiplied);
            strip.setDevicePixelRatio(ratio);
            strip.fill(panel == MenuBarIcon::Panel::light ? QColor(0xe8, 0xe8, 0xe8)
                                                          : QColor(0x26, 0x26, 0x26));
            QPainter painter(&strip);
            int x = gap;
            for (const QSize& size : MenuBarIcon::traySizes()) {
                MenuBarIcon::icon(panel).paint(&painter, QRect(QPoint(x, gap), size));
                x += size.width() + gap;
            }
            painter.end();
            omrel::testing::writePicture(
                QStringLiteral("tray_icon_%1_%2x")
                    .arg(panel == MenuBarIcon::Panel::light ? "light" : "dark")
                    .arg(ratio),
                strip);
        }
    }
}

} // namespace
