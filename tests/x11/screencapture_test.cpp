/*
 * Runs the capture command as a separate process on a live X server and checks its exit status,
 * its error text and the picture it writes. The fixture paints a known pattern on the root window
 * before each test, so a capture can be compared pixel by pixel with the same image held in
 * memory. Where a person would choose an area or a window, fake input is sent once the command
 * holds both pointer and keyboard. Status 0 means a picture was written, 1 a cancelled selection
 * and 2 a refusal.
 */
#include "special_files.hpp"
#include "x11/root_picture.hpp"
#include "x11/selection_driver.hpp"

#include "app/shell/capture_service.hpp"
#include "core/image/source_image.hpp"
#include "platform/displays.hpp"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>

#include <sys/stat.h>

using namespace omrel;

namespace {

// Every pixel tells where it is, so a picture shifted, cut or drawn over by a pointer or a
// selection frame does not match.
QImage pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Red and green hold the low bytes of x and y, and blue holds the next four bits of each,
        // so no two pixels are alike on a screen up to 4096 by 4096. At (300, 520) red is 44,
        // green is 8 and blue is 1 << 4 | 2 = 18.
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4 | (y >> 8)) & 0xFF);
    }
    return image;
}

// The first pixel that differs, or an empty text.
std::string firstDifference(const QImage& actual, const QImage& expected)
{
    // The loops below run over the size of one image and read both, so unequal sizes have to end
    // here.
    if (actual.size() != expected.size())
        return "sizes differ";
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // The top byte is masked off because it carries no colour in this format; only the 24
            // colour bits count.
            if ((a.pixel(x, y) & 0xFFFFFF) != (e.pixel(x, y) & 0xFFFFFF))
                return QStringLiteral("(%1, %2): %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y) & 0xFFFFFF, 6, 16, QChar(u'0'))
                    .arg(e.pixel(x, y) & 0xFFFFFF, 6, 16, QChar(u'0'))
                    .toStdString();
        }
    }
    return {};
}

// Blocks until the tool has ended. The assertion needs a function that returns void, and it ends
// this helper, not the test that called it.
void xdotool(const QStringList& arguments)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0)
        << arguments.join(' ').toStdString();
}

// Each test gets its own connection, folder and output path. The order of the members matters:
// `output` is built from `temp`, so `temp` has to be declared before it.
class ScreenCapture : public ::testing::Test {
protected:
    x11::Connection x;
    QTemporaryDir temp;
    QString output = temp.path() + QStringLiteral("/capture-1.png");
    QImage screen;

    void SetUp() override
    {
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(temp.isValid());
        // The pattern has to be as large as the screen, since a smaller background would be tiled
        // by the server. It is kept in `screen` as the picture that captures are compared with.
        screen = pattern(x.size());
        x11::setRootPicture(x, screen);
    }

    // Adds the output path as the last argument, so callers leave it out. It returns as soon as
    // the process runs, which lets a test drive the selection meanwhile; the caller owns the
    // process and passes it to finish().
    std::unique_ptr<QProcess> start(QStringList arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(OMREL_SCREENCAPTURE));
        process->setArguments(arguments << output);
        process->start();
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // The status, or -1 when it did not end.
    static int finish(QProcess& process)
    {
        // A timeout and a crash both give -1, which can't be mistaken for the statuses 0, 1 and 2
        // that the tests expect.
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    SourceImage load() const
    {
        // A function that returns a value can't use a fatal assertion. A failed load is therefore
        // recorded, and an empty image is returned so that the caller's comparisons fail instead
        // of reading a missing value.
        auto image = SourceImage::load(output);
        EXPECT_TRUE(image);
        return image ? *image : SourceImage(QImage(), 1);
    }

    // Sets the resource text on the root window, where X clients look for settings such as
    // Xft.dpi. Empty text removes the property altogether, which is not the same as leaving an
    // empty one.
    void setResources(const QByteArray& resources) const
    {
        if (resources.isEmpty()) {
            xcb_delete_property(x.connection, x.screen()->root, XCB_ATOM_RESOURCE_MANAGER);
        } else {
            xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, x.screen()->root,
                                XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                                std::uint32_t(resources.size()), resources.constData());
        }
        // The command reads the property over its own connection, so the server must have handled
        // the change before the command starts.
        x.sync();
    }
};

TEST_F(ScreenCapture, RefusesEveryOtherArgumentList)
{
    const QString file = temp.path() + QStringLiteral("/refused.png");
    // Each list breaks one rule of the accepted forms: a missing or empty file name, a type other
    // than png, -W without -o, options out of order or repeated, or a display number that is not
    // plain digits from 1 up to the number of monitors. The last number is also too large for 32
    // bits.
    const QStringList refused[] = {
        {},
        {"-i"},
        {"-i", "-t", "png"},
        {"-i", "-t", "jpg", file},
        {"-i", "-W", "-t", "png", file},
        {"-i", "-o", "-W", "-t", "png", file},
        {"-W", "-o", "-t", "png", file},
        {"-x", "-i", "-t", "png", file},
        {"-i", "-x", "-x", "-t", "png", file},
        {"-i", "-t", "png", file, file},
        {"-i", "-t", "png", ""},
        {"-D", "-t", "png", file},
        {"-D", "0", "-t", "png", file},
        {"-D", "+1", "-t", "png", file},
        {"-D", "1x", "-t", "png", file},
        {"-D", "1", "-i", "-t", "png", file},
        // Xvfb has one monitor.
        {"-D", "2", "-x", "-t", "png", file},
        {"-D", "99999999999", "-x", "-t", "png", file},
    };
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(OMREL_SCREENCAPTURE), arguments);
        // A list wrongly accepted with -i would wait for a selection nobody makes, and this limit
        // turns that into a failure.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2);
        const QByteArray error = process.readAllStandardError();
        // One newline in all, and it is the last character: the error is exactly one line.
        EXPECT_EQ(error.count('\n'), 1) << error.constData();
        EXPECT_TRUE(error.endsWith('\n'));
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

TEST_F(ScreenCapture, WritesOnlyWhereNothingOrARegularFileStands)
{
    // For the links, `type` is the type of the file they point to, not of the link itself.
    struct Kind {
        const char* name;
        mode_t type;
        const char* reason;
    };
    const Kind kinds[] = {
        {"fifo", S_IFIFO, "Not a regular file"},
        {"socket", S_IFSOCK, "Not a regular file"},
        {"device", S_IFCHR, "Not a regular file"},
        {"folder", S_IFDIR, "Is a directory"},
        {"link to a file", S_IFREG, "A symbolic link stands in its place"},
        {"link to a fifo", S_IFIFO, "A symbolic link stands in its place"},
    };
    // Link targets live in this subfolder, so the listings of the outer folder show the links but
    // not what they point to.
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    int made = 0;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const bool linked = std::strncmp(kind.name, "link", 4) == 0;
        // The counter goes up even when a kind is skipped later, so names never repeat. The fifo
        // is thing-0; the first link is link-5 and points to elsewhere/thing-4, because the
        // counter has moved on by the time the link is named.
        const QString special = (linked ? elsewhere : temp.path()) + QStringLiteral("/thing-") +
                                QString::number(made++);
        if (kind.type == S_IFREG) {
            QFile file(special);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("keep");
        } else if (!omrel::test::makeSpecialFile(special, kind.type)) {
            // Only the device node may fail to be made; for another type this is a real failure.
            ASSERT_EQ(kind.type, mode_t(S_IFCHR)) << "could not make it";
            continue; // a device node needs root
        }
        const QString path =
            linked ? temp.path() + QStringLiteral("/link-") + QString::number(made) : special;
        if (linked) {
            ASSERT_EQ(::symlink(QFile::encodeName(special).constData(),
                                QFile::encodeName(path).constData()),
                      0);
        }
        // QDir::System is needed for fifos, sockets and devices to be listed, and QDir::Hidden
        // reveals a temporary file whose name starts with a dot.
        const QStringList before =
            QDir(temp.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        const struct stat was = omrel::test::lstatOf(special);

        QProcess process;
        process.start(QStringLiteral(OMREL_SCREENCAPTURE), {"-D", "1", "-x", "-t", "png", path});
        ASSERT_EQ(finish(process), 2);
        const QByteArray error = process.readAllStandardError();
        EXPECT_EQ(error,
                  "omrel-screencapture: " + QFile::encodeName(path) + ": " + kind.reason + "\n");
        const struct stat is = omrel::test::lstatOf(special);
        // Writing a new file and renaming it over the old one would leave a different inode at
        // this path.
        EXPECT_EQ(is.st_ino, was.st_ino) << "replaced";
        EXPECT_EQ(is.st_mode & S_IFMT, kind.type);
        if (linked) {
            EXPECT_EQ(QFileInfo(path).symLinkTarget(), special);
        }
        EXPECT_EQ(
            QDir(temp.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            before);
    }

    // Refused before the user is asked to choose an area.
    const QString fifo = temp.path() + QStringLiteral("/thing-0");
    // thing-0 is the fifo left by the first case above. Nobody drags here, so a command that
    // opened the selection first would run into the time limit.
    QProcess area;
    area.start(QStringLiteral(OMREL_SCREENCAPTURE), {"-i", "-x", "-t", "png", fifo});
    ASSERT_TRUE(area.waitForFinished(20000)) << "it waits for a selection";
    EXPECT_EQ(area.exitCode(), 2);

    // A regular file there is replaced by the picture.
    {
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    auto process = start({"-D", "1", "-x", "-t", "png"});
    ASSERT_EQ(finish(*process), 0) << process->readAllStandardError().constData();
    EXPECT_EQ(load().image.size(), x.size());
}

TEST_F(ScreenCapture, FullScreenIsTheMonitorsPixelsWithoutThePointer)
{
    // The pointer rests on the picture; it must not be in it.
    xdotool(
        {"mousemove", QString::number(screen.width() / 2), QString::number(screen.height() / 2)});
    // A density of 192 is twice the usual 96 dots per inch, so the scale is 2. The pixels stay the
    // same in each case; only the recorded scale changes.
    const struct {
        QByteArray resources;
        double scale;
        bool sound;
    } cases[] = {
        {"", 1, false},
        {"Xft.antialias:\t1\nXft.dpi:\t192\n", 2, false},
        // The shutter sound plays beside the capture (here there is nothing to play it on).
        {"", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources.toStdString() + (c.sound ? " with sound" : ""));
        setResources(c.resources);
        // Without this, a round that wrote nothing could load the picture of the round before and
        // pass.
        QFile::remove(output);
        auto process = start(c.sound ? QStringList{"-D", "1", "-t", "png"}
                                     : QStringList{"-D", "1", "-x", "-t", "png"});
        ASSERT_EQ(finish(*process), 0) << process->readAllStandardError().constData();
        const SourceImage image = load();
        EXPECT_EQ(image.image.size(), screen.size());
        EXPECT_EQ(firstDifference(image.image, screen), "");
        EXPECT_EQ(image.scale, c.scale);
        // Private, and nothing left beside it.
        EXPECT_EQ(QFile::permissions(output),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{"capture-1.png"});
    }
    setResources({});
}

// Two monitors side by side, the right one primary, over the screen's own: the program picks
// the number under the pointer and the command captures the monitor of that number.
TEST_F(ScreenCapture, MonitorsAreNumberedAlikeByTheProgramAndTheCommand)
{
    const int half = screen.width() / 2;
    const int height = screen.height();
    // Builds the geometry xrandr expects: width/millimetres x height/millimetres + x + y. On a
    // 1280 by 800 screen the right half is 640/100x800/100+640+0.
    const auto monitor = [&](int left) {
        return QStringLiteral("%1/100x%2/100+%3+0").arg(half).arg(height).arg(left);
    };
    // The monitors belong to the server, so the destructor removes them even when a fatal
    // assertion leaves the test early.
    struct Monitors {
        Monitors(const QString& right, const QString& left)
        {
            // The star marks the monitor as primary, and "none" ties it to no output.
            QProcess::execute("xrandr", {"--setmonitor", "*right", right, "none"});
            QProcess::execute("xrandr", {"--setmonitor", "left", left, "none"});
        }
        ~Monitors()
        {
            QProcess::execute("xrandr", {"--delmonitor", "right"});
            QProcess::execute("xrandr", {"--delmonitor", "left"});
        }
    } monitors(monitor(half), monitor(0));

    // The primary monitor is number 1 although it stands on the right. The second pointer lies in
    // the last column and row of the left half, so an edge counted one pixel off would pick the
    // wrong monitor.
    const struct {
        QPoint pointer;
        int number;
        QRect area;
    } cases[] = {
        {QPoint(half + 10, 10), 1, QRect(half, 0, half, height)},
        {QPoint(half - 1, height - 1), 2, QRect(0, 0, half, height)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        xdotool({"mousemove", QString::number(c.pointer.x()), QString::number(c.pointer.y())});
        // This asks the program's own code within the test process, while the capture below goes
        // through the separate command; both must agree on the number.
        EXPECT_EQ(CaptureService::displayUnderMouse(), c.number);
        QFile::remove(output);
        auto process = start({"-D", QString::number(c.number), "-x", "-t", "png"});
        ASSERT_EQ(finish(*process), 0) << process->readAllStandardError().constData();
        EXPECT_EQ(firstDifference(load().image, screen.copy(c.area)), "");
    }
    // The screen's own monitor comes third; there is no fourth.
    auto third = start({"-D", "3", "-x", "-t", "png"});
    EXPECT_EQ(finish(*third), 0);
    EXPECT_EQ(load().image.size(), screen.size());
    QFile::remove(output);
    auto fourth = start({"-D", "4", "-x", "-t", "png"});
    EXPECT_EQ(finish(*fourth), 2);
}

TEST_F(ScreenCapture, AreaIsWhatTheUserDrags)
{
    auto process = start({"-i", "-x", "-t", "png"});
    ASSERT_TRUE(x11::waitForSelection(x));
    EXPECT_TRUE(x11::dragSelection(x, QRect(QPoint(100, 100), QPoint(300, 250))))
        << "the selection did not show the area";
    ASSERT_EQ(finish(*process), 0) << process->readAllStandardError().constData();
    const SourceImage image = load();
    // Both corners belong to the area, so the width is 300 - 100 + 1 = 201 and the height 250 -
    // 100 + 1 = 151.
    EXPECT_EQ(image.image.size(), QSize(201, 151));
    EXPECT_EQ(firstDifference(image.image, screen.copy(100, 100, 201, 151)), "");
}

TEST_F(ScreenCapture, EscapeCancelsWithoutAFile)
{
    auto process = start({"-i", "-x", "-t", "png"});
    ASSERT_TRUE(x11::waitForSelection(x));
    EXPECT_TRUE(x11::pressInSelection(x, QStringLiteral("Escape")));
    const int status = finish(*process);
    const QByteArray error = process->readAllStandardError();
    // Cancelling has its own status and prints nothing, so a caller can tell it from a refusal,
    // which gives 2 and a line of text.
    EXPECT_EQ(status, 1) << error.constData();
    EXPECT_TRUE(error.isEmpty()) << error.constData();
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty());
}

// A plain window, and one whose client-side decorations draw a shadow inside it.
class Swatch : public QWidget {
public:
    Swatch(QColor inside, QMargins shadow) : m_inside(inside), m_shadow(shadow)
    {
        // Without a frame from the window manager, the window's own pixels are all there is to
        // capture.
        setWindowFlag(Qt::FramelessWindowHint);
        // Qt does not clear the background for such a widget, so paintEvent has to fill every
        // pixel itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The dark colour stands for the shadow and remains only in the margins. With empty
        // margins the second fill covers it entirely.
        painter.fillRect(rect(), QColor(40, 40, 40));
        painter.fillRect(rect().marginsRemoved(m_shadow), m_inside);
    }

private:
    QColor m_inside;
    QMargins m_shadow;
};

TEST_F(ScreenCapture, AClickPicksTheWindowWithoutItsShadow)
{
    const struct {
        const char* name;
        QMargins shadow;
    } cases[] = {{"plain", {}}, {"with a shadow", QMargins(10, 6, 14, 20)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Swatch window(QColor(200, 30, 120), c.shadow);
        window.setGeometry(400, 300, 320, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Tells the selection how much of the window is shadow. The property's order differs from
        // that of QMargins, so left 10, top 6, right 14, bottom 20 is sent as 10, 14, 6, 20.
        if (!c.shadow.isNull()) {
            // left, right, top, bottom
            const std::uint32_t extents[4] = {
                std::uint32_t(c.shadow.left()), std::uint32_t(c.shadow.right()),
                std::uint32_t(c.shadow.top()), std::uint32_t(c.shadow.bottom())};
            const char name[] = "_GTK_FRAME_EXTENTS";
            // The length leaves out the terminating zero of the array, and the 0 before it lets
            // the server create the atom if it does not exist yet.
            auto* atom = xcb_intern_atom_reply(
                x.connection, xcb_intern_atom(x.connection, 0, sizeof name - 1, name), nullptr);
            ASSERT_NE(atom, nullptr);
            xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                                atom->atom, XCB_ATOM_CARDINAL, 32, 4, extents);
            std::free(atom);
            // The property must be in place before the command, a different client, looks at the
            // window.
            x.sync();
        }
        // Drawn on the screen, not only mapped.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return x11::screenPixel(x, QPoint(560, 400)) == qRgb(200, 30, 120); }, 20000));
        QFile::remove(output);

        auto process = start({"-i", "-W", "-o", "-x", "-t", "png"});
        ASSERT_TRUE(x11::waitForSelection(x));
        // The window covers x 400 to 719 and y 300 to 499, so this point is inside the coloured
        // part in both cases.
        EXPECT_TRUE(x11::clickSelection(x, QPoint(500, 400))) << "the selection stays";
        ASSERT_EQ(finish(*process), 0) << process->readAllStandardError().constData();
        const SourceImage image = load();
        // With the shadow this is 320 - 10 - 14 = 296 by 200 - 6 - 20 = 174; the plain window
        // keeps 320 by 200. Any dark pixel left in the capture would then show up as a difference.
        const QSize inside = QSize(320, 200).shrunkBy(c.shadow);
        EXPECT_EQ(image.image.size(), inside);
        QImage expected(inside, QImage::Format_RGB32);
        expected.fill(QColor(200, 30, 120));
        EXPECT_EQ(firstDifference(image.image, expected), "");
    }
}

TEST_F(ScreenCapture, TheSelectionEndsWithTheProgramThatAskedForIt)
{
    // A shell stands in for the program: it starts the command and is killed meanwhile.
    QProcess parent;
    // The shell sees the command as $0 and the output path as $1. The trailing exit keeps the
    // shell alive as the parent; with the command last, some shells replace themselves with it,
    // and the kill would then hit the capture itself.
    parent.start(QStringLiteral("/bin/sh"), {"-c", "\"$0\" -i -x -t png \"$1\"; exit 0",
                                             QStringLiteral(OMREL_SCREENCAPTURE), output});
    ASSERT_TRUE(parent.waitForStarted());
    ASSERT_TRUE(x11::waitForSelection(x));
    // The kill reaches the shell alone and gives it no chance to pass anything on, so the command
    // has to notice by itself that its parent is gone.
    parent.kill();
    ASSERT_TRUE(parent.waitForFinished());
    // The pointer coming free shows that the selection has ended, although no key or button was
    // pressed.
    EXPECT_TRUE(x11::waitForRelease(x));
    EXPECT_FALSE(QFileInfo::exists(output));
}

} // namespace
