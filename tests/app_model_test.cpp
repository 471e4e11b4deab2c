/*
 * Runs AppModel against a real Store in a temporary directory and compares what the model returns,
 * which signals it sent and what a new load from disk finds. A model takes its settings from the
 * store when it is built, so a test that needs stored settings saves them before it calls
 * makeModel. The data directory does not exist at first, so the mere presence of the settings file
 * shows that something was saved. Shortcut tests also install a callback, which must run after the
 * new bindings are in place and before setHotkey returns its answer.
 */
#include "app/shared/app_model.hpp"
#include "core/base/files.hpp"
#include "picture_fixture.hpp"
#include "store_fixture.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace omrel;
using omrel::test::customSettings;

namespace {

// Kept at namespace scope because a Qt message handler is a plain function pointer and cannot
// capture a local list. It outlives a test, so clear it before capturing.
QStringList logged;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged << message;
}

// The ASSERT macros return from this helper only. After a failure the calling test is marked as
// failed but carries on with its next line.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile does not create folders, so missing parents are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What the defaults give to the area action. Setting it there again must count as no change.
const Hotkey controlShift4{
    KeyCode::digit4, Hotkey::Modifiers(Hotkey::Modifiers::control | Hotkey::Modifiers::shift)};
// What the defaults give to the window action, so asking for it for area is a conflict.
const Hotkey controlShift5{
    KeyCode::digit5, Hotkey::Modifiers(Hotkey::Modifiers::control | Hotkey::Modifiers::shift)};
const Hotkey shiftCommand4{
    KeyCode::digit4, Hotkey::Modifiers(Hotkey::Modifiers::shift | Hotkey::Modifiers::command)};
// Free in the defaults and not refused, so it can be stored for the text action.
const Hotkey optionCommand8{
    KeyCode::digit8, Hotkey::Modifiers(Hotkey::Modifiers::option | Hotkey::Modifiers::command)};
// A key without modifiers, which is refused as a shortcut.
const Hotkey plain4{KeyCode::digit4, Hotkey::Modifiers()};

// Each test gets its own directory and store. A test may build several models over that one store,
// and a later one starts from whatever an earlier one saved.
class AppModelTest : public ::testing::Test {
protected:
    // Must stay the first member: the store and the configuration path are initialised from it,
    // and it is destroyed last, which removes the files only when the store is gone.
    QTemporaryDir temp;
    // Two levels that do not exist yet, as on a first run.
    Store store{temp.path() + QStringLiteral("/share/Omrel")};
    // Only a path. Nothing exists there until turning on launch at login creates the autostart
    // entry, or a test puts a file in its place.
    QString config = temp.path() + QStringLiteral("/config");

    std::unique_ptr<AppModel> makeModel(AppLanguage language = AppLanguage::en)
    {
        return std::make_unique<AppModel>(
            store, language,
            std::make_unique<XdgAutostart>(config, QStringLiteral("/usr/bin/omrel")));
    }
    bool settingsFileExists() const { return QFileInfo::exists(store.settingsFile()); }
};

} // namespace

TEST_F(AppModelTest, StartsFromTheStoredSettings)
{
    ASSERT_TRUE(store.save(customSettings()));
    const auto model = makeModel(AppLanguage::nl);
    EXPECT_EQ(model->settings(), customSettings());
    EXPECT_EQ(model->strings().language, AppLanguage::nl);
    EXPECT_EQ(model->store().directory(), store.directory());
    EXPECT_TRUE(model->hotkeyErrors().empty());
    EXPECT_FALSE(model->isRecordingShortcut());
}

TEST_F(AppModelTest, StartRemovesWhatAKilledSaveLeftBehind)
{
    ASSERT_TRUE(store.save(customSettings()));
    // Builds the name an interrupted save would leave by filling in the six X placeholders of the
    // temporary name's pattern, as creating the real temporary file would.
    const QString stray = store.directory() + u'/' +
                          AtomicFile::temporaryNamePattern(Store::settingsFileName)
                              .replace(QStringLiteral("XXXXXX"), QStringLiteral("k1LLed"));
    writeFile(stray, "half a save");
    // A neighbour whose name does not fit the pattern, to show that the clean-up at start is not a
    // sweep of the whole directory.
    writeFile(store.directory() + QStringLiteral("/notes.txt"), "the user's");

    const auto model = makeModel();
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_TRUE(QFileInfo::exists(store.directory() + QStringLiteral("/notes.txt")));
    EXPECT_EQ(model->settings(), customSettings());
}

TEST_F(AppModelTest, UpdatePublishesThenSavesOnlyAChange)
{
    const auto model = makeModel();
    QSignalSpy settingsChanged(model.get(), &AppModel::settingsChanged);
    QSignalSpy changed(model.get(), &AppModel::changed);

    // The default is already true, so the function leaves an equal record. What counts is the
    // comparison of the records, not that update was called.
    model->update([](AppSettings& s) { s.playSound = true; });
    model->rememberStyle(BeautifyStyle());
    EXPECT_EQ(settingsChanged.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(settingsFileExists()) << "nothing changed, nothing written";

    // Observers see the new record, before it is written.
    std::optional<bool> seenSound;
    // Starts as true so that a slot that never ran would fail the check below.
    bool fileAtSignal = true;
    // The slot runs inside update, before it returns, so it can look at the disk at the moment of
    // the signal. It runs again for rememberStyle, after its results have been checked.
    QObject::connect(model.get(), &AppModel::settingsChanged, [&] {
        seenSound = model->settings().playSound;
        fileAtSignal = settingsFileExists();
    });
    model->update([](AppSettings& s) { s.playSound = false; });
    EXPECT_EQ(settingsChanged.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(seenSound, false);
    EXPECT_FALSE(fileAtSignal);
    EXPECT_EQ(store.loadSettings(), model->settings());

    const BeautifyStyle style = customSettings().style;
    // Goes the same way as update: the record is published and saved, which takes the signal count
    // from 1 to 2.
    model->rememberStyle(style);
    EXPECT_EQ(model->settings().style, style);
    EXPECT_EQ(store.loadSettings().style, style);
    EXPECT_EQ(settingsChanged.count(), 2);
}

TEST_F(AppModelTest, AFailedSaveIsLoggedAndTheSettingsStayPublished)
{
    // A file where the data directory's parent should be.
    writeFile(temp.path() + QStringLiteral("/share"), "x");
    const auto model = makeModel();
    QSignalSpy settingsChanged(model.get(), &AppModel::settingsChanged);

    logged.clear();
    // The handler applies to the whole process. Only the update runs under it, so exactly one
    // message is expected, and the previous handler is back before the checks can print anything.
    const auto previous = qInstallMessageHandler(captureMessages);
    model->update([](AppSettings& s) { s.exportFormat = ExportFormat::jpeg; });
    qInstallMessageHandler(previous);

    EXPECT_EQ(model->settings().exportFormat, ExportFormat::jpeg);
    EXPECT_EQ(settingsChanged.count(), 1);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(u"Omrel: could not save settings: "));
    EXPECT_TRUE(logged[0].contains(u"Not a directory")) << logged[0].toStdString();
}

TEST_F(AppModelTest, AShortcutWithAProblemChangesNothing)
{
    // Each row is tried on the area action of a model in the given language; the refusal must come
    // back in that language.
    const struct {
        Hotkey hotkey;
        AppLanguage language;
        QString message;
    } cases[] = {
        {shiftCommand4, AppLanguage::en,
         QStringLiteral("The system uses this shortcut for its own screenshots.")},
        {controlShift5, AppLanguage::en, QStringLiteral("Already used for “Capture window”.")},
        {controlShift5, AppLanguage::nl,
         Strings(AppLanguage::nl)
             .format(S::hotkeyInUse, Strings(AppLanguage::nl).name(HotkeyAction::window))},
        {plain4, AppLanguage::en, Strings(AppLanguage::en)[S::hotkeyInvalid]},
    };
    // The rows share one store. Each still starts from the defaults because a refused shortcut
    // writes nothing, which the last check of the loop confirms.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const auto model = makeModel(c.language);
        QObject owner;
        int calls = 0;
        model->setOnHotkeysChanged(&owner, [&] { ++calls; });
        QSignalSpy settingsChanged(model.get(), &AppModel::settingsChanged);

        EXPECT_EQ(model->setHotkey(c.hotkey, HotkeyAction::area), c.message);
        EXPECT_EQ(model->settings().hotkeys, HotkeySet::defaults());
        EXPECT_EQ(settingsChanged.count(), 0);
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(settingsFileExists());
    }
}

TEST_F(AppModelTest, AShortcutIsStoredThenRegisteredAndItsRegistrationErrorReturned)
{
    const auto model = makeModel();
    QObject owner;
    int calls = 0;
    std::optional<Hotkey> boundWhenCalled;
    // What the program's owner does: register everything again and replace the errors.
    std::map<HotkeyAction, QString> registrationErrors;
    // setHotkey has no other source for a registration error than what this callback leaves
    // through setHotkeyErrors. The map is captured by reference, so changing it below changes the
    // next answer.
    model->setOnHotkeysChanged(&owner, [&] {
        ++calls;
        boundWhenCalled = model->settings().hotkeys[HotkeyAction::text];
        model->setHotkeyErrors(registrationErrors);
    });

    // Turning an action off.
    EXPECT_EQ(model->setHotkey(std::nullopt, HotkeyAction::text), std::nullopt);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(boundWhenCalled, std::nullopt) << "the callback sees the new bindings";
    EXPECT_EQ(model->settings().hotkeys[HotkeyAction::text], std::nullopt);
    // The loaded record must have the action off too, so that turning it off survives a restart.
    EXPECT_EQ(store.loadSettings().hotkeys[HotkeyAction::text], std::nullopt);

    // A new binding that another program holds: the error the callback left is the answer.
    registrationErrors = {
        {HotkeyAction::text, QStringLiteral("Another app already uses Alt+Super+8.")}};
    EXPECT_EQ(model->setHotkey(optionCommand8, HotkeyAction::text),
              QStringLiteral("Another app already uses Alt+Super+8."));
    EXPECT_EQ(calls, 2);
    // The binding is kept although registering it failed; the error is reported and does not roll
    // the setting back.
    EXPECT_EQ(store.loadSettings().hotkeys[HotkeyAction::text], optionCommand8);

    // The binding the action already has: nothing saved, but registered again all the same.
    QFile::remove(store.settingsFile());
    // Without this the callback would hand over the old error again, and the calls below would
    // return it.
    registrationErrors.clear();
    QSignalSpy settingsChanged(model.get(), &AppModel::settingsChanged);
    EXPECT_EQ(model->setHotkey(optionCommand8, HotkeyAction::text), std::nullopt);
    EXPECT_EQ(model->setHotkey(controlShift4, HotkeyAction::area), std::nullopt);
    // Two calls from before and two repeated bindings make 4, while the signal count and the
    // missing file show that neither repeat was treated as a change.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(settingsChanged.count(), 0);
    EXPECT_FALSE(settingsFileExists());
}

TEST_F(AppModelTest, ResetAlwaysCallsBackAndSavesOnlyADifference)
{
    const auto model = makeModel();
    QObject owner;
    int calls = 0;
    model->setOnHotkeysChanged(&owner, [&] { ++calls; });

    model->resetHotkeys();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(settingsFileExists());

    // A plain update changes the bindings without calling back: the count goes from 1 to 2 over
    // this line and the reset together.
    model->update([](AppSettings& s) { s.hotkeys = customSettings().hotkeys; });
    model->resetHotkeys();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(model->settings().hotkeys, HotkeySet::defaults());
    EXPECT_EQ(store.loadSettings().hotkeys, HotkeySet::defaults());
}

TEST_F(AppModelTest, TheCallbackIsNotCalledOnceItsOwnerIsGone)
{
    const auto model = makeModel();
    int calls = 0;
    // Held by pointer so that it can be destroyed in the middle of the test, while the model lives
    // on.
    auto owner = std::make_unique<QObject>();
    model->setOnHotkeysChanged(owner.get(), [&] { ++calls; });
    model->resetHotkeys();
    EXPECT_EQ(calls, 1);

    owner.reset();
    model->resetHotkeys();
    EXPECT_EQ(model->setHotkey(std::nullopt, HotkeyAction::window), std::nullopt);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(model->settings().hotkeys[HotkeyAction::window], std::nullopt)
        << "the binding is still stored";
}

TEST_F(AppModelTest, HotkeyErrorsAndTheRecordingFlagAnnounceEachChange)
{
    const auto model = makeModel();
    QSignalSpy errorsChanged(model.get(), &AppModel::hotkeyErrorsChanged);
    QSignalSpy recordingChanged(model.get(), &AppModel::recordingShortcutChanged);
    QSignalSpy changed(model.get(), &AppModel::changed);
    std::vector<bool> seenRecording;
    // Ignores the signal's argument and asks the model, to show that the flag is already set when
    // the signal goes out.
    QObject::connect(model.get(), &AppModel::recordingShortcutChanged,
                     [&](bool) { seenRecording.push_back(model->isRecordingShortcut()); });

    const std::map<HotkeyAction, QString> errors{{HotkeyAction::area, QStringLiteral("taken")}};
    // Equal to the map a new model starts with, so it is not announced. Of the next two calls only
    // the first changes anything, which leaves one signal.
    model->setHotkeyErrors({});
    model->setHotkeyErrors(errors);
    model->setHotkeyErrors(errors);
    EXPECT_EQ(model->hotkeyErrors(), errors);
    EXPECT_EQ(errorsChanged.count(), 1);

    model->setRecordingShortcut(false);
    model->setRecordingShortcut(true);
    model->setRecordingShortcut(true);
    model->setRecordingShortcut(false);
    ASSERT_EQ(recordingChanged.count(), 2);
    EXPECT_EQ(recordingChanged[0][0].toBool(), true);
    EXPECT_EQ(recordingChanged[1][0].toBool(), false);
    EXPECT_EQ(seenRecording, (std::vector<bool>{true, false}));
    // One change of the errors and two of the flag; changed is sent along with each of the
    // specific signals.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(AppModelTest, LaunchAtLoginChangesTheDesktopsEntryAndAnnouncesEveryAttempt)
{
    const auto model = makeModel();
    QSignalSpy loginItemChanged(model.get(), &AppModel::loginItemChanged);
    QSignalSpy changed(model.get(), &AppModel::changed);
    std::vector<LoginItems::Status> seen;
    // Reads the status while the signal is sent, so the desktop entry must have been written or
    // removed by then.
    QObject::connect(model.get(), &AppModel::loginItemChanged,
                     [&] { seen.push_back(model->loginItemStatus()); });

    EXPECT_EQ(model->loginItemStatus(), LoginItems::Status::notRegistered);
    EXPECT_EQ(model->setLaunchAtLogin(true), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(config + QStringLiteral("/autostart/omrel.desktop")));
    EXPECT_EQ(model->setLaunchAtLogin(false), std::nullopt);
    // Already off, yet announced again: the list below ends with the same status twice.
    EXPECT_EQ(model->setLaunchAtLogin(false), std::nullopt);
    EXPECT_EQ(seen, (std::vector{LoginItems::Status::enabled, LoginItems::Status::notRegistered,
                                 LoginItems::Status::notRegistered}));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(model->settings(), AppSettings{}) << "not kept in the settings";
    EXPECT_FALSE(settingsFileExists());

    // A file where the configuration folder belongs.
    ASSERT_TRUE(QDir(config).removeRecursively());
    // The autostart folder cannot be made below a plain file, so turning the setting on must fail.
    writeFile(config, "x");
    for (const AppLanguage language : allAppLanguages) {
        const auto other = makeModel(language);
        QSignalSpy otherChanged(other.get(), &AppModel::loginItemChanged);
        const auto message = other->setLaunchAtLogin(true);
        ASSERT_TRUE(message);
        // Leaves the fixed words of the message without the reason. Comparing them as a prefix
        // works only while the reason comes last in each language.
        const QString prefix = other->strings().format(S::launchAtLoginFailed, QString());
        EXPECT_TRUE(message->startsWith(prefix)) << message->toStdString();
        EXPECT_TRUE(message->contains(config)) << message->toStdString();
        EXPECT_EQ(otherChanged.count(), 1) << "announced when it failed too";
    }
}

TEST_F(AppModelTest, OnlyAPictureBackgroundHasAnImage)
{
    const auto model = makeModel();
    const Background others[] = {
        defaultBackground(),
        background::Solid{RGBA::white},
        background::Gradient{RGBA::white, RGBA::black, 45},
        background::Transparent{},
    };
    for (const Background& background : others)
        EXPECT_FALSE(model->backgroundImage(background));

    const background::Image picture{QStringLiteral("wide.png")};
    EXPECT_FALSE(model->backgroundImage(picture)) << "no such file yet";
    writeFile(store.backgroundsDirectory() + QStringLiteral("/wide.png"),
              test::encoded(test::twoToneImage(8000, 2000), "PNG"));
    // The earlier request for this name found no file, and that result must not stick. The longer
    // side is scaled from 8000 to 4096, a factor of 0.512, so 2000 becomes 1024.
    const auto image = model->backgroundImage(picture);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(4096, 1024));
}
