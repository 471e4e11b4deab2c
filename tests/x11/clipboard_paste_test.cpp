// Pasting from other programs on a real X server: one that lists an image but has stopped and
// never sends it, one whose answer in parts never ends, one that answers (xclip, in parts when
// the image is large), and the program's own clipboard.
#include "app/editor/editor_model.hpp"
#include "app/editor/editor_window.hpp"
#include "app/shared/clipboard.hpp"
#include "app/shell/app_delegate.hpp"
#include "app/shell/app_flows.hpp"
#include "core/base/detached_work.hpp"
#include "event_loop.hpp"
#include "image_files.hpp"
#include "platform/clipboard_reader.hpp"
#include "x11/dripping_owner.hpp"
#include "x11/selections.hpp"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <poll.h>

using namespace omrel;
using namespace std::chrono_literals;
using omrel::x11::atom;

namespace {

// A program that takes the clipboard, lists a PNG, a TIFF and a JPEG when asked what it holds,
// and then never answers a request for any of them, as one that has been stopped. When given a
// counter, it notes its value as the request comes.
class StalledOwner {
public:
    explicit StalledOwner(const std::atomic<int>* counter = nullptr)
        : c_(xcb_connect(nullptr, nullptr)), counter_(counter)
    {
        if (xcb_connection_has_error(c_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        clipboard_ = atom(c_, "CLIPBOARD");
        targets_ = atom(c_, "TARGETS");
        offered_ = {targets_, atom(c_, "image/png"), atom(c_, "image/tiff"),
                    atom(c_, "image/jpeg")};
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        auto* owner =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
        owns_ = owner && owner->owner == window_;
        std::free(owner);
        thread_ = std::thread([this] { serve(); });
    }
    ~StalledOwner()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        xcb_disconnect(c_);
    }

    bool owns() const { return owns_; }
    int dataRequests() const { return dataRequests_; }
    int countWhenAsked() const { return countWhenAsked_; }

private:
    void serve()
    {
        while (!stop_) {
            pollfd descriptor{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&descriptor, 1, 20);
            while (auto* event = xcb_poll_for_event(c_)) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                    answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                std::free(event);
            }
        }
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        if (request.target != targets_) {
            if (counter_)
                countWhenAsked_ = counter_->load();
            ++dataRequests_; // and never a word back
            return;
        }
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            XCB_ATOM_ATOM, 32, std::uint32_t(offered_.size()), offered_.data());
        x11::notify(c_, request);
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    std::vector<xcb_atom_t> offered_;
    bool owns_ = false;
    std::atomic<bool> stop_ = false;
    std::atomic<int> dataRequests_ = 0;
    const std::atomic<int>* counter_;
    std::atomic<int> countWhenAsked_ = -1;
    std::thread thread_;
};

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

// Pixels that do not compress, so that the PNG is as large as the image.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = random->generate() | 0xff000000u;
    }
    return image;
}

// The program, with the desktop replaced except for the clipboard.
class PasteTest : public ::testing::Test {
protected:
    PasteTest()
    {
        AppDelegate::Services s;
        s.instanceFolder = temp.filePath(QStringLiteral("instance"));
        s.temporaryFolder =
            std::make_shared<PrivateTemporaryFolder>(temp.filePath(QStringLiteral("tmp")));
        s.dataDirectory = temp.filePath(QStringLiteral("data"));
        s.capture = [](CaptureService::Mode, bool, CaptureService::Completion) {};
        s.recognize = [](const QImage&, const QStringList&, QObject*,
                         TextRecognition::Completion<QString>) {};
        s.registerHotkeys = [](const HotkeySet&) { return std::vector<HotkeyFailure>{}; };
        s.unregisterHotkeys = [] {};
        s.toast = [this](const QString& text) { toasts << text; };
        s.alert = [](const QString&) { return std::unique_ptr<Alert>(); };
        s.chooseFiles = [] { return QStringList(); };
        s.trayAvailable = [] { return true; };
        s.language = AppLanguage::en;
        s.loginItems = [this] {
            return std::make_unique<XdgAutostart>(temp.filePath(QStringLiteral("config")),
                                                  QStringLiteral("/usr/bin/omrel"));
        };
        delegate = std::make_unique<AppDelegate>(std::move(s));
        EXPECT_FALSE(delegate->start({}).has_value());
        // What the program does on its first turn (it warms an editor up, which takes a while
        // the first time) is done before a test counts the turns of the event loop.
        EXPECT_TRUE(test::handleWhatIsWaiting());
    }
    ~PasteTest() override
    {
        delegate->finish();
        if (xclip.state() != QProcess::NotRunning) {
            xclip.kill();
            xclip.waitForFinished(5000);
        }
        // A paste abandoned for a later one gives up by itself; none is left running into the
        // next test.
        EXPECT_TRUE(DetachedWork::waitForAll(30s));
    }

    // Puts the bytes on the clipboard as `type` through xclip, which serves them until another
    // program takes the clipboard.
    void offer(const QByteArray& bytes, const QString& type)
    {
        const QString file = temp.filePath(QStringLiteral("offered"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        // Kept in the foreground, so that the test can end it.
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                     QStringLiteral("clipboard"), QStringLiteral("-t"), type, QStringLiteral("-i"),
                     file});
        ASSERT_TRUE(xclip.waitForStarted(5000));
        // Until it holds the clipboard, Qt still thinks it is ours or empty.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QProcess ask;
                ask.start(QStringLiteral("xclip"),
                          {QStringLiteral("-o"), QStringLiteral("-selection"),
                           QStringLiteral("clipboard"), QStringLiteral("-t"),
                           QStringLiteral("TARGETS")});
                return ask.waitForFinished(5000) &&
                       ask.readAllStandardOutput().contains(type.toLatin1());
            },
            10000));
    }

    // Pastes and turns the event loop until the paste has ended; the longest the loop stood
    // still meanwhile (as seen by a timer of 10 ms, which also counts `turns`) and how long the
    // paste took.
    std::pair<std::chrono::milliseconds, std::chrono::milliseconds> paste()
    {
        QElapsedTimer clock;
        qint64 lastTurn = 0;
        qint64 longestStill = 0;
        const auto turned = [&] {
            longestStill = std::max(longestStill, clock.elapsed() - lastTurn);
            lastTurn = clock.elapsed();
            ++turns;
        };
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, turned);
        ticker.start(10);
        clock.start();
        delegate->shellActions().pasteImage();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate->isOpening(); }, 30000));
        turned();
        return {std::chrono::milliseconds(longestStill),
                std::chrono::milliseconds(clock.elapsed())};
    }

    // The event loop kept turning from the moment `owner` was asked for the image until the
    // paste ended, not only before and after: a loop held up by the wait turns once or twice
    // when it is let go, one that is free turns every 10 ms of the wait.
    ::testing::AssertionResult turnedWhileAsked(const StalledOwner& owner) const
    {
        if (owner.countWhenAsked() < 0)
            return ::testing::AssertionFailure() << "the owner was never asked for the image";
        const int meanwhile = turns - owner.countWhenAsked();
        if (meanwhile < 6)
            return ::testing::AssertionFailure()
                   << "the event loop turned " << meanwhile << " times while the owner was asked";
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir temp;
    QStringList toasts;
    QProcess xclip;
    std::unique_ptr<AppDelegate> delegate;
    std::atomic<int> turns = 0;
};

TEST_F(PasteTest, AnOwnerThatNeverSendsItsImageCostsOneShortWaitAndTheProgramAnswersMeanwhile)
{
    StalledOwner owner(&turns);
    ASSERT_TRUE(owner.owns());
    const auto [still, took] = paste();
    std::printf("paste from a stopped owner gave up after %lld ms; the event loop stood still "
                "for %lld ms at most\n",
                static_cast<long long>(took.count()), static_cast<long long>(still.count()));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("There is no image on the clipboard.")});
    EXPECT_TRUE(delegate->editors().empty());
    // One request, not one per type: one patience in all.
    EXPECT_EQ(owner.dataRequests(), 1);
    EXPECT_TRUE(turnedWhileAsked(owner));
}

TEST_F(PasteTest, AnAnswerWhosePartsNeverEndIsGivenUp)
{
    test::DrippingOwner owner;
    ASSERT_TRUE(owner.hasSaid("owner", 1, 10000));
    QElapsedTimer clock;
    clock.start();
    delegate->shellActions().pasteImage();
    ASSERT_TRUE(owner.hasSaid("part", 2, 30000)) << "the paste took no parts";
    // However steadily the parts come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->isOpening(); }, 60000))
        << "the paste goes on";
    std::printf("a paste of an answer in parts that never ends gave up after %lld ms\n",
                static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("There is no image on the clipboard.")});
    EXPECT_TRUE(delegate->editors().empty());
}

TEST_F(PasteTest, ALaterPasteOpensWithoutWaitingForOneWhosePartsNeverEnd)
{
    test::DrippingOwner owner;
    ASSERT_TRUE(owner.hasSaid("owner", 1, 10000));
    delegate->shellActions().pasteImage();
    ASSERT_TRUE(owner.hasSaid("part", 1, 30000)) << "the paste took no parts";

    // The user copies an image in another program and pastes again.
    const QImage image = noise({40, 30});
    offer(png(image), QStringLiteral("image/png"));
    // It lists a PNG too.
    ASSERT_TRUE(owner.hasSaid("lost", 1, 10000)) << "xclip did not take the clipboard";
    delegate->shellActions().pasteImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->editors().empty(); }, 30000))
        << "the later paste waits behind the earlier one";
    // The earlier paste was still going on, and it is dropped without a word.
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(' ').toStdString();
    EXPECT_TRUE(owner.hasSaid("part", 2, 30000));
    ASSERT_EQ(delegate->editors().size(), 1u);
    EXPECT_EQ(delegate->editors()[0]->model().source().image.convertToFormat(QImage::Format_RGB32),
              image);
}

TEST_F(PasteTest, ImagesFromAnotherProgramOpenWhateverTheirSize)
{
    struct Case {
        const char* name;
        QImage image;
        const char* format;
        QString type;
    };
    // The large one is about 12 MB: it comes in parts.
    const Case cases[] = {
        {"small PNG", noise({40, 30}), "PNG", QStringLiteral("image/png")},
        {"large PNG", noise({2000, 1500}), "PNG", QStringLiteral("image/png")},
        {"JPEG", noise({64, 48}), "JPEG", QStringLiteral("image/jpeg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(c.image.save(&buffer, c.format));
        offer(bytes, c.type);
        const std::size_t before = delegate->editors().size();
        paste();
        xclip.kill();
        xclip.waitForFinished(5000);
        ASSERT_EQ(delegate->editors().size(), before + 1) << toasts.join(' ').toStdString();
        const QImage opened = delegate->editors().back()->model().source().image;
        EXPECT_EQ(opened.size(), c.image.size());
        if (std::string(c.format) == "PNG") {
            EXPECT_EQ(opened.convertToFormat(QImage::Format_RGB32), c.image);
        }
    }
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(PasteTest, AnImageOverTheLimitFromAnotherProgramIsNamedTooLarge)
{
    offer(image_files::withPngSize(png(noise({4, 4})), 20000, 20000), QStringLiteral("image/png"));
    paste();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("This image is too large to edit.")});
}

TEST_F(PasteTest, TheProgramsOwnImagePastesWithoutAskingTheServer)
{
    SystemClipboard().setContents(ClipboardData::image(png(noise({24, 12})), std::nullopt));
    paste();
    ASSERT_EQ(delegate->editors().size(), 1u);
    EXPECT_EQ(delegate->editors()[0]->model().source().image.size(), QSize(24, 12));
}

TEST_F(PasteTest, AStoppedProgramThatHasJustTakenTheClipboardOverIsNotWaitedOnByTheWindows)
{
    SystemClipboard().setContents(ClipboardData::image(png(noise({24, 12})), std::nullopt));
    // Pasted before the event loop has turned: Qt still believes the clipboard is ours.
    StalledOwner owner(&turns);
    ASSERT_TRUE(owner.owns());
    paste();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("There is no image on the clipboard.")});
    EXPECT_EQ(owner.dataRequests(), 1);
    EXPECT_TRUE(turnedWhileAsked(owner));
}

TEST_F(PasteTest, TheReaderTakesALargeImageInPartsUpToItsLimit)
{
    // About 3 MB: more than one part.
    const QByteArray bytes = png(noise({1000, 800}));
    offer(bytes, QStringLiteral("image/png"));
    const auto read =
        [](std::int64_t limit) -> std::expected<QByteArray, ClipboardReader::Missing> {
        const auto reader = X11ClipboardReader::connect({}, 1s, limit);
        if (!reader)
            return std::unexpected(ClipboardReader::Missing::noAnswer);
        return reader->data(QStringLiteral("image/png"));
    };
    EXPECT_EQ(read(bytes.size()), bytes);
    const auto refused = read(bytes.size() - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ClipboardReader::Missing::tooLarge);
    EXPECT_EQ(read(bytes.size()), bytes) << "the owner was left unable to answer";
}

TEST(X11ClipboardReaderTest, AnAnswerWhosePartsNeverEndIsTakenNoFurtherThanTheLimit)
{
    // Parts as fast as the reader takes them.
    test::DrippingOwner owner({QStringLiteral("--part"), QStringLiteral("4096"),
                               QStringLiteral("--every"), QStringLiteral("0")});
    ASSERT_TRUE(owner.hasSaid("owner", 1, 10000));
    const auto reader = X11ClipboardReader::connect({}, 1s, 64 * 1024);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->data(QStringLiteral("image/png")).error(),
              ClipboardReader::Missing::tooLarge);
}

TEST(X11ClipboardReaderTest, AStoppedOwnerIsWaitedForOnceAndANoneOwnerHoldsNothing)
{
    {
        StalledOwner owner;
        ASSERT_TRUE(owner.owns());
        constexpr auto patience = 1s;
        auto reader = X11ClipboardReader::connect({}, patience, 1 << 20);
        ASSERT_NE(reader, nullptr);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(reader->data(QStringLiteral("image/png")).error(),
                  ClipboardReader::Missing::noAnswer);
        EXPECT_GE(clock.elapsed(), qint64(patience.count()));
        EXPECT_EQ(owner.dataRequests(), 1);
        clock.restart();
        EXPECT_EQ(reader->data(QStringLiteral("image/tiff")).error(),
                  ClipboardReader::Missing::noAnswer);
        EXPECT_EQ(owner.dataRequests(), 1) << "asked again";
        // Nor waited again without asking: that would take a patience at least, far longer than
        // a busy machine takes to answer from what the reader knows.
        EXPECT_LT(clock.elapsed(), qint64(patience.count()));
    }
    // The owner is gone with its connection, so no one holds the clipboard.
    auto reader = X11ClipboardReader::connect({}, 300ms, 1 << 20);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->data(QStringLiteral("image/png")).error(), ClipboardReader::Missing::absent);
    EXPECT_EQ(X11ClipboardReader::connect("unix:/nonexistent:99", 300ms, 1 << 20), nullptr);
}

} // namespace
