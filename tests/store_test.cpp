/*
 * Exercises the settings store on real files: loading, saving, keeping unreadable files aside,
 * importing pictures and choosing the data directory. Most tests share a fixture that gives each
 * one a fresh store in a directory that does not exist yet; they plant files, call the store, then
 * look at the results and at what is left on disk. Loading falls back to defaults, while saving
 * and importing can return an error with a description. Some tests change process-wide state, such
 * as the umask, the message handler or an environment variable, and put it back afterwards.
 */
#include "core/settings/store.hpp"
#include "special_files.hpp"
#include "store_fixture.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include <sys/stat.h>

using namespace omrel;
using omrel::test::customSettings;
using omrel::test::FifoTrap;
using omrel::test::readFile;

namespace {

// Returns nothing because an ASSERT leaves only the function it stands in, with a bare return; a
// failure here is recorded, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class StoreTest : public ::testing::Test {
protected:
    // Declared before store, whose initialiser uses its path, and destroyed after it, removing the
    // whole tree.
    QTemporaryDir temp;
    // Two levels that do not exist yet: saving has to make both.
    Store store{temp.path() + QStringLiteral("/share/Omrel")};

    // Makes the directory itself, because loading creates nothing; an earlier settings file is
    // truncated.
    void writeSettings(const QByteArray& bytes)
    {
        QDir().mkpath(store.directory());
        writeFile(store.settingsFile(), bytes);
    }
    QString unreadablePath() const { return store.directory() + u'/' + Store::unreadableFileName; }
};

} // namespace

TEST_F(StoreTest, NoFileGivesDefaultsAndTheFirstSaveCreatesTheDirectory)
{
    const AppSettings loaded = store.loadSettings();
    EXPECT_EQ(loaded, AppSettings{});
    // Each default is also named here, since comparing with AppSettings{} would go on passing if a
    // default changed.
    EXPECT_EQ(loaded.hotkeys, HotkeySet::defaults());
    EXPECT_EQ(loaded.style, BeautifyStyle::defaultStyle());
    EXPECT_EQ(loaded.exportFormat, ExportFormat::png);
    EXPECT_EQ(loaded.exportScale, ExportScale::x2);
    EXPECT_EQ(loaded.annotationColor, AnnotationPalette::colors().front());
    EXPECT_EQ(loaded.strokeSize, StrokeSize::medium);
    EXPECT_EQ(loaded.redactStyle, RedactStyle::pixelate);
    EXPECT_TRUE(loaded.textFilled);
    EXPECT_TRUE(loaded.playSound);
    EXPECT_EQ(loaded.lastSaveFolder, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(store.directory())) << "loading creates nothing";

    ASSERT_TRUE(store.save(loaded));
    EXPECT_TRUE(QFileInfo(store.settingsFile()).isFile());
    EXPECT_EQ(store.loadSettings(), AppSettings{});
    EXPECT_FALSE(readFile(store.settingsFile()).contains("lastSaveFolder"));
}

TEST_F(StoreTest, SavedFileIsSortedPrettyAndStable)
{
    const AppSettings settings = customSettings();
    ASSERT_TRUE(store.save(settings));
    const QByteArray first = readFile(store.settingsFile());
    EXPECT_EQ(store.loadSettings(), settings);

    ASSERT_TRUE(store.save(settings));
    EXPECT_EQ(readFile(store.settingsFile()), first);

    // Pretty-printed, every key sorted, nested ones too.
    EXPECT_TRUE(first.startsWith("{\n    \"annotationColor\": {\n        \"a\": 1,"));
    const char* keys[] = {"annotationColor", "exportFormat", "exportScale", "hotkeys",
                          "lastSaveFolder",  "playSound",    "redactStyle", "strokeSize",
                          "style",           "textFilled"};
    qsizetype previous = -1;
    for (const char* key : keys) {
        // The newline and exactly four spaces match top-level keys alone, as nested ones are
        // indented by eight or more. An absent key gives -1, which is never greater than previous,
        // so it fails too.
        const qsizetype at = first.indexOf(QByteArray("\n    \"") + key + "\": ");
        EXPECT_GT(at, previous) << key;
        previous = at;
    }
    EXPECT_TRUE(first.contains("\"exportScale\": 1,"));
    EXPECT_TRUE(first.contains("\"lastSaveFolder\": \"/home/user/Pictures/Shots\""));
}

TEST_F(StoreTest, StringsSurviveTheFile)
{
    // Quotes and a backslash, characters beyond ASCII, a surrogate with no partner, which UTF-8
    // cannot encode, control characters and a NUL. The last is a folder set to an empty string,
    // which must not come back as nullopt.
    for (const QString& folder : {QStringLiteral("/tmp/\"quoted\" \\ back"),
                                  QString::fromUtf16(u"/tmp/\u00E9t\u00E9 \U0001F600"),
                                  QString::fromUtf16(u"/tmp/lone\xD800surrogate"),
                                  QStringLiteral("a\nb\tc"), QString(QChar(0)), QString()}) {
        AppSettings settings;
        settings.lastSaveFolder = folder;
        ASSERT_TRUE(store.save(settings));
        EXPECT_EQ(store.loadSettings(), settings) << folder.toStdString();
    }
}

TEST_F(StoreTest, EachKeyIsReadByItself)
{
    // Starts from the defaults, so each expectation names just what its text should change.
    const auto with = [](auto change) {
        AppSettings s;
        change(s);
        return s;
    };
    // The hotkeys are read as one unit. An object that names just area gives a set built from
    // HotkeySet{} with area set, while one wrongly typed field, such as modifiers as a string,
    // drops the whole object and leaves the defaults.
    HotkeySet onlyArea;
    onlyArea.set(HotkeyAction::area, Hotkey{0, Hotkey::Modifiers(8)});
    // Numbers out of range are treated by field: a padding of 5 is clamped to 1, an exportScale of
    // 3 falls back to the default, and colour components of 2 and -1 are kept as they are.
    BeautifyStyle padded;
    padded.padding = 1;

    // An expected value of {} means all defaults. Names match by case, so "JPEG" is refused where
    // "jpeg" is read; 1 and 1.0 are the same scale, but 1.5 and the string "1" are none. The last
    // text lacks its closing brace, so even its intact playSound is lost.
    const struct {
        const char* text;
        AppSettings expected;
    } cases[] = {
        {R"({"playSound": false})", with([](AppSettings& s) { s.playSound = false; })},
        {R"({"exportScale": 3})", {}},
        {R"({"exportScale": 1.5})", {}},
        {R"({"exportScale": "1"})", {}},
        {R"({"exportScale": 1})", with([](AppSettings& s) { s.exportScale = ExportScale::x1; })},
        {R"({"exportScale": 1.0})", with([](AppSettings& s) { s.exportScale = ExportScale::x1; })},
        {R"({"exportFormat": "jpeg", "strokeSize": "huge"})",
         with([](AppSettings& s) { s.exportFormat = ExportFormat::jpeg; })},
        {R"({"exportFormat": "JPEG", "redactStyle": "blur"})",
         with([](AppSettings& s) { s.redactStyle = RedactStyle::blur; })},
        {R"({"style": {"padding": 5}})", with([&](AppSettings& s) { s.style = padded; })},
        {R"({"style": 3, "strokeSize": "small"})",
         with([](AppSettings& s) { s.strokeSize = StrokeSize::small; })},
        {R"({"style": [], "textFilled": false})",
         with([](AppSettings& s) { s.textFilled = false; })},
        {R"({"hotkeys": {}})", with([](AppSettings& s) { s.hotkeys = {}; })},
        {R"({"hotkeys": []})", {}},
        {R"({"hotkeys": {"area": {"keyCode": 0, "modifiers": 8}}})",
         with([&](AppSettings& s) { s.hotkeys = onlyArea; })},
        {R"({"hotkeys": {"area": {"keyCode": 0, "modifiers": "8"}}})", {}},
        // A wrong-typed value never reads as false.
        {R"({"textFilled": 0, "playSound": "false"})", {}},
        {R"({"textFilled": null, "playSound": [false]})", {}},
        {R"({"annotationColor": {"r": 2, "g": -1, "b": 0.5, "a": 1}})",
         with([](AppSettings& s) { s.annotationColor = RGBA::unclamped(2, -1, 0.5, 1); })},
        {R"({"annotationColor": {"r": 1, "g": 0, "b": 0}})", {}},
        {R"({"lastSaveFolder": "/home/x"})",
         with([](AppSettings& s) { s.lastSaveFolder = QStringLiteral("/home/x"); })},
        {R"({"lastSaveFolder": 5})", {}},
        {R"({"lastSaveFolder": null})", {}},
        {R"({"unknown": 1, "strokeSize": "large"})",
         with([](AppSettings& s) { s.strokeSize = StrokeSize::large; })},
        // Nothing to read as a whole.
        {"[]", {}},
        {"[{\"playSound\": false}]", {}},
        {"null", {}},
        {"\"text\"", {}},
        {"not json", {}},
        {"", {}},
        {R"({"playSound": false)", {}},
    };
    for (const auto& c : cases) {
        writeSettings(c.text);
        EXPECT_EQ(store.loadSettings(), c.expected) << c.text;
    }
}

TEST_F(StoreTest, AFileThatGivesNoSettingsIsKeptAsideByTheFirstSave)
{
    // An oversized file is not even read, whatever it holds.
    QByteArray oversized = "{\"playSound\": false, \"padding\": \"";
    // The framing comes on top of the limit, so the file is certainly over it. It is valid JSON
    // with playSound false, so a loader that parsed it would not return the defaults expected
    // below.
    oversized += QByteArray(Store::maxSettingsFileSize, 'x') + "\"}";

    for (const QByteArray& bytes : {QByteArray("{\"playSound\": fal"), QByteArray("[1, 2]"),
                                    QByteArray("{\"a\": \"\xFF\"}"), oversized}) {
        // With the old copy still there, this round's file would be kept under a numbered name and
        // the check below would read the wrong one.
        QFile::remove(unreadablePath());
        writeSettings(bytes);
        EXPECT_EQ(store.loadSettings(), AppSettings{});
        EXPECT_EQ(readFile(store.settingsFile()), bytes) << "loading rewrites nothing";

        const AppSettings settings = customSettings();
        ASSERT_TRUE(store.save(settings));
        EXPECT_EQ(readFile(unreadablePath()), bytes);
        EXPECT_EQ(store.loadSettings(), settings);

        // Only the file that gave nothing is kept; the next save just replaces the settings.
        ASSERT_TRUE(store.save(AppSettings{}));
        EXPECT_EQ(readFile(unreadablePath()), bytes);
        EXPECT_EQ(store.loadSettings(), AppSettings{});
    }

    // A readable file, even a partly readable one, is replaced as usual.
    QFile::remove(unreadablePath());
    // The text is a JSON object, so it counts as readable although style has the wrong type, and
    // no copy is kept.
    writeSettings(R"({"playSound": false, "style": 7})");
    ASSERT_TRUE(store.save(AppSettings{}));
    EXPECT_FALSE(QFileInfo::exists(unreadablePath()));
    // So is an empty file, which holds nothing to keep.
    writeSettings("");
    ASSERT_TRUE(store.save(AppSettings{}));
    EXPECT_FALSE(QFileInfo::exists(unreadablePath()));
}

TEST_F(StoreTest, EveryUnreadableFileIsKeptUnderANameOfItsOwn)
{
    const QByteArray first = "{\"playSound\": fal";
    const QByteArray second = "[\"not settings either\"]";
    const QByteArray third = "\xFF\xFE";
    // Nothing is loaded between writing and saving, so save itself must find out that the file it
    // replaces is unreadable. Each save leaves good settings, which the next round overwrites with
    // bad bytes.
    for (const QByteArray& bytes : {first, second, third}) {
        writeSettings(bytes);
        ASSERT_TRUE(store.save(customSettings()));
    }
    EXPECT_EQ(readFile(unreadablePath()), first);
    EXPECT_EQ(readFile(unreadablePath() + QStringLiteral("-2")), second);
    EXPECT_EQ(readFile(unreadablePath() + QStringLiteral("-3")), third);
    EXPECT_EQ(store.loadSettings(), customSettings());
}

TEST_F(StoreTest, AnImportedPictureIsANewFileOfOursWhateverTheSourcesRights)
{
    const QString source = temp.path() + QStringLiteral("/shot.png");
    writeFile(source, "picture bytes");
    // Mode 04777 gives the source the set-user-ID bit and write access for everyone, so rights
    // carried over to the copy would show.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 04777), 0);
    // A new file asks for 0666 and loses the umask's bits: 0666 without 022 is 0644, and without
    // 077 it is 0600.
    for (const auto& [umask, expected] : {std::pair{mode_t(022), 0644u}, {mode_t(077), 0600u}}) {
        // The umask belongs to the whole process, so it is put back before the next ASSERT, which
        // could leave the test early.
        const mode_t previous = ::umask(umask);
        const auto name = store.importBackground(source);
        ::umask(previous);
        ASSERT_TRUE(name);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(*store.backgroundURL(*name)).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, expected) << std::oct << umask;
    }
}

TEST_F(StoreTest, OnlyRegularFilesAreImportedOrRead)
{
    // A plain open of a FIFO for reading blocks until a writer comes, so neither loading nor
    // importing may open one that way. The directory is made by hand because the settings FIFO
    // goes inside it.
    ASSERT_TRUE(QDir().mkpath(store.directory()));
    const FifoTrap settings(store.settingsFile());
    const FifoTrap picture(temp.path() + QStringLiteral("/fifo.png"));
    ASSERT_TRUE(settings.made() && picture.made());
    EXPECT_EQ(store.loadSettings(), AppSettings{});
    const auto imported = store.importBackground(temp.path() + QStringLiteral("/fifo.png"));
    ASSERT_FALSE(imported);
    EXPECT_TRUE(imported.error().description.contains(QLatin1String("Not a regular file")));
    EXPECT_FALSE(QFileInfo::exists(store.backgroundsDirectory()) &&
                 !QDir(store.backgroundsDirectory()).isEmpty());
    EXPECT_FALSE(settings.sprung() || picture.sprung()) << "a FIFO blocked";
}

namespace {

// Qt's message handler is a plain function pointer without captures, so the messages go through
// this list; the test clears it before listening.
QStringList logged;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged << message;
}

} // namespace

TEST_F(StoreTest, ANumberThatIsNotFiniteFailsTheSaveAndIsLogged)
{
    // Gives the file known content, so the checks below can show that a failed save leaves it
    // untouched.
    ASSERT_TRUE(store.save(customSettings()));
    const QByteArray before = readFile(store.settingsFile());

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AppSettings colour, angle, padding;
    // JSON has no notation for NaN or infinity. The three records place one in a colour, in a
    // gradient's angle and in the padding, so the check has to reach nested values too.
    colour.annotationColor = RGBA::unclamped(0, nan, 0, 1);
    angle.style.background = background::Gradient{RGBA::white, RGBA::black, -inf};
    padding.style.padding = inf; // assigned directly, past the clamping constructor
    for (const AppSettings& settings : {colour, angle, padding}) {
        const auto saved = store.save(settings);
        ASSERT_FALSE(saved);
        EXPECT_FALSE(saved.error().description.isEmpty());
        EXPECT_EQ(readFile(store.settingsFile()), before);

        logged.clear();
        const auto previous = qInstallMessageHandler(captureMessages);
        logSaveFailure(saved.error());
        qInstallMessageHandler(previous);
        EXPECT_EQ(logged,
                  QStringList{"Omrel: could not save settings: " + saved.error().description});
    }
    EXPECT_EQ(store.loadSettings(), customSettings());
}

TEST_F(StoreTest, FileSystemFailuresArePassedOn)
{
    // A file where the data directory's parent should be.
    writeFile(temp.path() + QStringLiteral("/share"), "x");
    // The store has to create share/Omrel, but share is a regular file, so making the directory
    // fails.
    const auto saved = store.save(AppSettings{});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().description.contains(QStringLiteral("Not a directory")))
        << saved.error().description.toStdString();
    EXPECT_FALSE(store.importBackground(temp.path() + QStringLiteral("/share")));

    // A folder where the settings file should be.
    const Store blocked(temp.path() + QStringLiteral("/blocked"));
    QDir().mkpath(blocked.settingsFile());
    EXPECT_FALSE(blocked.save(AppSettings{}));
    EXPECT_TRUE(QFileInfo(blocked.settingsFile()).isDir());
}

TEST(StoreDirectoryTest, ChosenFromTheEnvironment)
{
    const QString home = QDir::homePath();
    const QString xdg =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Omrel";
    // A leading ~ stands for home, and a relative path is taken from the current directory. An
    // empty value counts like an unset one and leads to the XDG folder.
    const struct {
        const char* value; // nullptr: unset
        QString expected;
    } cases[] = {
        {"~/folder", home + "/folder"},
        {"~", home},
        {"/srv/omrel data", "/srv/omrel data"},
        {"relative/dir", QDir::currentPath() + "/relative/dir"},
        {"", xdg},
        {nullptr, xdg},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home);
        if (c.value)
            environment.insert(QStringLiteral("OMREL_DATA_DIR"), QString::fromUtf8(c.value));
        EXPECT_EQ(Store::defaultDirectory(environment), c.expected)
            << (c.value ? c.value : "(unset)");
    }

    // The XDG data folder counts only as an absolute path.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // qgetenv returns an empty array both for an empty and for an unset variable, so this flag is
    // needed to restore the right state.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const struct {
        const char* value;
        QString expected;
    } xdgCases[] = {
        {"/srv/data", "/srv/data/Omrel"},
        {"relative", home + "/.local/share/Omrel"},
        {"", home + "/.local/share/Omrel"},
    };
    for (const auto& c : xdgCases) {
        // Set in the process environment, not in the one passed in: the store finds the XDG folder
        // without the argument, which is empty here.
        qputenv("XDG_DATA_HOME", c.value);
        EXPECT_EQ(Store::defaultDirectory(QProcessEnvironment()), c.expected) << c.value;
    }
    if (wasSet)
        qputenv("XDG_DATA_HOME", saved);
    else
        qunsetenv("XDG_DATA_HOME");
}

TEST_F(StoreTest, ImportCopiesUnderANewName)
{
    const QString source = temp.path() + QStringLiteral("/Shot.JPG");
    writeFile(source, "picture bytes");
    // An upper-case UUID, a dot and the extension, which the group captures; the source's JPG has
    // to arrive as jpg.
    const QRegularExpression uuidName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(\\w+)$"));

    const auto first = store.importBackground(source);
    const auto second = store.importBackground(source);
    ASSERT_TRUE(first && second);
    const auto match = uuidName.match(*first);
    ASSERT_TRUE(match.hasMatch()) << first->toStdString();
    EXPECT_EQ(match.captured(1), "jpg");
    EXPECT_NE(*first, *second);
    for (const QString& name : {*first, *second}) {
        const auto path = store.backgroundURL(name);
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, store.backgroundsDirectory() + u'/' + name);
        EXPECT_EQ(readFile(*path), "picture bytes");
    }

    // No extension, an empty one, and a leading dot that starts a hidden name and no extension:
    // all three are stored as png.
    for (const char* bare : {"/picture", "/picture.", "/.hidden"}) {
        const QString path = temp.path() + QString::fromUtf8(bare);
        writeFile(path, "x");
        const auto name = store.importBackground(path);
        ASSERT_TRUE(name) << bare;
        EXPECT_EQ(uuidName.match(*name).captured(1), "png") << bare;
    }

    const auto missing = store.importBackground(temp.path() + QStringLiteral("/gone.png"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().description.contains(QStringLiteral("gone.png")));
    // Two imports of the same shot and three bare names; the failed import left nothing behind.
    EXPECT_EQ(QDir(store.backgroundsDirectory()).entryList(QDir::Files).size(), 5);
}

TEST_F(StoreTest, PictureLookUpRefusesNamesThatLeaveTheFolder)
{
    // Files at every place a bad name could reach: a refusal must not come from a missing file.
    ASSERT_TRUE(QDir().mkpath(store.backgroundsDirectory()));
    writeSettings("{}");
    const QString folder = store.backgroundsDirectory() + u'/';
    writeFile(folder + ".hidden", "x");
    writeFile(folder + "..picture.png", "x");
    QDir().mkpath(folder + "sub");
    writeFile(folder + "sub/a.png", "x");
    const QString longest = QString(251, u'a') + ".png"; // 255 bytes
    writeFile(folder + longest, "x");

    // The limit counts UTF-8 bytes, not characters: the last name has 128 characters of two bytes
    // each, 256 in all.
    for (const QString& name :
         {QString(), QStringLiteral("../settings.json"), QStringLiteral(".hidden"),
          QStringLiteral("..picture.png"), QStringLiteral("sub/a.png"),
          QStringLiteral("/etc/hostname"), QStringLiteral("a.png") + QChar(0) + QStringLiteral("x"),
          QString(256, u'a'), QString(128, QChar(0x00E9))}) {
        EXPECT_EQ(store.backgroundURL(name), std::nullopt) << name.toStdString();
    }
    EXPECT_EQ(store.backgroundURL(longest), folder + longest);
    EXPECT_EQ(store.backgroundURL(QStringLiteral("sub")), std::nullopt) << "a folder is no picture";

    // The name was accepted while its file existed, so the look-up also depends on the file
    // itself.
    QFile::remove(folder + longest);
    EXPECT_EQ(store.backgroundURL(longest), std::nullopt);
}
