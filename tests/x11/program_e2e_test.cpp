// The whole program on a private X server with a tray: hot keys, the selection, editors, the
// clipboard between processes, a second launch and quitting, driven from outside as a person
// would.
#include "x11/program_environment.hpp"
#include "x11/root_picture.hpp"
#include "x11/selection_driver.hpp"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace omrel;

namespace {

using namespace std::chrono_literals;

// The output of a command that ends within its time; none when it fails.
std::optional<QByteArray> output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

void xdotool(const QStringList& arguments)
{
    ASSERT_TRUE(output(QStringLiteral("xdotool"), arguments)) << arguments.join(' ').toStdString();
}

// Waits, turning the event loop, until `ready` holds; false when the time ran out.
template <class Ready> bool poll(Ready ready, std::chrono::milliseconds limit)
{
    return QTest::qWaitFor(ready, int(limit.count()));
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest()
    {
        test::givePrivateFolders(environment, temp);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    ~ProgramTest() override
    {
        for (QProcess* process : {&program, &trayer}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->kill();
            process->waitForFinished(5000);
        }
    }

    void startProgram(const QStringList& arguments = {})
    {
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(OMREL_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // The program's visible top-level windows that have a name, by X window id.
    QStringList namedWindows(qint64 pid = 0) const
    {
        const auto found =
            output(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(pid ? pid : program.processId()),
                    QStringLiteral("--name"), QStringLiteral(".")});
        return QString::fromLatin1(found.value_or(QByteArray()))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The program's visible top-level windows titled exactly `title`, alerts left out (they
    // carry the program's name too).
    QStringList windowsTitled(const QString& title, qint64 pid = 0) const
    {
        QStringList titled;
        for (const QString& id : namedWindows(pid)) {
            const auto name =
                output(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
            if (name && QString::fromUtf8(*name).trimmed() == title && !isDialog(id.toUInt()))
                titled << id;
        }
        return titled;
    }
    int windows(const QString& title, qint64 pid = 0) const
    {
        return int(windowsTitled(title, pid).size());
    }

    bool isDialog(xcb_window_t window) const
    {
        xcb_connection_t* c = x.connection;
        const auto atom = [c](const QByteArray& name) {
            auto* reply = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.constData()), nullptr);
            const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_NONE);
            std::free(reply);
            return found;
        };
        const xcb_atom_t dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 16),
            nullptr);
        bool found = false;
        if (reply) {
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            found = std::find(types, types + count, dialog) != types + count;
        }
        std::free(reply);
        return found;
    }

    // A copy of the program started with arguments that are bytes, which QProcess would take
    // for text; its process id, or 0.
    pid_t spawnProgram(const QByteArrayList& arguments) const
    {
        QByteArrayList strings{QByteArray(OMREL_PROGRAM)};
        strings += arguments;
        std::vector<char*> argv;
        for (QByteArray& argument : strings)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        QByteArrayList variables;
        for (const QString& variable : environment.toStringList())
            variables << variable.toLocal8Bit();
        std::vector<char*> envp;
        for (QByteArray& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        return ::posix_spawn(&pid, OMREL_PROGRAM, nullptr, nullptr, argv.data(), envp.data()) == 0
                   ? pid
                   : 0;
    }

    // The exit status of a spawned copy once it has ended; none when it ran past the limit.
    static std::optional<int> exitOf(pid_t pid, std::chrono::milliseconds limit)
    {
        int status = 0;
        const bool ended = poll([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended)
            return std::nullopt;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Whether the program's only window while it waits in the tray, its icon, is on screen.
    bool iconIsEmbedded() const
    {
        const auto found = output(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--pid"), QString::number(program.processId())});
        return !found.value_or(QByteArray()).trimmed().isEmpty();
    }

    // Whether a system tray has taken its selection on the screen.
    bool trayIsThere() const
    {
        xcb_connection_t* c = x.connection;
        const QByteArray name = "_NET_SYSTEM_TRAY_S0";
        auto* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.constData()), nullptr);
        if (!atom)
            return false;
        auto* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        const bool owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
        std::free(atom);
        return owned;
    }

    QByteArray clipboard(const QString& type) const
    {
        return output(QStringLiteral("xclip"),
                      {QStringLiteral("-o"), QStringLiteral("-selection"),
                       QStringLiteral("clipboard"), QStringLiteral("-t"), type})
            .value_or(QByteArray());
    }

    // Presses a hot key of the program: holds it until the keyboard is taken, as the program's
    // grab of the combination takes it while the key is down, then lets go. Pressed again when
    // no one took it, as before the program has taken its keys.
    bool pressHotkey(const QString& keys) const
    {
        return poll(
            [&] {
                x11::xdotool({QStringLiteral("keydown"), keys});
                const bool taken =
                    poll([&] { return x11::isGrabbed(x, x11::Device::keyboard); }, 1s);
                x11::xdotool({QStringLiteral("keyup"), keys});
                return taken;
            },
            20s);
    }

    // Presses a hot key, waits for the selection to take pointer and keyboard, and drags.
    void captureArea(const QString& keys, QPoint from, QPoint to)
    {
        ASSERT_TRUE(pressHotkey(keys)) << keys.toStdString() << " is not grabbed";
        ASSERT_TRUE(x11::waitForSelection(x)) << "no selection";
        ASSERT_TRUE(x11::dragSelection(x, QRect(from, to))) << "the selection did not show it";
    }

    QTemporaryDir temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    x11::Connection x;
    QProcess trayer;
    QProcess program;
};

TEST_F(ProgramTest, CapturesCopiesReadsTextOpensFilesFromASecondLaunchAndCleansUp)
{
    ASSERT_TRUE(x.ok());
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("28")});
    ASSERT_TRUE(trayer.waitForStarted(10000));
    ASSERT_TRUE(poll([&] { return trayIsThere(); }, 10s)) << "no tray";

    startProgram();
    ASSERT_TRUE(poll([&] { return iconIsEmbedded(); }, 10s)) << "no icon in the tray";
    EXPECT_EQ(windows(QStringLiteral("Omrel Settings")), 0) << "a tray is there";

    // An area (by the default area hot key), copied from its editor with Ctrl+C and read by
    // another process.
    captureArea(QStringLiteral("ctrl+shift+4"), {100, 100}, {300, 250});
    ASSERT_TRUE(poll([&] { return windows(QStringLiteral("Omrel")) == 1; }, 10s))
        << "no editor window";
    // A key pressed the moment the editor is mapped can come before the toolkit has given it
    // the focus; a user who sees nothing copied presses again.
    const QString editor = windowsTitled(QStringLiteral("Omrel")).value(0);
    QByteArray png;
    const auto onClipboard = [&] {
        png = clipboard(QStringLiteral("image/png"));
        return png.startsWith("\x89PNG");
    };
    ASSERT_TRUE(poll(
        [&] {
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), editor});
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
            return poll(onClipboard, 2s);
        },
        20s))
        << "no PNG on the clipboard";
    const QImage copied = QImage::fromData(png, "PNG");
    EXPECT_GE(copied.width(), 201);
    EXPECT_GE(copied.height(), 151);

    // Large black text on white, read into the clipboard by the text hot key.
    QLabel sample(QStringLiteral("Omrel reads this"));
    sample.setWindowFlag(Qt::FramelessWindowHint);
    sample.setStyleSheet(QStringLiteral("background: white; color: black; padding: 20px"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    sample.setFont(font);
    sample.move(20, 20);
    sample.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sample));
    sample.raise();
    const QRect area = sample.frameGeometry();
    // Drawn on the screen, not only mapped.
    ASSERT_TRUE(poll(
        [&] { return x11::screenPixel(x, area.topLeft() + QPoint(4, 4)) == qRgb(255, 255, 255); },
        20s));
    captureArea(QStringLiteral("ctrl+shift+2"), area.topLeft() + QPoint(2, 2),
                area.bottomRight() - QPoint(2, 2));
    QString text;
    EXPECT_TRUE(poll(
        [&] {
            text = QString::fromUtf8(clipboard(QStringLiteral("UTF8_STRING")));
            return text.contains(QStringLiteral("reads"));
        },
        20s))
        << text.toStdString();
    EXPECT_EQ(windows(QStringLiteral("Omrel")), 1) << "text capture opens no editor";

    // A second launch with a file hands it over and ends; the running copy opens it.
    const QString file = temp.filePath(QStringLiteral("copied.png"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(png);
    }
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(OMREL_PROGRAM), {file});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(poll([&] { return windows(QStringLiteral("Omrel")) == 2; }, 10s))
        << "the file did not open in the running copy";
    EXPECT_EQ(program.state(), QProcess::Running);

    // Asked to end, it ends cleanly and leaves no temporary files.
    const QString folder = temp.filePath(QStringLiteral("run/Omrel"));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ProgramTest, FilesNamedInNoEncodingOpenAtLaunchAndFromASecondLaunch)
{
    ASSERT_TRUE(x.ok());
    // Valid PNGs whose names are bytes that are no UTF-8. QTemporaryDir cannot remove them.
    const QByteArray folder = QFile::encodeName(temp.path());
    QByteArrayList written;
    const auto removeWritten = qScopeGuard([&] {
        for (const QByteArray& path : written)
            ::unlink(path.constData());
    });
    const auto write = [&](const QByteArray& name) {
        const QByteArray path = folder + '/' + name;
        written << path;
        QFile out;
        FILE* file = std::fopen(path.constData(), "wb");
        EXPECT_TRUE(out.open(file, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(&out, "PNG"));
        return path;
    };
    const QByteArray atLaunch = write("\xff\xfe.png");
    const QByteArray handedOver = write("caf\xe9.png");

    // Without a tray the settings window opens beside the editor.
    const pid_t first = spawnProgram({atLaunch});
    ASSERT_NE(first, 0);
    bool ended = false;
    const auto stop = qScopeGuard([&] {
        if (ended)
            return;
        ::kill(first, SIGKILL);
        ::waitpid(first, nullptr, 0);
    });
    EXPECT_TRUE(poll([&] { return windows(QStringLiteral("Omrel"), first) == 1; }, 15s))
        << "the file named at launch did not open";

    const pid_t second = spawnProgram({handedOver});
    ASSERT_NE(second, 0);
    EXPECT_EQ(exitOf(second, 15s), 0);
    EXPECT_TRUE(poll([&] { return windows(QStringLiteral("Omrel"), first) == 2; }, 15s))
        << "the file handed over did not open";

    ::kill(first, SIGTERM);
    const auto status = exitOf(first, 10s);
    ended = status.has_value();
    EXPECT_EQ(status, 0);
}

TEST_F(ProgramTest, CopiesStartedAtOnceBecomeOneRunningCopyThatOpensEveryFile)
{
    ASSERT_TRUE(x.ok());
    QByteArrayList files;
    for (const QColor colour : {Qt::red, Qt::green, Qt::blue}) {
        files << QFile::encodeName(temp.filePath(colour.name().mid(1) + QStringLiteral(".png")));
        QImage image(90, 60, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QFile::decodeName(files.back()), "PNG"));
    }
    std::vector<pid_t> copies;
    const auto stop = qScopeGuard([&] {
        for (const pid_t pid : copies) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    });
    for (const QByteArray& file : files) {
        copies.push_back(spawnProgram({file}));
        ASSERT_NE(copies.back(), 0);
    }

    // All but one hand their file over and end; the one that stays opens every file.
    const std::size_t count = std::size_t(files.size());
    std::vector<int> statuses;
    EXPECT_TRUE(poll(
        [&] {
            for (auto pid = copies.begin(); pid != copies.end();) {
                int status = 0;
                if (::waitpid(*pid, &status, WNOHANG) != *pid) {
                    ++pid;
                    continue;
                }
                statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status)
                                                     : 128 + WTERMSIG(status));
                pid = copies.erase(pid);
            }
            return statuses.size() >= count - 1;
        },
        20s));
    EXPECT_EQ(statuses, std::vector<int>(count - 1, 0));
    ASSERT_EQ(copies.size(), 1u);
    const pid_t running = copies.front();
    EXPECT_TRUE(poll([&] { return windows(QStringLiteral("Omrel"), running) == int(count); }, 15s))
        << windows(QStringLiteral("Omrel"), running) << " of " << count << " files open";

    ::kill(running, SIGTERM);
    const auto status = exitOf(running, 10s);
    if (status)
        copies.clear();
    EXPECT_EQ(status, 0);
}

TEST_F(ProgramTest, AFileHandedOverThatDoesNotOpenIsReportedAndTheProgramKeepsRunning)
{
    ASSERT_TRUE(x.ok());
    // No tray: the settings window stands in for it.
    startProgram();
    ASSERT_TRUE(poll([&] { return windows(QStringLiteral("Omrel Settings")) == 1; }, 20s));
    // The windows it shows once it has settled: the settings window alone, seen twice in a row
    // (a busy machine can catch the program between two looks at its windows).
    QStringList before;
    ASSERT_TRUE(poll(
        [&] {
            const QStringList seen = namedWindows();
            const bool settled = seen.size() == 1 && seen == before;
            before = seen;
            if (!settled)
                QTest::qWait(200);
            return settled;
        },
        20s))
        << "windows: " << before.join(' ').toStdString();
    const QString socket = temp.filePath(QStringLiteral("run/Omrel-instance/omrel.socket"));
    ASSERT_TRUE(QFileInfo::exists(socket));

    const auto handOverAMissingFile = [&] {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(OMREL_PROGRAM), {temp.filePath(QStringLiteral("missing.png"))});
        ASSERT_TRUE(second.waitForFinished(15000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    };
    // The alert that says so: the one window more than before.
    QString alert;
    const auto alertShows = [&] {
        for (const QString& id : namedWindows())
            if (!before.contains(id))
                alert = id;
        return !alert.isEmpty();
    };

    handOverAMissingFile();
    ASSERT_TRUE(poll(alertShows, 10s)) << "no alert";
    // A key pressed the moment the alert is mapped can come before the toolkit has given it
    // the focus; a user who sees it stay presses again.
    const auto alertGone = [&] { return !namedWindows().contains(alert); };
    const bool answered = poll(
        [&] {
            if (!alertGone()) {
                xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), alert});
                xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            }
            return poll(alertGone, 1s);
        },
        10s);
    EXPECT_TRUE(answered) << "the alert stays";
    EXPECT_TRUE(poll([&] { return namedWindows() == before; }, 10s))
        << "before: " << before.join(' ').toStdString()
        << "; after: " << namedWindows().join(' ').toStdString();
    QTest::qWait(500);
    ASSERT_EQ(program.state(), QProcess::Running)
        << (program.exitStatus() == QProcess::CrashExit ? "crashed, signal " : "ended, status ")
        << program.exitCode();

    // Asked to end while the alert waits for an answer, it ends as cleanly as from the tray.
    alert.clear();
    handOverAMissingFile();
    ASSERT_TRUE(poll(alertShows, 10s)) << "no alert";
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("run/Omrel"))));
}

} // namespace
