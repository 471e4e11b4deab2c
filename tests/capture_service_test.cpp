/*
 * Checks the argument table and the command's path directly, and the rest by running real child
 * processes. A fixture test writes a small shell script, builds a service over a private folder
 * inside a temporary directory, and asks for a capture. The completion fills a Report on the
 * test's stack, mostly while waitFor() runs the event loop. The test then compares the report, the
 * script's argument log and the files in the folder. Because completions hold references to the
 * reports and the fixture, both have to be alive whenever one runs.
 */
#include "app/shell/capture_service.hpp"

#include "core/export/png_writer.hpp"
#include "event_loop.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include <signal.h>

using namespace omrel;
using Mode = CaptureService::Mode;

namespace {

// Gives the alternatives of an outcome plain names, so that a table row can state the one it
// expects and EXPECT_EQ can compare them.
enum class Kind { captured, cancelled, failed };

Kind kindOf(const CaptureService::Outcome& outcome)
{
    // Whatever is neither Captured nor Cancelled counts as failed, so an alternative added to
    // Outcome later would land there too.
    if (std::holds_alternative<CaptureService::Captured>(outcome))
        return Kind::captured;
    return std::holds_alternative<CaptureService::Cancelled>(outcome) ? Kind::cancelled
                                                                      : Kind::failed;
}

// What the completion saw.
struct Report {
    // Empty until the completion runs; tests assert it before they dereference it.
    std::optional<CaptureService::Outcome> outcome;
    // A count and not a flag: zero means still waiting, and a completion that ran twice would show
    // as 2.
    int calls = 0;
    bool onMainThread = false;
    // Listed inside the completion, because the service deletes the picture once the completion
    // returns.
    QStringList filesDuringCompletion;
};

// A service over a folder of its own that runs a stand-in for the screenshot command: a
// shell script that logs its arguments, one line a run, and then does what the test says.
class CaptureServiceTest : public ::testing::Test {
protected:
    // Has to stay the first member: the paths below are built from temp.path(), and members are
    // initialised in the order of declaration.
    QTemporaryDir temp;
    // Only a path at this point. The service makes the folder itself when it captures.
    QString folderPath = temp.path() + QStringLiteral("/Omrel");
    QString log = temp.path() + QStringLiteral("/arguments.log");
    QString fixture = temp.path() + QStringLiteral("/fixture.png");
    QString pidFile = temp.path() + QStringLiteral("/command.pid");
    // The service asks for this number through a callback, so a test can set it at any time before
    // the capture.
    int display = 1;

    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works with a
        // missing fixture.
        ASSERT_TRUE(temp.isValid());
        // Unequal sides let a swap of width and height show. The 5669 dots per metre below, times
        // 0.0254, are about 144 dots per inch; divided by 72 that is the scale of 2 which the
        // outcome test expects.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(qRgb(20, 140, 90));
        // 144 dots per inch: a picture of a screen at twice the scale.
        const auto png = PngWriter::encode(picture, 5669);
        ASSERT_TRUE(png);
        QFile file(fixture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(*png), png->size());
    }

    // Each call overwrites the same script, so a test has one command at a time. The result is
    // empty if the file cannot be opened.
    QString writeCommand(const QString& body)
    {
        const QString path = temp.path() + QStringLiteral("/fake-screencapture");
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        // The bare for loop walks over the script's arguments and leaves the last one, the path
        // for the picture, in $last for the body to use. The log line is written before the body
        // runs, so even a script that kills itself is logged. The two-argument arg() fills both
        // places in one pass, so a percent sign in the body is left as it is.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "for last; do :; done\n"
                                    "echo \"$*\" >> '%1'\n"
                                    "%2\n")
                         .arg(log, body)
                         .toUtf8());
        // Without the execute permission the system would refuse to start the script.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The display callback holds the fixture's this pointer, so the service must not outlive the
    // fixture.
    std::unique_ptr<CaptureService> service(const QString& command)
    {
        return std::make_unique<CaptureService>(
            CaptureService::Setup{command, std::make_shared<PrivateTemporaryFolder>(folderPath),
                                  [this] { return display; }});
    }

    // Also empty when the folder does not exist.
    QStringList captureFiles() const
    {
        return QDir(folderPath).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // The returned completion writes through the reference, so the report has to live until the
    // completion has run or the capture has been ended.
    CaptureService::Completion recordInto(Report& report)
    {
        return [this, &report](CaptureService::Outcome outcome) {
            ++report.calls;
            report.outcome = std::move(outcome);
            report.onMainThread =
                QThread::currentThread() == QCoreApplication::instance()->thread();
            report.filesDuringCompletion = captureFiles();
        };
    }

    // One entry for each run, oldest first. A log that was never created gives an empty list,
    // which means that no script ran.
    QStringList loggedRuns() const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Handles events while it waits, and returns false if no completion came within 20 seconds.
    static bool waitFor(const Report& report)
    {
        return QTest::qWaitFor([&] { return report.calls > 0; }, 20000);
    }

    // Signal 0 delivers nothing and only asks whether the process exists. A process that has ended
    // but has not been waited for still exists, so true means it was reaped as well.
    static bool processGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

    // Zero while the file is missing or still empty. The shell creates the file before echo writes
    // to it, so a reader can meet it empty.
    qint64 commandPid() const
    {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }
};

// Display 2 is passed in every row, but only the full screen mode puts it in the arguments.
// Turning the sound off adds -x just before the format. The path of the picture is not part of the
// table.
TEST(CaptureServiceArguments, FollowTheTable)
{
    const struct {
        Mode mode;
        bool sound;
        QStringList arguments;
    } cases[] = {
        {Mode::area, true, {"-i", "-t", "png"}},
        {Mode::area, false, {"-i", "-x", "-t", "png"}},
        {Mode::window, true, {"-i", "-W", "-o", "-t", "png"}},
        {Mode::window, false, {"-i", "-W", "-o", "-x", "-t", "png"}},
        {Mode::fullScreen, true, {"-D", "2", "-t", "png"}},
        {Mode::fullScreen, false, {"-D", "2", "-x", "-t", "png"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureService::arguments(c.mode, c.sound, 2), c.arguments)
            << c.arguments.join(' ').toStdString();
}

TEST(CaptureServiceTool, LiesBesideTheProgram)
{
    EXPECT_EQ(CaptureService::tool(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/omrel-screencapture"));
}

TEST_F(CaptureServiceTest, OutcomeFollowsTheFileOnTheMainThreadAndTheFileGoesAfterwards)
{
    // With no file left behind, status 0 or 1 means cancelled, while status 2 or death by a signal
    // means failed. A file that cannot be read as a picture, even an empty one, is a failure and
    // not a cancellation.
    const struct {
        const char* name;
        QString body;
        Kind kind;
        // Whether the script writes to its path at all, readable picture or not.
        bool leavesFile;
    } cases[] = {
        {"copies a picture", QStringLiteral("cp '%1' \"$last\"").arg(fixture), Kind::captured,
         true},
        // Only a file it leaves counts, whatever the status says.
        {"copies a picture, then reports an error",
         QStringLiteral("cp '%1' \"$last\"; exit 2").arg(fixture), Kind::captured, true},
        {"writes nothing", QStringLiteral("exit 0"), Kind::cancelled, false},
        {"is cancelled", QStringLiteral("exit 1"), Kind::cancelled, false},
        {"writes garbage", QStringLiteral("printf 'no picture' > \"$last\""), Kind::failed, true},
        {"writes an empty file", QStringLiteral(": > \"$last\""), Kind::failed, true},
        {"reports an error", QStringLiteral("echo 'No X11 display' >&2; exit 2"), Kind::failed,
         false},
        {"is killed", QStringLiteral("kill -KILL $$"), Kind::failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto capture = service(writeCommand(c.body));
        Report report;
        capture->capture(Mode::area, true, recordInto(report));
        // Holds even for scripts that end at once: the completion comes later, from the event
        // loop, and not from within capture().
        EXPECT_TRUE(capture->isCapturing());
        ASSERT_TRUE(waitFor(report));
        EXPECT_FALSE(capture->isCapturing());
        EXPECT_EQ(report.calls, 1);
        EXPECT_TRUE(report.onMainThread);
        ASSERT_TRUE(report.outcome);
        EXPECT_EQ(kindOf(*report.outcome), c.kind);
        if (c.kind == Kind::captured) {
            const auto& image = std::get<CaptureService::Captured>(*report.outcome).image;
            EXPECT_EQ(image.image.size(), QSize(40, 30));
            EXPECT_EQ(image.scale, 2);
        }
        // The completion may still read the file; it is gone once the completion returned.
        EXPECT_EQ(report.filesDuringCompletion.size(), c.leavesFile ? 1 : 0);
        EXPECT_TRUE(captureFiles().isEmpty());
    }
}

TEST_F(CaptureServiceTest, RunsTheCommandWithTheTableAndANewFileInThePrivateFolder)
{
    display = 3;
    auto capture = service(writeCommand(QStringLiteral("exit 1")));
    Report first;
    capture->capture(Mode::fullScreen, false, recordInto(first));
    // The first capture has to end before the second request, since a request made during a
    // capture is dropped.
    ASSERT_TRUE(waitFor(first));
    Report second;
    capture->capture(Mode::window, true, recordInto(second));
    ASSERT_TRUE(waitFor(second));

    const QStringList runs = loggedRuns();
    ASSERT_EQ(runs.size(), 2);
    // The folder's path is escaped because it may hold characters that mean something in a
    // pattern. The file name is a UUID in capitals without braces.
    const QString file = QRegularExpression::escape(QDir(folderPath).absolutePath()) +
                         QStringLiteral("/capture-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                        "[0-9A-F]{12}\\.png");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^-D 3 -x -t png %1$").arg(file))
                    .match(runs[0])
                    .hasMatch())
        << runs[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^-i -W -o -t png %1$").arg(file))
                    .match(runs[1])
                    .hasMatch())
        << runs[1].toStdString();
    // The last piece of a log line ends in the file's name, so different pieces mean that the
    // second run got a new name.
    EXPECT_NE(runs[0].split(' ').last(), runs[1].split(' ').last());
}

TEST_F(CaptureServiceTest, IgnoresARequestWhileACaptureRuns)
{
    // The half second of sleep keeps the first capture running while the second request is made.
    auto capture =
        service(writeCommand(QStringLiteral("sleep 0.5; cp '%1' \"$last\"").arg(fixture)));
    Report first;
    capture->capture(Mode::area, true, recordInto(first));
    Report ignored;
    // Uses another mode on purpose: had it run, its log line would begin with -D and not with -i.
    capture->capture(Mode::fullScreen, true, recordInto(ignored));
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(kindOf(*first.outcome), Kind::captured);

    // The next request runs, and once it has ended the ignored one has had every chance to
    // run or report: it did neither.
    Report next;
    capture->capture(Mode::area, true, recordInto(next));
    ASSERT_TRUE(waitFor(next));
    EXPECT_EQ(ignored.calls, 0);
    const QStringList runs = loggedRuns();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_TRUE(runs[0].startsWith(QStringLiteral("-i -t png ")));
    EXPECT_TRUE(runs[1].startsWith(QStringLiteral("-i -t png "))) << runs[1].toStdString();
}

TEST_F(CaptureServiceTest, FailsAtOnceWhenItCannotStart)
{
    const struct {
        const char* name;
        QString command;
        QString folder;
    } cases[] = {
        {"no command", temp.path() + QStringLiteral("/missing"), folderPath},
        {"a command that is no program", fixture, folderPath},
        // A file where the folder belongs: nowhere to put the picture.
        {"no folder", writeCommand(QStringLiteral("exit 0")), fixture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built here and not with service(), because the folder differs from row to row.
        CaptureService capture(CaptureService::Setup{
            c.command, std::make_shared<PrivateTemporaryFolder>(c.folder), [] { return 1; }});
        Report report;
        capture.capture(Mode::area, true, recordInto(report));
        // Checked without any wait: when the start fails, the completion runs before capture()
        // returns.
        EXPECT_EQ(report.calls, 1);
        ASSERT_TRUE(report.outcome);
        EXPECT_EQ(kindOf(*report.outcome), Kind::failed);
        EXPECT_FALSE(capture.isCapturing());
        // The next request is taken.
        Report again;
        // Being called again, and not ignored, shows that the failed start did not leave the
        // service capturing.
        capture.capture(Mode::area, true, recordInto(again));
        EXPECT_EQ(again.calls, 1);
    }
    // The script of the last row would have logged a run, so an empty log shows that it is not
    // started without a folder.
    EXPECT_TRUE(loggedRuns().isEmpty());
}

TEST_F(CaptureServiceTest, EndsARunningCommandWithoutACompletion)
{
    // The exec replaces the shell with sleep under the same process id, so the id in the file is
    // that of the process the service started.
    const QString command =
        writeCommand(QStringLiteral("echo $$ > '%1'; exec sleep 30").arg(pidFile));
    for (const bool byDestructor : {false, true}) {
        SCOPED_TRACE(byDestructor ? "destroyed" : "ended");
        // An id left from the first round would end the wait below too early and name a process
        // that is already gone.
        QFile::remove(pidFile);
        auto capture = service(command);
        Report report;
        capture->capture(Mode::area, true, recordInto(report));
        ASSERT_TRUE(QTest::qWaitFor([&] { return commandPid() > 0; }, 10000));
        const qint64 pid = commandPid();
        if (byDestructor) {
            capture.reset();
        } else {
            capture->endCapture();
            EXPECT_FALSE(capture->isCapturing());
        }
        // Checked without a wait, so both ways of ending must have killed and reaped the command
        // by the time they return.
        EXPECT_TRUE(processGone(pid));
        // Gives a completion that might already be queued its chance to run before the count is
        // checked.
        ASSERT_TRUE(test::handleWhatIsWaiting());
        EXPECT_EQ(report.calls, 0);
    }
}

TEST_F(CaptureServiceTest, CleanUpDeletesTheFolderAndMayRunAgain)
{
    auto capture = service(writeCommand(QStringLiteral("exit 1")));
    // A second object over the same path fills the folder with a subfolder and a file that the
    // service did not make; cleaning up has to remove those too.
    PrivateTemporaryFolder folder(folderPath);
    ASSERT_TRUE(folder.makeFolder(QStringLiteral("Drag-1")));
    QFile left(folderPath + QStringLiteral("/capture-left.png"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();

    capture->cleanUpTemporaryFiles();
    EXPECT_FALSE(QFileInfo::exists(folderPath));
    // Now there is nothing left to delete, which must do no harm.
    capture->cleanUpTemporaryFiles();
    EXPECT_FALSE(QFileInfo::exists(folderPath));

    // The next capture makes the folder again.
    Report report;
    capture->capture(Mode::area, true, recordInto(report));
    ASSERT_TRUE(waitFor(report));
    // Cancelled means the script ran and left no file; a folder that could not be made would have
    // given failed.
    EXPECT_EQ(kindOf(*report.outcome), Kind::cancelled);
    EXPECT_TRUE(QFileInfo(folderPath).isDir());
}

} // namespace
