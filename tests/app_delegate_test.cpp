// The program's flows, driven through the delegate with the desktop replaced: captures,
// recognitions, dialogs and hot-key grabs are recorded and answered by the test.
#include "app/shell/app_delegate.hpp"

#include "app/editor/editor_model.hpp"
#include "app/editor/editor_window.hpp"
#include "app/settings/permission_view.hpp"
#include "app/settings/settings_view.hpp"
#include "app/settings/settings_windows.hpp"
#include "app/shared/app_model.hpp"
#include "app/shell/app_flows.hpp"
#include "app/shell/opening_queue.hpp"
#include "core/base/detached_work.hpp"
#include "event_loop.hpp"
#include "image_files.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>

#include <unistd.h>

using namespace omrel;
using Mode = CaptureService::Mode;

namespace {

// Returns the bytes of an image file without touching the disk. The check on saving makes a format
// that this Qt cannot write fail here, and not later as a puzzling result in the test that uses
// the bytes.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A new editor goes 28 pixels right of and below the previous one. When its frame would then reach
// outside the work area it starts over at the area's top left corner, and without a previous
// editor it is centred.
TEST(AppFlowsTest, ANewEditorCascadesInsideTheWorkAreaOrStartsOverAtItsTopLeft)
{
    const QRect screen(0, 0, 1920, 1080);
    // A panel across the top, and a second screen right of the first.
    const QRect belowPanel(0, 28, 1920, 1052);
    const QRect second(1920, 28, 2560, 1412);
    struct Case {
        const char* name;
        std::optional<QPoint> previous;
        QSize frame;
        QRect area;
        QPoint expected;
    };
    // At (1092, 452) the step gives (1120, 480), and 1120 + 800 = 1920 and 480 + 600 = 1080 still
    // fit exactly; one pixel more restarts. The large editor's second step gives y = 110, and 110
    // + 972 = 1082 passes the area's lower end at 28 + 1052 = 1080. Centring gives (1920 - 800) /
    // 2 = 560, and a frame larger than the area is held at the area's left or top edge.
    const Case cases[] = {
        {"cascade", QPoint(100, 50), {800, 600}, screen, {128, 78}},
        {"just fits", QPoint(1092, 452), {800, 600}, screen, {1120, 480}},
        {"past the right edge", QPoint(1093, 50), {800, 600}, screen, {0, 0}},
        {"past the bottom", QPoint(100, 453), {800, 600}, screen, {0, 0}},
        {"far past the edge", QPoint(1900, 1070), {800, 600}, screen, {0, 0}},
        {"a large editor, one step", QPoint(96, 54), {1728, 972}, belowPanel, {124, 82}},
        {"a large editor, next step", QPoint(124, 82), {1728, 972}, belowPanel, {0, 28}},
        {"moved off the left edge", QPoint(-50, 100), {800, 600}, screen, {0, 0}},
        {"larger than the area", QPoint(0, 0), {2000, 600}, screen, {0, 0}},
        {"on the second screen", QPoint(2020, 100), {800, 600}, second, {2048, 128}},
        {"restart on the second screen", QPoint(3700, 100), {800, 600}, second, {1920, 28}},
        {"no screen bounds nothing", QPoint(1900, 1070), {800, 600}, QRect(), {1928, 1098}},
        {"centred", std::nullopt, {800, 600}, screen, {560, 240}},
        {"centred on the second screen", std::nullopt, {800, 600}, second, {1920 + 880, 28 + 406}},
        {"centred, too wide", std::nullopt, {2000, 600}, belowPanel, {0, 28 + 226}},
        {"centred, too high", std::nullopt, {800, 1200}, belowPanel, {560, 28}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editorOrigin(c.previous, c.frame, c.area), c.expected) << c.name;
}

TEST(AppFlowsTest, TheClipboardGivesItsFirstImageThatOpens)
{
    using LoadError = SourceImage::LoadError;
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("copied.png"));
    ASSERT_TRUE(filled({7, 5}, Qt::blue).save(file));
    // A name that is no UTF-8, as a copied file's URL carries it. QTemporaryDir cannot remove it.
    const QByteArray oddName = QFile::encodeName(temp.path()) + "/\xff\xfe.png";
    const auto removeOdd = qScopeGuard([&] { ::unlink(oddName.constData()); });
    {
        // The file is opened through the C library because the name must reach the system as raw
        // bytes, which a QString could not carry. The inner scope ends the QFile, which flushes
        // and closes the handle before anything reads the file.
        QFile odd;
        ASSERT_TRUE(odd.open(::fopen(oddName.constData(), "wb"), QIODevice::WriteOnly,
                             QFileDevice::AutoCloseHandle));
        odd.write(encoded(filled({6, 3}, Qt::yellow), "PNG"));
    }
    const QByteArray tiff = encoded(filled({3, 2}, Qt::red), "TIFF");
    const QByteArray jpeg = encoded(filled({9, 4}, Qt::green), "JPEG");
    const QByteArray png = encoded(filled({4, 4}, Qt::black), "PNG");
    // Made from a picture of 4 by 4 with a stated size of 20000 by 20000, so the size limit can be
    // tested without building an image that large.
    const QByteArray hugePng = image_files::withPngSize(png, 20000, 20000);

    struct Case {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> data;
        QList<QUrl> urls;
        // Holds either the size of the image that should open or the reason none does.
        std::expected<QSize, LoadError> expected;
    };
    const auto none = std::unexpected(LoadError::unreadable);
    const auto tooLarge = std::unexpected(LoadError::tooLarge);
    // The order in which a case lists its data does not count: PNG is tried before TIFF, and image
    // data before copied files. Web addresses are passed over, and only the first local file is
    // tried, even if a later one would open. When nothing opens, an image that was too large
    // decides the error over one that was damaged.
    const std::vector<Case> cases{
        {"png before tiff", {{"image/tiff", tiff}, {"image/png", png}}, {}, QSize(4, 4)},
        {"damaged png, valid tiff",
         {{"image/png", "\x89PNG broken"}, {"image/tiff", tiff}},
         {},
         QSize(3, 2)},
        {"jpeg last", {{"image/jpeg", jpeg}}, {}, QSize(9, 4)},
        {"data before a file", {{"image/jpeg", jpeg}}, {QUrl::fromLocalFile(file)}, QSize(9, 4)},
        {"a copied file",
         {},
         {QUrl(QStringLiteral("https://example.org/a.png")), QUrl::fromLocalFile(file)},
         QSize(7, 5)},
        {"a copied file named in no encoding",
         {},
         {QUrl::fromEncoded("file://" + oddName.toPercentEncoding("/"))},
         QSize(6, 3)},
        {"only the first file counts",
         {},
         {QUrl::fromLocalFile(temp.filePath(QStringLiteral("gone.png"))),
          QUrl::fromLocalFile(file)},
         none},
        {"text only", {{"text/plain", "hello"}}, {}, none},
        {"too large", {{"image/png", hugePng}}, {}, tooLarge},
        {"too large, then one that opens",
         {{"image/png", hugePng}, {"image/tiff", tiff}},
         {},
         QSize(3, 2)},
        {"too large, then a damaged one",
         {{"image/png", hugePng}, {"image/tiff", "II*"}},
         {},
         tooLarge},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps the formats of one case from being offered in the next.
        QMimeData data;
        for (const auto& [type, bytes] : c.data)
            data.setData(type, bytes);
        if (!c.urls.isEmpty())
            data.setUrls(c.urls);
        const auto image = imageFromClipboard(&data);
        // Stops the test on a mismatch, because reading the value or the error of a result that
        // holds the other one is undefined.
        ASSERT_EQ(image.has_value(), c.expected.has_value()) << c.name;
        if (image)
            EXPECT_EQ(image->image.size(), *c.expected) << c.name;
        else
            EXPECT_EQ(image.error(), c.expected.error()) << c.name;
    }
    EXPECT_EQ(imageFromClipboard(nullptr).error(), LoadError::unreadable);
}

// A clipboard that answers from a table, and stops answering at a type when told.
struct TableClipboard final : ClipboardReader {
    // The types this clipboard can deliver. A type without an entry is reported as absent, which
    // lets the reader go on to its next choice.
    std::map<QString, QByteArray> held;
    QString stopsAt;
    // Each type asked for, in order, including the ones that got no data, so a test can tell when
    // the reader gave up.
    QStringList asked;

    // The stop is checked before the table, so a type can be held and still go unanswered. The two
    // kinds of failure matter to the caller: absent means try the next type, no answer means the
    // owner has stopped and asking again would be useless.
    std::expected<QByteArray, Missing> data(const QString& type) override
    {
        asked << type;
        if (type == stopsAt)
            return std::unexpected(Missing::noAnswer);
        const auto found = held.find(type);
        if (found == held.end())
            return std::unexpected(Missing::absent);
        return found->second;
    }
};

TEST(AppFlowsTest, AClipboardOwnerThatStopsAnsweringIsAskedNothingMore)
{
    TableClipboard clipboard;
    // The TIFF would open if it were asked for. That makes the first half prove that the reader
    // gave up after PNG, and the second half that a PNG merely absent leads on to the TIFF.
    clipboard.held = {{QStringLiteral("image/tiff"), encoded(filled({3, 2}, Qt::red), "TIFF")}};
    clipboard.stopsAt = QStringLiteral("image/png");
    EXPECT_EQ(imageFromClipboard(clipboard).error(), SourceImage::LoadError::unreadable);
    EXPECT_EQ(clipboard.asked, QStringList{QStringLiteral("image/png")});

    clipboard.asked.clear();
    clipboard.stopsAt.clear();
    EXPECT_EQ(imageFromClipboard(clipboard)->image.size(), QSize(3, 2));
    EXPECT_EQ(clipboard.asked,
              (QStringList{QStringLiteral("image/png"), QStringLiteral("image/tiff")}));
}

// The first file entry in the list decides, after comment lines and other kinds of address have
// been skipped. Its percent codes are turned back into bytes without passing through text, so
// %FF%FE names a file with exactly those two bytes. An entry on another host ends the search with
// nothing, even if a local file follows it.
TEST(AppFlowsTest, ACopiedFileIsNamedByTheBytesOfItsUrl)
{
    struct Case {
        QByteArray list;
        std::optional<QByteArray> file;
    };
    const Case cases[] = {
        {"file:///tmp/a%20b.png\r\n", "/tmp/a b.png"},
        {"# a comment\r\nhttps://example.org/x.png\r\nfile:///tmp/%FF%FE.png\r\nfile:///b.png",
         "/tmp/\xff\xfe.png"},
        {"file:///tmp/caf%C3%A9.png", "/tmp/caf\xc3\xa9.png"},
        {"file://localhost/tmp/x.png", "/tmp/x.png"},
        {"file://elsewhere/tmp/x.png\r\nfile:///tmp/y.png", std::nullopt},
        {"https://example.org/x.png\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstLocalFile(c.list), c.file) << c.list.toStdString();
}

// A program whose desktop the test plays.
class AppDelegateTest : public ::testing::Test {
protected:
    // Stands in for the desktop's permission. The test and the services hold the same object, so a
    // test can change the answer while the program is running.
    struct Permission final : ScreenCapturePermission {
        bool granted = true;
        bool x11 = true;
        bool isGranted() const override { return granted; }
        bool hasX11Session() const override { return x11; }
    };

    // A capture the program asked for and that has not ended yet. The test ends it by calling the
    // completion with the outcome it wants.
    struct PendingCapture {
        Mode mode;
        bool sound;
        CaptureService::Completion completion;
    };
    // A recognition still under way. Keeping the completions lets a test finish several of them in
    // another order than they were started.
    struct PendingRecognition {
        QImage image;
        QStringList languages;
        TextRecognition::Completion<QString> completion;
    };
    // An alert whose message stays in `alerts` at the place it was shown, changed there while it
    // is open; the test closes it through `alertsOpen`.
    struct RecordedAlert final : Alert {
        // The alert refers to its text by index in the fixture's lists, which stays right when
        // later alerts make the lists grow. It must not be used after the fixture is gone.
        AppDelegateTest* test;
        qsizetype index;
        RecordedAlert(AppDelegateTest* t, qsizetype i) : test(t), index(i) {}
        bool isOpen() const override { return test->alertsOpen[index]; }
        void setText(const QString& text) override { test->alerts[index] = text; }
    };

    // Only fills in the services; the delegate is made in startedWith(). A test can therefore
    // replace a service or a recorded answer first. The functions below capture the fixture and
    // read its members when they are called, so it must outlive the delegate.
    AppDelegateTest()
    {
        AppDelegate::Services s;
        s.instanceFolder = temp.filePath(QStringLiteral("instance"));
        s.temporaryFolder =
            std::make_shared<PrivateTemporaryFolder>(temp.filePath(QStringLiteral("tmp")));
        s.dataDirectory = temp.filePath(QStringLiteral("data"));
        s.permission = permission;
        s.capture = [this](Mode mode, bool sound, CaptureService::Completion completion) {
            captures.push_back({mode, sound, std::move(completion)});
        };
        s.recognize = [this](const QImage& image, const QStringList& languages, QObject*,
                             TextRecognition::Completion<QString> completion) {
            recognitions.push_back({image, languages, std::move(completion)});
        };
        s.warmUpRecognition = [this](const QStringList& languages) {
            warmUps.push_back(languages);
        };
        s.registerHotkeys = [this](const HotkeySet& set) {
            events.push_back(QStringLiteral("register"));
            // Reports a failure for each refused action that has a shortcut in the set. An action
            // without a shortcut is left out, since there was nothing to register for it.
            std::vector<HotkeyFailure> failures;
            for (const HotkeyAction action : refused)
                if (set[action])
                    failures.push_back({action, std::nullopt});
            return failures;
        };
        s.unregisterHotkeys = [this] { events.push_back(QStringLiteral("unregister")); };
        s.toast = [this](const QString& text) { toasts.push_back(text); };
        s.alert = [this](const QString& text) {
            // The text and its open flag are added together, so one index serves both lists and
            // the alert just made is the last entry.
            alerts.push_back(text);
            alertsOpen.push_back(true);
            return std::make_unique<RecordedAlert>(this, alerts.size() - 1);
        };
        // Reads the list at the moment the dialog is asked for, so a test may fill it after the
        // program has started.
        s.chooseFiles = [this] { return chosen; };
        s.trayAvailable = [this] { return trayAvailable; };
        s.language = AppLanguage::en;
        s.loginItems = [this] {
            return std::make_unique<XdgAutostart>(temp.filePath(QStringLiteral("config")),
                                                  QStringLiteral("/usr/bin/omrel"));
        };
        services = std::move(s);
    }

    // Ends the program before the members its services write to are destroyed. A test may have
    // called finish() itself already, so finish() has to bear a second call; a test that destroyed
    // the delegate leaves nothing to do here.
    ~AppDelegateTest() override
    {
        if (delegate)
            delegate->finish();
    }

    // Encodes the names as the file system does. A name that is not valid text cannot pass through
    // a QString and has to go to startedWith() as bytes.
    AppDelegate& started(const QStringList& files = {})
    {
        QByteArrayList names;
        for (const QString& file : files)
            names << QFile::encodeName(file);
        return startedWith(names);
    }
    AppDelegate& startedWith(const QByteArrayList& files)
    {
        // Changes a test makes to the services, such as another file loader, belong before this
        // point.
        delegate = std::make_unique<AppDelegate>(services);
        const auto status = delegate->start(files);
        // No status means the program keeps running. A status would mean that start() wants the
        // process to end, which none of these tests expects.
        EXPECT_FALSE(status.has_value());
        return *delegate;
    }

    // Turns the event loop until every file and paste asked for has opened or failed.
    void settle()
    {
        // A failed assertion in a helper leaves only the helper, so the calling test goes on after
        // a timeout. Tests therefore check the number of editors before they index into them.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !delegate->isOpening(); }, 30000));
    }

    QString imageFile(const QString& name, QSize size)
    {
        const QString path = temp.filePath(name);
        EXPECT_TRUE(filled(size, Qt::darkCyan).save(path));
        return path;
    }

    static SourceImage sourceOf(QSize size) { return {filled(size, Qt::white), 1}; }

    QTemporaryDir temp;
    std::shared_ptr<Permission> permission = std::make_shared<Permission>();
    AppDelegate::Services services;
    // Filled by the services above and emptied by nothing but the tests, so entries from an
    // earlier step stay unless a test clears them.
    std::vector<PendingCapture> captures;
    std::vector<PendingRecognition> recognitions;
    std::vector<QStringList> warmUps;
    std::vector<HotkeyAction> refused;
    QStringList events, toasts, alerts, chosen;
    QList<bool> alertsOpen;
    bool trayAvailable = true;
    // Declared last and so destroyed first, while the lists and folders its services reach still
    // exist.
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, StartingOpensTheGivenFilesAfterTheHotKeysAndCleansTheTemporaryFolder)
{
    // The leftover file has to exist before the program starts, because cleaning the folder is
    // part of starting.
    const QString stale = temp.filePath(QStringLiteral("tmp/old-capture.png"));
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("tmp"))));
    QFile::setPermissions(temp.filePath(QStringLiteral("tmp")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QFile(stale).open(QIODevice::WriteOnly));

    const QString first = imageFile(QStringLiteral("a.png"), {30, 20});
    const QString second = imageFile(QStringLiteral("b.png"), {40, 10});
    AppDelegate& app = started({first, second});
    // Checked before the event loop has turned: cleaning up and registering the hot keys are
    // finished when start() returns, while the files are still being opened.
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_EQ(events, QStringList{QStringLiteral("register")});
    settle();
    ASSERT_EQ(app.editors().size(), 2u);
    EXPECT_EQ(app.editors()[0]->model().source().image.size(), QSize(30, 20));
    EXPECT_EQ(app.editors()[1]->model().source().image.size(), QSize(40, 10));
    EXPECT_TRUE(app.editors()[1]->window().isVisible());
    EXPECT_TRUE(app.editors()[1]->hasKeyMonitor());
    // A tray is there, so nothing else opens.
    EXPECT_EQ(app.settingsWindow(), nullptr);

    app.finish();
    // Finishing removes the folder itself and not just its contents, and gives the hot keys back.
    EXPECT_FALSE(QDir(temp.filePath(QStringLiteral("tmp"))).exists());
    EXPECT_EQ(events.last(), QStringLiteral("unregister"));
}

TEST_F(AppDelegateTest, WithoutATrayTheSettingsWindowOpensAtStart)
{
    // Set before the start, because that is when the program decides whether it needs a window to
    // be reachable at all.
    trayAvailable = false;
    AppDelegate& app = started();
    ASSERT_NE(app.settingsWindow(), nullptr);
    EXPECT_TRUE(app.settingsWindow()->isVisible());
}

TEST_F(AppDelegateTest, ReopeningShowsTheOneSettingsWindowOnGeneralOnlyWhenNothingIsVisible)
{
    AppDelegate& app = started();
    // A request without files counts as a plain reopening, so it shows the settings on their first
    // tab.
    app.openRequested({});
    SettingsWindow* window = app.settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->view()->tab(), SettingsTab::general);

    app.showSettings(SettingsTab::about);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->view()->tab(), SettingsTab::about);
    // Already visible: a reopen leaves it on its tab.
    app.reopen();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->view()->tab(), SettingsTab::about);

    // Asking for the settings from the shell differs from reopening: it goes to the general tab
    // even when the window is already showing another one, and it uses the same window again.
    app.shellActions().showSettings();
    QCoreApplication::processEvents();
    EXPECT_EQ(app.settingsWindow(), window);
    EXPECT_EQ(window->view()->tab(), SettingsTab::general);

    // Closing only hides this window, which is why the pointer can still be asked below. With an
    // editor visible, reopening has nothing to bring back.
    window->close();
    app.openImage(QFile::encodeName(imageFile(QStringLiteral("c.png"), {8, 8})));
    settle();
    app.reopen();
    EXPECT_FALSE(window->isVisible()) << "an editor is visible";
}

TEST_F(AppDelegateTest, EditorsCascadeFromTheLastOneStillOpen)
{
    const QRect area(0, 0, 1920, 1080);
    // Records which window the program names when it asks for a work area. The first editor has no
    // predecessor, so that question carries a null pointer.
    std::vector<const QWidget*> asked;
    services.workArea = [&](const QWidget* window) {
        asked.push_back(window);
        return area;
    };
    AppDelegate& app = started();
    app.openEditor(sourceOf({300, 200}));
    app.openEditor(sourceOf({300, 200}));
    ASSERT_EQ(app.editors().size(), 2u);
    // The second goes on the screen of the first.
    EXPECT_EQ(asked, (std::vector<const QWidget*>{nullptr, &app.editors()[0]->window()}));
    const QPoint first = app.editors()[0]->window().pos();
    EXPECT_EQ(first, editorOrigin(std::nullopt, app.editors()[0]->window().size(), area));
    EXPECT_EQ(app.editors()[1]->window().pos(), first + QPoint(28, 28));

    // With the second editor gone, the first is the last one still open, so the next editor takes
    // the place the closed one had. The events have to be processed first, since a closed editor
    // leaves the list only then.
    app.editors()[1]->window().close();
    QCoreApplication::processEvents();
    ASSERT_EQ(app.editors().size(), 1u);
    app.openEditor(sourceOf({300, 200}));
    EXPECT_EQ(app.editors()[1]->window().pos(), first + QPoint(28, 28));

    // With none open the next one is centred again.
    for (EditorWindowController* editor : std::vector(app.editors()))
        editor->window().close();
    // The loop above walks a copy of the list, as closing editors takes them out of the original.
    // Once these events are handled the list is empty and there is no position left to cascade
    // from.
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.editors().empty());
    app.openEditor(sourceOf({300, 200}));
    EXPECT_EQ(app.editors()[0]->window().pos(), first);
}

TEST_F(AppDelegateTest, EveryNewEditorLiesInsideTheWorkAreaOfItsScreen)
{
    // Ten editors do not fit in one cascade on this area: the one that would reach past its
    // lower edge starts over at its top left.
    const QRect area(0, 28, 1920, 1052);
    services.workArea = [&](const QWidget*) { return area; };
    AppDelegate& app = started();
    bool startedOver = false;
    // Twelve editors are enough to run into the lower edge at least once. Each one must lie 28
    // pixels from its predecessor or at the area's top left corner.
    for (int i = 0; i < 12; ++i) {
        app.openEditor(sourceOf({300, 200}));
        const QWidget& window = app.editors().back()->window();
        EXPECT_TRUE(area.contains(window.frameGeometry())) << i;
        if (i > 0 && window.pos() == area.topLeft()) {
            startedOver = true;
            const QWidget& before = (*(app.editors().end() - 2))->window();
            // A restart is right only if one more step would have crossed the lower edge. Without
            // this check an editor that started over too early would pass.
            EXPECT_GT(before.frameGeometry().bottom() + 28, area.bottom()) << i;
        } else if (i > 0) {
            EXPECT_EQ(window.pos(), (*(app.editors().end() - 2))->window().pos() + QPoint(28, 28))
                << i;
        }
    }
    // Guards the test itself: if no editor had started over, the branch for it above would never
    // have been tried.
    EXPECT_TRUE(startedOver);
}

TEST_F(AppDelegateTest, TheSettingsWindowKeepsItsEditShortcutsWhileAnEditorIsOpen)
{
    AppDelegate& app = started();
    app.openEditor(sourceOf({300, 200}));
    EditorWindow& editor = app.editors()[0]->window();
    app.showSettings(SettingsTab::general);
    SettingsWindow* settings = app.settingsWindow();
    ASSERT_NE(settings, nullptr);
    // Shortcuts go to the active window, so the key press below says something only once the
    // settings window has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    // Key events are sent to the widget that has the focus, as a real key press would be, or to
    // the window itself when no widget has it.
    QWidget* focus = settings->focusWidget() ? settings->focusWidget() : settings;
    QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(editor.isVisible());

    // The editor's own Ctrl+W, from its menu bar, closes only the editor.
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    QTest::keyClick(editor.focusWidget() ? editor.focusWidget() : &editor, Qt::Key_W,
                    Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.editors().empty());
}

TEST_F(AppDelegateTest, EveryEditorsWindowMenuListsTheOpenEditors)
{
    AppDelegate& app = started();
    app.openEditor(sourceOf({300, 200}));
    app.openEditor(sourceOf({300, 200}));
    EditorWindow& first = app.editors()[0]->window();
    EditorWindow& second = app.editors()[1]->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    // Announces the menu as about to show before reading it, because that is when its list of
    // editors is brought up to date. The checkable entries are the editors; the other entries are
    // left out. The menu is found by its place in the menu bar, so adding a menu before it would
    // break this.
    const auto listed = [](EditorWindow& window) {
        QMenu* menu = window.menuBar()->actions().at(3)->menu();
        emit menu->aboutToShow();
        std::vector<QAction*> items;
        for (QAction* action : menu->actions())
            if (action->isCheckable())
                items.push_back(action);
        return items;
    };

    // In each editor's own menu the tick is on that editor, so the first window ticks the first
    // entry and the second window the second.
    const std::vector<QAction*> fromFirst = listed(first);
    ASSERT_EQ(fromFirst.size(), 2u);
    EXPECT_EQ(fromFirst[0]->text(), QStringLiteral("Omrel"));
    EXPECT_TRUE(fromFirst[0]->isChecked());
    EXPECT_FALSE(fromFirst[1]->isChecked());
    EXPECT_TRUE(listed(second)[1]->isChecked());

    // Choosing the first editor in the second's menu brings it forward.
    listed(second)[0]->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&first));

    second.close();
    QCoreApplication::processEvents();
    // The list is built anew each time the menu opens, so the closed editor has disappeared from
    // it.
    EXPECT_EQ(listed(first).size(), 1u);
}

TEST_F(AppDelegateTest, WithoutAnX11SessionThePromptSaysSoAndOffersNoStep)
{
    AppDelegate& app = started();
    // Changed after the start, which works because the permission is asked for when a capture is
    // requested.
    permission->granted = false;
    permission->x11 = false;
    app.perform(HotkeyAction::area);
    EXPECT_TRUE(captures.empty());
    ASSERT_NE(app.permissionWindow(), nullptr);
    const PermissionView& view = *app.permissionWindow()->view();
    EXPECT_EQ(view.hint(),
              QStringLiteral("Shortcuts and screenshots work only in an X11 desktop session."));
    // No setting could help without an X11 session, so the view has no button that leads to one.
    EXPECT_EQ(view.openSettingsButton(), nullptr);
}

TEST_F(AppDelegateTest, CapturesAskForPermissionEveryTimeAndFollowTheSoundRule)
{
    AppDelegate& app = started();
    permission->granted = false;
    app.perform(HotkeyAction::area);
    EXPECT_TRUE(captures.empty());
    ASSERT_NE(app.permissionWindow(), nullptr);
    EXPECT_TRUE(app.permissionWindow()->isVisible());
    // Closing the prompt is not remembered as an answer: the next capture asks again and still
    // takes nothing.
    app.permissionWindow()->close();
    app.perform(HotkeyAction::fullScreen);
    EXPECT_TRUE(captures.empty());
    EXPECT_TRUE(app.permissionWindow()->isVisible());

    permission->granted = true;
    struct Case {
        HotkeyAction action;
        bool playSound;
        Mode mode;
        bool sound;
    };
    // The third case shows that the sound setting is followed when it is off. The last shows that
    // a text capture chooses an area like the first case but stays silent although the setting is
    // on.
    for (const Case& c : {Case{HotkeyAction::area, true, Mode::area, true},
                          Case{HotkeyAction::window, true, Mode::window, true},
                          Case{HotkeyAction::fullScreen, false, Mode::fullScreen, false},
                          Case{HotkeyAction::text, true, Mode::area, false}}) {
        app.model()->update([&](AppSettings& s) { s.playSound = c.playSound; });
        // Both lists are emptied on each turn, so the counts below belong to this action alone.
        captures.clear();
        warmUps.clear();
        app.perform(c.action);
        ASSERT_EQ(captures.size(), 1u);
        EXPECT_EQ(captures[0].mode, c.mode);
        EXPECT_EQ(captures[0].sound, c.sound);
        // Only a text capture gets the recognition ready while its area is being chosen.
        const std::vector<QStringList> expected =
            c.action == HotkeyAction::text ? std::vector{AppDelegate::recognitionLanguages}
                                           : std::vector<QStringList>{};
        EXPECT_EQ(warmUps, expected);
    }
}

TEST_F(AppDelegateTest, ACaptureEndsInAnEditorATextRecognitionAToastOrNothing)
{
    AppDelegate& app = started();
    app.perform(HotkeyAction::area);
    // Cancelling was the user's own choice and leaves no trace. Only the failed capture below
    // gives a message, so a single toast is expected after both.
    captures.back().completion(CaptureService::Cancelled{});
    app.perform(HotkeyAction::area);
    captures.back().completion(CaptureService::Failed{});
    EXPECT_TRUE(app.editors().empty());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("The screenshot could not be taken.")});

    app.perform(HotkeyAction::window);
    captures.back().completion(CaptureService::Captured{sourceOf({64, 48})});
    ASSERT_EQ(app.editors().size(), 1u);
    EXPECT_EQ(app.editors()[0]->model().source().image.size(), QSize(64, 48));
    EXPECT_TRUE(recognitions.empty());

    // A text capture hands its image to the recognition and opens no editor, so the count stays at
    // the one from the window capture.
    app.perform(HotkeyAction::text);
    captures.back().completion(CaptureService::Captured{sourceOf({32, 16})});
    EXPECT_EQ(app.editors().size(), 1u);
    ASSERT_EQ(recognitions.size(), 1u);
    EXPECT_EQ(recognitions[0].image.size(), QSize(32, 16));
    EXPECT_EQ(recognitions[0].languages,
              (QStringList{QStringLiteral("en-US"), QStringLiteral("nl-NL")}));
}

TEST_F(AppDelegateTest, RecognisedTextGoesToTheClipboardOnlyWhenThereIsSome)
{
    AppDelegate& app = started();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    struct Case {
        TextRecognition::Result<QString> result;
        QString clipboard;
        QString toast;
    };
    // The order of the cases matters. The two that find nothing come first and must leave the text
    // already on the clipboard alone; the successful one replaces it and so has to be last.
    for (const Case& c :
         {Case{QString(), QStringLiteral("before"), QStringLiteral("No text found.")},
          Case{std::unexpected(TextRecognition::Failure::visionFailed), QStringLiteral("before"),
               QStringLiteral("Text recognition did not succeed.")},
          Case{QStringLiteral("Hello\nworld"), QStringLiteral("Hello\nworld"),
               QStringLiteral("Text copied to the clipboard.")}}) {
        app.recognizeText(sourceOf({10, 10}));
        recognitions.back().completion(c.result);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
        EXPECT_EQ(toasts.last(), c.toast);
    }
}

TEST_F(AppDelegateTest, AnOlderRecognitionFinishingLateLeavesTheNewerTextAlone)
{
    AppDelegate& app = started();
    app.recognizeText(sourceOf({10, 10}));
    app.recognizeText(sourceOf({10, 10}));
    ASSERT_EQ(recognitions.size(), 2u);
    // The newer recognition finishes first. When the older one follows, its result is dropped
    // altogether: it neither replaces the text nor shows a second message.
    recognitions[1].completion(QStringLiteral("newer"));
    recognitions[0].completion(QStringLiteral("older"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("newer"));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Text copied to the clipboard.")});
}

TEST_F(AppDelegateTest, FilesThatDoNotOpenGiveAnAlertAndChangeNothing)
{
    AppDelegate& app = started();
    const QString text = temp.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    const QString huge = temp.filePath(QStringLiteral("huge.png"));
    QFile hugeFile(huge);
    ASSERT_TRUE(hugeFile.open(QIODevice::WriteOnly));
    hugeFile.write(image_files::withPngSize(encoded(filled({4, 4}, Qt::red), "PNG"), 20000, 20000));
    hugeFile.close();

    // One file of each kind: text under an image's name, a folder, an image that opens, an image
    // over the size limit and a path that does not exist. The good one stands in the middle to
    // show that failures around it do not keep it from opening.
    chosen = {text, temp.path(), imageFile(QStringLiteral("ok.png"), {5, 5}), huge,
              temp.filePath(QStringLiteral("missing.png"))};
    app.shellActions().openImage();
    settle();
    // One alert for the files chosen together, each by its reason.
    EXPECT_EQ(alerts, QStringList{QStringLiteral("3 files could not be opened as images.\n"
                                                 "notes.png\n") +
                                  QFileInfo(temp.path()).fileName() +
                                  QStringLiteral("\nmissing.png\n\n"
                                                 "This image is too large to edit.\nhuge.png")});
    ASSERT_EQ(app.editors().size(), 1u);
    EXPECT_EQ(app.editors()[0]->model().source().image.size(), QSize(5, 5));
}

TEST_F(AppDelegateTest, ALargePictureDecodesWhileTheProgramKeepsAnswering)
{
    // 8000 × 8000 grey and alpha: a good part of a second to decode.
    const QString path = temp.filePath(QStringLiteral("large.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Grey and alpha at 8 bits each take two bytes a pixel, so a row is 8000 × 2 = 16000 bytes.
    file.write(image_files::blankPng(8000, 8000, 8, 4, 16000));
    file.close();

    AppDelegate& app = started();
    // Counts how often a timer of one millisecond gets its turn while the picture is being
    // decoded. A decode on the main thread would keep the timer from firing.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(1);
    app.openImage(QFile::encodeName(path));
    // No event has been handled since the request, so an editor here could only come from decoding
    // inside the call itself.
    EXPECT_TRUE(app.editors().empty()) << "decoded on the main thread";
    EXPECT_TRUE(app.isOpening());
    settle();
    ASSERT_EQ(app.editors().size(), 1u);
    EXPECT_EQ(app.editors()[0]->model().source().image.size(), QSize(8000, 8000));
    EXPECT_GT(turns, 0) << "the event loop stood still while the picture decoded";
}

TEST_F(AppDelegateTest, FilesDecodeOneAtATimeAndOpenInTheOrderGiven)
{
    // Each load waits until the test lets its file go.
    struct Gate {
        // Guards everything below it, which the loading threads and the test both touch. The gate
        // is shared through a pointer that the loader also holds, so it lives as long as either
        // needs it.
        std::mutex mutex;
        std::condition_variable changed;
        QByteArrayList released;
        int running = 0;
        int most = 0;
    };
    auto gate = std::make_shared<Gate>();
    // Counts a load as running while it waits, so two loads started side by side would push the
    // peak to 2. The lock is let go for the real decoding and taken again for the count.
    services.loadFile = [gate](const QByteArray& path) {
        {
            std::unique_lock lock(gate->mutex);
            gate->most = std::max(gate->most, ++gate->running);
            gate->changed.wait(lock, [&] { return gate->released.contains(path); });
        }
        auto loaded = SourceImage::loadFile(path);
        const std::lock_guard lock(gate->mutex);
        --gate->running;
        return loaded;
    };
    // A released path stays in the list, so it makes no difference whether the load reaches the
    // gate before or after the release.
    const auto release = [gate](const QString& path) {
        const std::lock_guard lock(gate->mutex);
        gate->released << QFile::encodeName(path);
        gate->changed.notify_all();
    };
    const QString first = imageFile(QStringLiteral("1.png"), {10, 10});
    const QString second = imageFile(QStringLiteral("2.png"), {20, 20});
    const QString third = imageFile(QStringLiteral("3.png"), {30, 30});
    const QString broken = temp.filePath(QStringLiteral("4.png"));

    // The four files come from two requests, the start and a later hand-over, and still have to go
    // through a single queue. The broken one stands before the third to show that a failure does
    // not hold up what follows.
    AppDelegate& app = started({first, second});
    app.openRequested({QFile::encodeName(broken), QFile::encodeName(third)});
    // The program answers while its files are read.
    app.shellActions().showSettings();
    ASSERT_NE(app.settingsWindow(), nullptr);
    EXPECT_TRUE(app.settingsWindow()->isVisible());

    // Everything but the first file is let go, in the reverse of the order asked for. A program
    // that loaded them side by side would now finish them ahead of the first.
    release(third);
    release(broken);
    release(second);
    // Once the first is the only one being read, any other that had begun beside it has
    // finished and handed its picture back: none may have opened.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::lock_guard lock(gate->mutex);
            return gate->running == 1;
        },
        20000));
    // Lets results already handed back to the main thread take effect, so an editor opened out of
    // turn would be there for the next check.
    ASSERT_TRUE(test::handleWhatIsWaiting());
    EXPECT_TRUE(app.editors().empty()) << "a later file opened before the first";
    EXPECT_TRUE(alerts.isEmpty());
    release(first);
    settle();
    ASSERT_EQ(app.editors().size(), 3u);
    EXPECT_EQ(app.editors()[0]->model().source().image.size(), QSize(10, 10));
    EXPECT_EQ(app.editors()[1]->model().source().image.size(), QSize(20, 20));
    EXPECT_EQ(app.editors()[2]->model().source().image.size(), QSize(30, 30));
    EXPECT_EQ(alerts,
              QStringList{QStringLiteral("This file could not be opened as an image.\n4.png")});
    // The peak number of loads at any moment, which shows that they never overlapped.
    EXPECT_EQ(gate->most, 1);
}

TEST_F(AppDelegateTest, TheFilesOfOneRequestThatDoNotOpenShareOneAlertNamingTheFirstFew)
{
    // The second file is held back past the time in which unrelated failures join.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = gate->get_future().share();
    const QByteArray held = QFile::encodeName(temp.filePath(QStringLiteral("held.png")));
    services.loadFile = [released, held](const QByteArray& path) {
        if (path == held)
            released.wait();
        return SourceImage::loadFile(path);
    };
    // Opens the gate if an assertion ends the test early, so the load of the held file does not
    // wait for ever. It is dismissed before the gate is opened by hand, because setting a promise
    // twice throws.
    auto release = qScopeGuard([&] { gate->set_value(); });
    AppDelegate& app = started();
    const auto missing = [&](const QString& name) {
        return QFile::encodeName(temp.filePath(name));
    };
    // The first file fails at once and the second is held, so the alert is on screen with one name
    // while 201 more results of the same request are still to come.
    QByteArrayList request{missing(QStringLiteral("first.png")), held};
    // Each failure takes a turn of the test's event loop, which sleeps between turns.
    for (int i = 0; i < 200; ++i)
        request << missing(QStringLiteral("missing-%1.png").arg(i));
    app.openRequested(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 30000));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("This file could not be opened as an image.\n"
                                                 "first.png")});
    // Waits until the joining time has certainly passed. What follows then joins the alert because
    // it belongs to the same request, and not because it came soon enough.
    QTest::qWait(int(std::chrono::milliseconds(FailedFilesAlert::joining).count()) + 200);
    release.dismiss();
    gate->set_value();
    settle();
    // The open alert is rewritten in place, so there is still one entry. The request had 2 + 200 =
    // 202 files, all of which failed; three are named, which leaves 199.
    EXPECT_EQ(alerts, QStringList{QStringLiteral("202 files could not be opened as images.\n"
                                                 "first.png\nheld.png\nmissing-0.png\n"
                                                 "and 199 more")});

    // A failure of another request close behind joins it while it is open; after it has been
    // closed, the next one has an alert of its own.
    app.openImage(missing(QStringLiteral("close-behind.png")));
    settle();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("203 files could not be opened as images.\n"
                                                 "first.png\nheld.png\nmissing-0.png\n"
                                                 "and 200 more")});
    // Closes the alert as the user would. An alert that is no longer open cannot take in another
    // failure, so the next one gets a new entry.
    alertsOpen.back() = false;
    app.openImage(missing(QStringLiteral("after.png")));
    settle();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts.back(),
              QStringLiteral("This file could not be opened as an image.\nafter.png"));
}

TEST_F(AppDelegateTest, AFileNameIsShownOnOneLineOfAReadableLength)
{
    AppDelegate& app = started();
    const QByteArray folder = QFile::encodeName(temp.path());
    // The line break and the character that reverses the direction of text are each replaced by a
    // visible mark. The long name of 204 characters is cut in the middle to 23 + 1 + 19 + 4 = 47,
    // which keeps its beginning and its extension. The last path ends in a slash and is still
    // shown by its folder name.
    app.openRequested({folder + "/two\nlines\u202e.png",
                       folder + '/' + QByteArray(200, 'a') + ".png", folder + "/folder/"});
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], QStringLiteral("3 files could not be opened as images.\n"
                                        "two\uFFFDlines\uFFFD.png\n") +
                             QString(23, u'a') + u'\u2026' + QString(19, u'a') +
                             QStringLiteral(".png\nfolder"));
}

TEST_F(AppDelegateTest, ADecodeThatFinishesAfterTheProgramIsGoneChangesNothing)
{
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    services.loadFile = [opened](const QByteArray& path) {
        opened.wait();
        return SourceImage::loadFile(path);
    };
    // The load is held at the gate, so the program is ended and destroyed while its work is still
    // under way.
    started({imageFile(QStringLiteral("late.png"), {10, 10})});
    delegate->finish();
    delegate.reset();
    gate->set_value();
    // The load goes on after the delegate has gone. Waiting for it, and then handling the events
    // it may have posted, gives a late result the chance to do harm before the check.
    ASSERT_TRUE(DetachedWork::waitForAll(std::chrono::seconds(30)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(AppDelegateTest, AFirstLaunchOpensEveryFileItIsGivenHoweverMany)
{
    // 18,000 paths, 1.2 MB: more than one message to a running copy holds.
    QByteArrayList files;
    for (int i = 0; i < 18000; ++i)
        files << QFile::encodeName(
            temp.filePath(QStringLiteral("screenshot %1 of a long afternoon.png").arg(i)));
    struct Asked {
        std::mutex mutex;
        QByteArrayList paths;
    };
    auto asked = std::make_shared<Asked>();
    // Fails each file without reading it, so the test measures only the passing on of paths. The
    // files themselves are never created.
    services.loadFile = [asked](const QByteArray& path) -> OpeningQueue::Result {
        const std::lock_guard lock(asked->mutex);
        asked->paths << path;
        return std::unexpected(SourceImage::LoadError::unreadable);
    };
    startedWith(files);
    // Files open one after another, each a hand-over to a worker and back: on a busy machine every
    // hand-over waits its turn for a core, so the wait is on progress, not on the clock. An event
    // loop of its own, which turns as fast as the loads come back (settle() looks only every few
    // milliseconds).
    const auto askedSoFar = [&] {
        const std::lock_guard lock(asked->mutex);
        return asked->paths.size();
    };
    QEventLoop loop;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    qsizetype seen = 0;
    QTimer look;
    // Looks every 20 milliseconds and ends the loop when all is done, or when 30 seconds have gone
    // by without a new path. Each new path restarts that time, so a slow machine may take longer
    // in all.
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!delegate->isOpening())
            loop.quit();
        if (const qsizetype now = askedSoFar(); now != seen) {
            seen = now;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() > 30000) {
            loop.quit();
        }
    });
    look.start(20);
    loop.exec();
    EXPECT_FALSE(delegate->isOpening()) << "stalled after " << seen << " of " << files.size();
    // The loads run on other threads, so the list is read under its lock here as well.
    const std::lock_guard lock(asked->mutex);
    ASSERT_EQ(asked->paths.size(), files.size());
    EXPECT_TRUE(asked->paths == files) << "not in the order given";
}

TEST_F(AppDelegateTest, FilesNamedInNoEncodingOpenAtStartAndFromAHandOver)
{
    // Valid PNGs whose names are no UTF-8 (the bytes FF FE; Latin-1). QTemporaryDir cannot
    // remove them.
    const QByteArray folder = QFile::encodeName(temp.path());
    QByteArrayList written;
    // Goes over the paths at the end of the test, so it also removes files written after the guard
    // was made.
    const auto removeWritten = qScopeGuard([&] {
        for (const QByteArray& path : written)
            ::unlink(path.constData());
    });
    // Writes the file through the C library and returns its path as bytes, since neither name
    // would survive the way through a QString. The path is noted before the file is written, so it
    // is removed even if a later check fails.
    const auto writeOdd = [&](const QByteArray& name, QSize size) {
        const QByteArray path = folder + '/' + name;
        written << path;
        FILE* out = ::fopen(path.constData(), "wb");
        EXPECT_NE(out, nullptr);
        const QByteArray png = encoded(filled(size, Qt::magenta), "PNG");
        std::fwrite(png.constData(), 1, std::size_t(png.size()), out);
        std::fclose(out);
        return path;
    };
    const QByteArray atStart = writeOdd("\xff\xfe.png", {11, 7});
    const QByteArray handedOver = writeOdd("caf\xe9.png", {13, 9}); // Latin-1
    // Uses startedWith() because started() takes its names as text. One file comes with the start
    // and one from a later request, so both ways in are covered.
    AppDelegate& app = startedWith({atStart});
    app.openRequested({handedOver});
    settle();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(' ').toStdString();
    ASSERT_EQ(app.editors().size(), 2u);
    EXPECT_EQ(app.editors()[0]->model().source().image.size(), QSize(11, 7));
    EXPECT_EQ(app.editors()[1]->model().source().image.size(), QSize(13, 9));
}

TEST_F(AppDelegateTest, PastingOpensTheClipboardImageOrSaysThereIsNone)
{
    AppDelegate& app = started();
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    app.shellActions().pasteImage();
    settle();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("There is no image on the clipboard.")});
    EXPECT_TRUE(app.editors().empty());

    // The clipboard takes ownership of the data it is given, so it is not deleted here and the
    // second paste needs a new object.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), encoded(filled({12, 6}, Qt::red), "PNG"));
    QGuiApplication::clipboard()->setMimeData(data);
    app.shellActions().pasteImage();
    settle();
    ASSERT_EQ(app.editors().size(), 1u);
    EXPECT_EQ(app.editors()[0]->model().source().image.size(), QSize(12, 6));

    // An image over the size limit is named as such.
    toasts.clear();
    data = new QMimeData;
    data->setData(QStringLiteral("image/png"),
                  image_files::withPngSize(encoded(filled({4, 4}, Qt::red), "PNG"), 20000, 20000));
    QGuiApplication::clipboard()->setMimeData(data);
    app.shellActions().pasteImage();
    settle();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("This image is too large to edit.")});
    // The paste that was refused leaves the earlier editor alone and adds none.
    EXPECT_EQ(app.editors().size(), 1u);
}

TEST_F(AppDelegateTest, PastingFromAClipboardThatStopsAnsweringSaysThereIsNoImage)
{
    // Replaced before the start. This clipboard holds nothing and stops answering at the first
    // type it is asked for, which the user sees as the same message as a clipboard without an
    // image.
    services.clipboard = [](const QStringList&) -> std::unique_ptr<ClipboardReader> {
        auto stopped = std::make_unique<TableClipboard>();
        stopped->stopsAt = QStringLiteral("image/png");
        return stopped;
    };
    AppDelegate& app = started();
    app.shellActions().pasteImage();
    settle();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("There is no image on the clipboard.")});
    EXPECT_TRUE(app.editors().empty());
}

TEST_F(AppDelegateTest, ANewPasteOpensWhileAnOlderOneStillWaitsAndTheOlderIsDropped)
{
    // The first paste's clipboard answers only once the test lets it.
    struct HeldClipboard final : ClipboardReader {
        // Every question waits on this, so the paste that uses it stays unfinished until the test
        // opens the gate.
        std::shared_future<void> released;
        QByteArray png;
        std::expected<QByteArray, Missing> data(const QString& type) override
        {
            released.wait();
            if (type != QStringLiteral("image/png"))
                return std::unexpected(Missing::absent);
            return png;
        }
    };
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = gate->get_future().share();
    int pastes = 0;
    services.clipboard = [&pastes,
                          released](const QStringList&) -> std::unique_ptr<ClipboardReader> {
        // The first paste gets the clipboard that waits and later ones get a table that answers at
        // once. The sizes differ, 12 by 6 against 20 by 10, so the editor shows which paste it
        // came from.
        if (pastes++ == 0) {
            auto held = std::make_unique<HeldClipboard>();
            held->released = released;
            held->png = encoded(filled({12, 6}, Qt::red), "PNG");
            return held;
        }
        auto table = std::make_unique<TableClipboard>();
        table->held = {{QStringLiteral("image/png"), encoded(filled({20, 10}, Qt::blue), "PNG")}};
        return table;
    };
    auto release = qScopeGuard([&] { gate->set_value(); });
    AppDelegate& app = started();
    app.shellActions().pasteImage();
    app.shellActions().pasteImage();
    // Returns although the first paste is still waiting, so a paste that has been overtaken no
    // longer counts as opening.
    settle();
    ASSERT_EQ(app.editors().size(), 1u);
    EXPECT_EQ(app.editors()[0]->model().source().image.size(), QSize(20, 10));

    release.dismiss();
    gate->set_value();
    // Lets the older paste run to its end and hand back whatever it has before the last checks. It
    // must then neither open an editor nor complain.
    ASSERT_TRUE(DetachedWork::waitForAll(std::chrono::seconds(30)));
    QCoreApplication::processEvents();
    EXPECT_EQ(app.editors().size(), 1u) << "the older paste opened too";
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(AppDelegateTest, ARefusedHotKeyBecomesTheOnlyErrorAndRecordingReleasesTheKeys)
{
    // Set before the start, because the keys are registered there and the refusal has to be among
    // the first results.
    refused = {HotkeyAction::window};
    AppDelegate& app = started();
    const std::map<HotkeyAction, QString> expected{
        {HotkeyAction::window, QStringLiteral("Another app already uses Ctrl+Shift+5.")}};
    EXPECT_EQ(app.model()->hotkeyErrors(), expected);

    // A later registration replaces the errors as a whole.
    refused = {};
    // Taking away one shortcut registers the whole set again. Nothing is refused this time, so the
    // earlier error goes too, although it belonged to another action.
    app.model()->setHotkey(std::nullopt, HotkeyAction::text);
    EXPECT_TRUE(app.model()->hotkeyErrors().empty());

    events.clear();
    // While a shortcut is being recorded the keys are given back, so that pressing one of them can
    // be recorded and does not start a capture. They are registered again when the recording ends.
    app.model()->setRecordingShortcut(true);
    EXPECT_EQ(events, QStringList{QStringLiteral("unregister")});
    app.model()->setRecordingShortcut(false);
    EXPECT_EQ(events, (QStringList{QStringLiteral("unregister"), QStringLiteral("register")}));
}

TEST_F(AppDelegateTest, QuitEndsTheRunEvenWithEditorsOpenAndCleansUp)
{
    AppDelegate& app = started();
    app.openEditor(sourceOf({40, 30}));
    // Runs once the loop below has started, since asking a loop to quit before it runs has no
    // effect.
    QTimer::singleShot(0, [&] { app.shellActions().quit(); });
    // Ends the loop with code 1 after five seconds if the quit did not work, so the test fails on
    // the exit code and does not hang.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    stuck.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit was turned down";
    // The delegate cleaned up when the loop ended.
    EXPECT_EQ(events.last(), QStringLiteral("unregister"));
}

} // namespace
