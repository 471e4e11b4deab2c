// The settings window and the permission prompt: tabs and the window's height, the tab
// notice, the General and About tabs against a real model on private folders, the prompt's
// keys, and pictures of all of it for a person to look at (OMREL_WRITE_PICTURES).
#include "app/settings/about_settings.hpp"
#include "app/settings/general_settings.hpp"
#include "app/settings/permission_view.hpp"
#include "app/settings/settings_parts.hpp"
#include "app/settings/settings_windows.hpp"
#include "app/settings/shortcut_settings.hpp"
#include "app/widgets/icons.hpp"
#include "app/widgets/push_button.hpp"
#include "app/widgets/segmented_picker.hpp"
#include "app/widgets/toggle_switch.hpp"
#include "core/base/files.hpp"
#include "platform/hotkeys_x11.hpp"

#include "pictures.hpp"
#include "settings_fixture.hpp"
#include "store_fixture.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

using Status = LoginItems::Status;

// A desktop that makes the user allow every new login item first.
class ApprovingLoginItems final : public LoginItems {
public:
    // The view learns from this status alone whether an item is off, on or waiting, so the two
    // methods below do no more than move it.
    Status status() const override { return status_; }
    // Registering succeeds and yet leaves the item waiting: the result says whether the request
    // went through, the status says whether the user has allowed it.
    std::expected<void, Error> registerItem() override
    {
        status_ = Status::requiresApproval;
        return {};
    }
    std::expected<void, Error> unregisterItem() override
    {
        status_ = Status::notRegistered;
        return {};
    }

private:
    // It starts out waiting, so a view shows the pending state the first time it reads the status,
    // without a click.
    Status status_ = Status::requiresApproval;
};

// The height a page wants at the width it was given.
int wantedHeight(QWidget& page)
{
    // A page with wrapping text gets higher as it gets narrower, and sizeHint() knows nothing of
    // the real width. So the width must be final before this is called.
    return page.hasHeightForWidth() ? page.heightForWidth(page.width()) : page.sizeHint().height();
}

// There is no default case, so a compiler can warn when a tab is added without a page here. The
// null at the end is for a value outside the enumeration; the caller dereferences the result
// without a check.
QWidget* currentPage(SettingsView& view)
{
    switch (view.tab()) {
    case SettingsTab::general: return view.general();
    case SettingsTab::shortcuts: return view.shortcuts();
    case SettingsTab::about: return view.about();
    }
    return nullptr;
}

// Handling one posted event can post the next, as when a new layout leads to a resize. Three
// passes let such a chain run out, and the fixed number keeps a widget that posts events endlessly
// from hanging the test.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The image has `ratio` times as many pixels each way, and its device pixel ratio lets the widget
// paint in its own units: 400 by 300 at ratio 2 gives 800 by 600 pixels with the same layout. The
// ratio must be set before rendering, or the widget would fill just a corner. The fill is needed
// because a new QImage holds undefined pixels.
QImage render(QWidget& widget, double ratio)
{
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own. The fixture sets
// the Fusion style for the suite, so measured heights do not depend on the style of the desktop
// the tests run on.
class SettingsWindowTest : public test::SettingsFixture {};

// Goes through the tabs by clicking, as a user would, so the whole path from the tab bar to the
// height of the window is covered.
TEST_F(SettingsWindowTest, TheWindowIsAsHighAsTheCurrentTabWants)
{
    SettingsWindow window(*app, services(), SettingsTab::general);
    window.showTab(SettingsTab::general);
    settle();
    SettingsView& view = *window.view();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Omrel Settings"));

    std::map<SettingsTab, int> heights;
    for (const SettingsTab tab :
         {SettingsTab::about, SettingsTab::shortcuts, SettingsTab::general}) {
        view.tabBar()->showCurrent(-1);
        // The segment is found by the number of the enumeration value, so the bar must list its
        // tabs in the order of SettingsTab.
        QTest::mouseClick(view.tabBar(), Qt::LeftButton, {},
                          view.tabBar()->segmentRect(static_cast<int>(tab)).center());
        settle();
        // Stops here when the click did not switch, as the measurements below would then be about
        // another page.
        ASSERT_EQ(view.tab(), tab);
        QWidget& page = *currentPage(view);
        EXPECT_EQ(window.width(), SettingsView::tabViewWidth + 2 * SettingsView::padding);
        EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the user cannot resize it";
        // The page gets the height it asks for, neither cut nor stretched, and the window ends
        // a padding and the panel's inset below it.
        EXPECT_EQ(page.height(), wantedHeight(page));
        // QRect::bottom() is the last row inside the rectangle: a page at 20 with height 100 has
        // its bottom at 119. Adding 1 gives the first row below the page, and what is left of the
        // window from there must be the padding and the inset.
        EXPECT_EQ(window.height() - (page.geometry().bottom() + 1), SettingsView::padding + 8);
        heights[tab] = window.height();
    }
    // Tabs of equal height would let a window that never changes its size pass the loop above, so
    // the heights must really differ.
    EXPECT_NE(heights[SettingsTab::general], heights[SettingsTab::about]);
    EXPECT_NE(heights[SettingsTab::shortcuts], heights[SettingsTab::about]);

    // A red line under a recorder makes room for itself.
    view.setTab(SettingsTab::shortcuts);
    settle();
    const int before = window.height();
    ShortcutRecorder* area = view.shortcuts()->recorder(HotkeyAction::area);
    area->recordButton()->click();
    // A letter without modifiers is refused as a shortcut, which brings up the red line. 38 is the
    // X keycode of the A key, evdev 30 + 8. The key goes to the window, so recording has to work
    // without the recorder itself being the target.
    test::pressKey(&window, Qt::Key_A, Qt::NoModifier, 38);
    settle();
    EXPECT_GT(window.height(), before);
    // The window growing is not enough: the page must have received the extra height, or the new
    // line would be cut off.
    EXPECT_EQ(view.shortcuts()->height(), wantedHeight(*view.shortcuts()));
}

// The symbols are plain strings, so a misspelt one would still compile. Looking each of them up
// among the icons catches that.
TEST_F(SettingsWindowTest, EachTabShowsASymbolOfItsOwn)
{
    SettingsView view(*app, services(), SettingsTab::general);
    // Shortcuts are typed on a keyboard; this desktop has no command key.
    EXPECT_EQ(view.tabBar()->symbols(),
              (QStringList{QStringLiteral("gearshape"), QStringLiteral("keyboard"),
                           QStringLiteral("info.circle")}));
    for (const QString& symbol : view.tabBar()->symbols())
        EXPECT_TRUE(Icons::has(symbol)) << symbol.toStdString();
}

// `second` is a bare view that is never shown, so the notice has to reach views by their existence
// and not by their visibility.
TEST_F(SettingsWindowTest, TheTabNoticeSwitchesEveryOpenWindowAndIgnoresAnythingElse)
{
    SettingsWindow window(*app, services(), SettingsTab::general);
    SettingsView second(*app, services(), SettingsTab::shortcuts);
    window.showTab(SettingsTab::general);

    SettingsTabNotice::post(QVariant::fromValue(SettingsTab::about));
    EXPECT_EQ(window.view()->tab(), SettingsTab::about);
    EXPECT_EQ(second.tab(), SettingsTab::about);
    EXPECT_EQ(window.view()->tabBar()->current(), 2);

    // An empty value, a number, a text, and a value of the right type that names no tab. 0 and
    // "general" would both lead to the first tab if they were converted, so staying on About shows
    // that the type itself is checked.
    for (const QVariant& other : {QVariant(), QVariant(0), QVariant(QStringLiteral("general")),
                                  QVariant::fromValue(static_cast<SettingsTab>(7))}) {
        SettingsTabNotice::post(other);
        EXPECT_EQ(window.view()->tab(), SettingsTab::about) << other.typeName();
    }

    // The window is a local object that is used again below, so closing must hide it and not
    // delete it.
    window.close();
    EXPECT_FALSE(window.isVisible());
    window.showTab(SettingsTab::shortcuts);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.view()->tab(), SettingsTab::shortcuts);
    EXPECT_TRUE(window.view()->shortcuts()->isVisible());
    // isVisible() also asks for every parent to be visible. With the window open, false here means
    // that the page itself has been put away.
    EXPECT_FALSE(window.view()->general()->isVisible());
}

// Recording is a state of the model, not of the tab, so it would go on unseen if leaving did not
// end it. Both ways out are tried: switching to another tab and closing the window.
TEST_F(SettingsWindowTest, LeavingTheShortcutsTabStopsRecording)
{
    SettingsWindow window(*app, services(), SettingsTab::shortcuts);
    window.showTab(SettingsTab::shortcuts);
    window.view()->shortcuts()->recorder(HotkeyAction::text)->recordButton()->click();
    // Without this check the test would pass even if the click had never started a recording.
    ASSERT_TRUE(app->isRecordingShortcut());
    SettingsTabNotice::post(QVariant::fromValue(SettingsTab::general));
    EXPECT_FALSE(app->isRecordingShortcut());

    window.view()->setTab(SettingsTab::shortcuts);
    window.view()->shortcuts()->recorder(HotkeyAction::text)->recordButton()->click();
    ASSERT_TRUE(app->isRecordingShortcut());
    window.close();
    EXPECT_FALSE(app->isRecordingShortcut());
}

// Follows one switch through success, removal, failure and recovery. The steps build on each
// other: each starts from the files and the message that the one before left behind.
TEST_F(SettingsWindowTest, LaunchAtLoginWritesTheAutostartEntryAndShowsWhatFailed)
{
    GeneralSettings general(*app, services());
    general.show();
    const QString entry = config + QStringLiteral("/autostart/omrel.desktop");
    ToggleSwitch* toggle = general.launchAtLoginSwitch();
    EXPECT_FALSE(toggle->isChecked());

    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    // The line breaks on both sides pin down the whole line, so extra arguments after the path or
    // a key that merely ends in "Exec" would not match.
    EXPECT_TRUE(test::readFile(entry).contains("\nExec=/usr/bin/omrel\n"));
    // isVisibleTo() tells whether the label would show whenever the page does, so the answer does
    // not depend on the page being on screen.
    EXPECT_FALSE(general.launchErrorLabel()->isVisibleTo(&general));
    EXPECT_FALSE(general.approvalNote()->isVisibleTo(&general));

    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(QFileInfo::exists(entry));

    // The autostart folder cannot be made: the switch stays off and says why, in red.
    ASSERT_TRUE(QDir(config + QStringLiteral("/autostart")).removeRecursively());
    // A plain file takes the name of the folder, so the folder cannot be created. Unlike removed
    // write permission, this also stops a user with full rights. The real folder from the first
    // click had to go first, as both need the same name.
    QFile blocker(config + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    // Must stop the test on failure, because the optional is dereferenced right below.
    ASSERT_TRUE(general.launchError());
    EXPECT_TRUE(
        general.launchError()->startsWith(QStringLiteral("Could not change the login item: ")));
    EXPECT_TRUE(general.launchErrorLabel()->isVisibleTo(&general));
    EXPECT_EQ(general.launchErrorLabel()->text(), *general.launchError());

    // The message lasts while the window is hidden, and goes with the next change that works.
    general.hide();
    general.show();
    EXPECT_TRUE(general.launchErrorLabel()->isVisibleTo(&general));
    // Only now can the folder be made again, so the next click succeeds and clears the message.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(general.launchErrorLabel()->isVisibleTo(&general));

    // An entry made by the user's desktop meanwhile shows the next time the tab appears.
    ASSERT_TRUE(QFile::remove(entry));
    // The switch reads the entry when the page appears, so deleting the file is not enough; the
    // page has to be hidden and shown once more.
    general.hide();
    general.show();
    EXPECT_FALSE(toggle->isChecked());
}

// A waiting item counts as on, since the user did ask for it. So a click takes the request back,
// and the note goes with it.
TEST_F(SettingsWindowTest, AnItemAwaitingApprovalIsOnWithANoteUntilItIsGone)
{
    const auto model = makeApp(AppLanguage::en, std::make_unique<ApprovingLoginItems>());
    GeneralSettings general(*model, services());
    general.show();
    EXPECT_TRUE(general.launchAtLoginSwitch()->isChecked());
    EXPECT_TRUE(general.approvalNote()->isVisibleTo(&general));
    EXPECT_EQ(
        general.approvalNote()->text(),
        QStringLiteral("Allow Omrel among the startup applications in your desktop’s settings."));

    // If waiting counted as off, this click would register the item again, the status would stay
    // as it is and the note would never go away.
    general.launchAtLoginSwitch()->click();
    EXPECT_FALSE(general.launchAtLoginSwitch()->isChecked());
    EXPECT_FALSE(general.approvalNote()->isVisibleTo(&general));
}

// Checks both directions: a click reaches the model and the store, and a change made through the
// model moves the switch.
TEST_F(SettingsWindowTest, TheCaptureSoundIsASettingSavedThroughTheModel)
{
    GeneralSettings general(*app, services());
    ASSERT_TRUE(general.playSoundSwitch()->isChecked());
    general.playSoundSwitch()->click();
    EXPECT_FALSE(app->settings().playSound);
    // Loads the settings from the store again, so the click itself must have saved them, without
    // the page being closed first.
    EXPECT_FALSE(store.loadSettings().playSound);

    app->update([](AppSettings& settings) { settings.playSound = true; });
    // The page was not shown again in between, so the switch must follow the model's change
    // notice.
    EXPECT_TRUE(general.playSoundSwitch()->isChecked());
}

// The view and the test share one permission object, so setting `granted` here changes what the
// view finds the next time it reads it.
TEST_F(SettingsWindowTest, ThePermissionRowIsReadWhenTheTabAppears)
{
    SettingsWindow window(*app, services(QUrl(QStringLiteral("settings://screen"))),
                          SettingsTab::general);
    window.showTab(SettingsTab::general);
    GeneralSettings& general = *window.view()->general();
    EXPECT_TRUE(general.allowed());
    EXPECT_EQ(general.permissionState()->text(), QStringLiteral("Allowed"));
    EXPECT_EQ(general.permissionState()->symbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_FALSE(general.openSettingsButton()->isVisibleTo(&general));

    // Not refreshed while the tab stays in front.
    permission->granted = false;
    // Showing the tab that is already in front does not count as appearing, so the old answer
    // stays.
    window.showTab(SettingsTab::general);
    EXPECT_TRUE(general.allowed());

    // Going to another tab and back makes the page appear again, and that is when the permission
    // is read.
    window.showTab(SettingsTab::about);
    window.showTab(SettingsTab::general);
    EXPECT_FALSE(general.allowed());
    EXPECT_EQ(general.permissionState()->text(), QStringLiteral("Not allowed yet"));
    EXPECT_EQ(general.permissionState()->symbol(), QStringLiteral("exclamationmark.circle"));
    // A permission that has not been given yet is a step still to take, so it must not look like
    // an error.
    EXPECT_NE(general.permissionState()->color(), Theme::error(general));
    ASSERT_TRUE(general.openSettingsButton()->isVisibleTo(&general));
    general.openSettingsButton()->click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("settings://screen"))});

    // A desktop without such a page: nothing to click.
    GeneralSettings withoutPage(*app, services());
    EXPECT_FALSE(withoutPage.allowed());
    EXPECT_FALSE(withoutPage.openSettingsButton()->isVisibleTo(&withoutPage));
}

TEST_F(SettingsWindowTest, WithoutAnX11SessionEveryTextSaysSoAndNoStepIsOffered)
{
    // As on Wayland or without a display: the tests run on the offscreen platform, where the
    // program's own registration finds no X server to grab its shortcuts on.
    permission->granted = false;
    permission->x11 = false;
    // This is the program's real registration. It finds no X server here, so it fails for every
    // shortcut, and hotkeyErrors turns those failures into the texts checked below.
    HotkeyCenter center;
    const auto dutch = makeApp(AppLanguage::nl);
    for (AppModel* owner : {app.get(), dutch.get()}) {
        const Strings& strings = owner->strings();
        const QString language = toString(strings.language);
        const QString needsX11 = strings[S::needsX11Session];
        // Must be set before resetHotkeys(), since that change is what triggers the registration
        // and puts the messages in place before the window opens.
        owner->setOnHotkeysChanged(owner, [owner, &center] {
            const HotkeySet& set = owner->settings().hotkeys;
            owner->setHotkeyErrors(hotkeyErrors(set, center.registerSet(set), owner->strings()));
        });
        owner->resetHotkeys();

        // A desktop that did offer a settings page changes nothing: there is nothing to allow.
        SettingsWindow window(*owner, services(QUrl(QStringLiteral("settings://screen"))),
                              SettingsTab::general);
        window.showTab(SettingsTab::general);
        settle();
        GeneralSettings& general = *window.view()->general();
        EXPECT_EQ(general.permissionState()->text(), needsX11);
        EXPECT_FALSE(general.openSettingsButton()->isVisibleTo(&general));
        omrel::testing::writePicture(QStringLiteral("settings-general-no-x11-%1").arg(language),
                                     render(window, 2));

        window.showTab(SettingsTab::shortcuts);
        settle();
        // The cause lies in the session and not in a key combination, so every recorder must show
        // the same text.
        for (const HotkeyAction action : allHotkeyActions)
            EXPECT_EQ(window.view()->shortcuts()->recorder(action)->shownMessage(), needsX11)
                << language.toStdString();
        omrel::testing::writePicture(QStringLiteral("settings-shortcuts-no-x11-%1").arg(language),
                                     render(window, 2));

        int close = 0;
        // `false` stands for no X11 session. It outweighs the page given beside it: the prompt has
        // no button to open that page.
        PermissionWindow prompt(
            strings, QUrl(QStringLiteral("settings://screen")), false, [] {}, [&] { ++close; });
        PermissionView& view = *prompt.view();
        EXPECT_EQ(view.hint(), needsX11);
        EXPECT_EQ(view.openSettingsButton(), nullptr);
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(close, 1);
        // Goes through all labels and not just the hint, so the advice to reopen the program
        // cannot turn up elsewhere in the prompt.
        for (const QLabel* label : view.findChildren<QLabel*>())
            EXPECT_NE(label->text(), strings[S::permissionRelaunch]) << language.toStdString();
    }
    // In an X11 session the prompt keeps its step.
    PermissionView x11(app->strings(), QUrl(), true, {}, {});
    EXPECT_EQ(x11.hint(), QStringLiteral("After allowing it, quit and reopen Omrel."));
}

// A missing version becomes "dev", and a missing build drops the brackets with it. A string that
// is present but empty counts as missing, so two empty strings give "dev" and not " ()".
TEST(VersionText, ReleaseThenBuildInBrackets)
{
    struct Case {
        std::optional<QString> version;
        std::optional<QString> build;
        QString text;
    };
    const Case cases[] = {
        {QStringLiteral("2.1"), QStringLiteral("57"), QStringLiteral("2.1 (57)")},
        {QStringLiteral("2.1"), std::nullopt, QStringLiteral("2.1")},
        {std::nullopt, std::nullopt, QStringLiteral("dev")},
        {std::nullopt, QStringLiteral("57"), QStringLiteral("dev (57)")},
        {QString(), QString(), QStringLiteral("dev")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionText({c.version, c.build}), c.text) << c.text.toStdString();
    // Checks that a version was built into this program, but not which one, so a new release does
    // not break the test.
    EXPECT_TRUE(BuildInfo::ofThisProgram().version.has_value());
}

// The agreement is looked for beside the folder of the program: <prefix>/bin leads to
// <prefix>/share/omrel/EULA.txt. The cases build on one folder tree, from nothing there, to a
// folder of that name, to a file.
TEST(InstalledAgreement, OnlyARegularFileBesideTheProgramsInstallPrefix)
{
    QTemporaryDir prefix;
    const QString bin = prefix.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    EXPECT_EQ(installedAgreement(bin), std::nullopt);

    const QString share = prefix.path() + QStringLiteral("/share/omrel");
    // Makes the parent folders too. The rmdir() below takes away the last one alone, so
    // share/omrel is still there for the file.
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/EULA.txt")));
    EXPECT_EQ(installedAgreement(bin), std::nullopt) << "a folder is no agreement";
    ASSERT_TRUE(QDir().rmdir(share + QStringLiteral("/EULA.txt")));

    QFile file(share + QStringLiteral("/EULA.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The file is empty, so its content plays no part. The path must come back absolute and
    // without a "bin/.." in it, or it would not equal this one.
    EXPECT_EQ(installedAgreement(bin), QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(installedAgreement(QString()), std::nullopt);
}

// Nothing is really opened: the fixture's services hand the view a function that adds each address
// to `opened`, in the order of the clicks.
TEST_F(SettingsWindowTest, AboutShowsTheVersionAndOpensItsLinks)
{
    const auto dutch = makeApp(AppLanguage::nl);
    AboutSettings english(app->strings(), services());
    EXPECT_EQ(english.versionLabel()->text(), QStringLiteral("Version 2.1 (57)"));
    EXPECT_TRUE(english.versionLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Without an agreement there is no button at all, not a hidden one, so code that uses it has
    // to check for null.
    EXPECT_EQ(english.agreementButton(), nullptr);
    english.websiteLink()->click();
    english.supportLink()->click();
    EXPECT_EQ(opened, (std::vector<QUrl>{Links::website(), Links::support()}));

    opened.clear();
    // The tab takes its language from the strings it is given, so a Dutch one can stand beside the
    // English one. The path is passed on as a file address; this test creates no such file.
    AboutSettings withAgreement(dutch->strings(),
                                services({}, QStringLiteral("/opt/omrel/share/omrel/EULA.txt")));
    EXPECT_EQ(withAgreement.versionLabel()->text(), QStringLiteral("Versie 2.1 (57)"));
    ASSERT_NE(withAgreement.agreementButton(), nullptr);
    EXPECT_EQ(withAgreement.agreementButton()->text(), QStringLiteral("Licentieovereenkomst"));
    withAgreement.agreementButton()->click();
    EXPECT_EQ(opened, std::vector<QUrl>{
                          QUrl::fromLocalFile(QStringLiteral("/opt/omrel/share/omrel/EULA.txt"))});
}

TEST_F(SettingsWindowTest, ThePromptsEscapeIsNotNowAndReturnOpensTheSettings)
{
    int openSettings = 0, close = 0;
    PermissionWindow window(
        app->strings(), QUrl(QStringLiteral("settings://screen")), true, [&] { ++openSettings; },
        [&] { ++close; });
    window.present();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Allow screen recording"));
    EXPECT_EQ(window.width(), PermissionView::contentWidth + 2 * PermissionView::padding);
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    PermissionView& view = *window.view();

    struct Case {
        QWidget* target;
        int key;
        int openSettings;
        int close;
    };
    // The two numbers are running totals, not counts per key: Return makes openSettings 1, Enter
    // makes it 2, and Return on the "Not now" button makes it 3. A row put in between shifts the
    // numbers in all rows after it. The last row shows that another key changes neither.
    const Case cases[] = {
        {&view, Qt::Key_Escape, 0, 1},
        {&view, Qt::Key_Return, 1, 1},
        {&view, Qt::Key_Enter, 2, 1},
        // A focused button passes the keys on.
        {view.notNowButton(), Qt::Key_Return, 3, 1},
        {view.openSettingsButton(), Qt::Key_Escape, 3, 2},
        {&view, Qt::Key_A, 3, 2},
    };
    for (const auto& c : cases) {
        QTest::keyClick(c.target, static_cast<Qt::Key>(c.key));
        EXPECT_EQ(openSettings, c.openSettings) << c.key;
        EXPECT_EQ(close, c.close) << c.key;
    }
    // A mouse click on a button does what that button says, unlike Return, which opens the
    // settings even with "Not now" focused. The totals go on from 2 and 3.
    view.notNowButton()->click();
    view.openSettingsButton()->click();
    EXPECT_EQ(close, 3);
    EXPECT_EQ(openSettings, 4);

    // Without a settings page to open, Return is "Not now" too.
    PermissionView plain(
        app->strings(), QUrl(), true, [&] { ++openSettings; }, [&] { ++close; });
    EXPECT_EQ(plain.openSettingsButton(), nullptr);
    QTest::keyClick(&plain, Qt::Key_Return);
    EXPECT_EQ(close, 4);
    EXPECT_EQ(openSettings, 4);
}

// The pictures are for a person to judge and are not compared with anything; the assertions here
// guard the preparation of the files alone.
TEST_F(SettingsWindowTest, RendersInEnglishAndDutchAtOneAndTwoTimes)
{
    const auto dutch = makeApp(AppLanguage::nl);
    permission->granted = false;
    for (AppModel* owner : {app.get(), dutch.get()}) {
        const QString language = toString(owner->strings().language);
        // One combination is treated as held by another program. It reaches hotkeyErrors as a
        // failure without a problem of its own, unlike one that planHotkeys already turns down.
        registerLikeTheProgram(
            *owner, {{KeyCode::digit5, Hotkey::Modifiers::control | Hotkey::Modifiers::shift}});
        owner->resetHotkeys();
        SettingsWindow window(
            *owner,
            services(QUrl(QStringLiteral("settings://screen")), QStringLiteral("/EULA.txt")),
            SettingsTab::general);
        window.showTab(SettingsTab::general);
        // A failed change of the login item, to see the red line.
        QFile blocker(temp.path() + QStringLiteral("/config/autostart"));
        QDir().mkpath(temp.path() + QStringLiteral("/config"));
        // Both languages share this folder. The click below must fail in the first round, or a
        // real autostart folder would be left and the file could not be opened in the second.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        window.view()->general()->launchAtLoginSwitch()->click();
        // The red line stays although its cause is gone, because it goes with the next change that
        // works. So the pictures below still show it.
        ASSERT_TRUE(QFile::remove(blocker.fileName()));
        // A refused combination on the Shortcuts tab.
        window.view()->shortcuts()->recorder(HotkeyAction::text)->recordButton()->click();
        test::pressKey(&window, Qt::Key_A, Qt::NoModifier, 38);

        for (const SettingsTab tab :
             {SettingsTab::general, SettingsTab::shortcuts, SettingsTab::about}) {
            window.showTab(tab);
            settle();
            // The names stand in the order of SettingsTab, whose value is the index. A new tab
            // needs its name here, or the index runs past the end.
            const QString name =
                QStringList{"general", "shortcuts", "about"}[static_cast<int>(tab)];
            // The ratio is written without decimals, so the names end in "1x" and "2x".
            for (double ratio : {1.0, 2.0})
                omrel::testing::writePicture(
                    QStringLiteral("settings-%1-%2-%3x").arg(name, language).arg(ratio),
                    render(window, ratio));
        }

        // As the program shows it (no X11 session, and the desktop has no settings page), and
        // in an X11 session with a page to open.
        for (const bool x11 : {false, true}) {
            const QUrl page =
                x11 ? QUrl(QStringLiteral("settings://screen")) : Links::screenRecordingSettings();
            // The callbacks can be empty because the prompt is just drawn and no key or button is
            // pressed.
            PermissionWindow prompt(owner->strings(), page, x11, {}, {});
            prompt.present();
            settle();
            for (double ratio : {1.0, 2.0})
                omrel::testing::writePicture(
                    QStringLiteral("permission-%1%2-%3x")
                        .arg(language, x11 ? QStringLiteral("-x11-page") : QString())
                        .arg(ratio),
                    render(prompt, ratio));
        }
    }
}

} // namespace
