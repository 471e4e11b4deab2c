// What a later copy reports and what the running copy does agree, both ways, whatever the
// running copy is doing: stalled, quitting, or with its socket taken away.
#include "instance_fixture.hpp"

#include "platform/instance_message.hpp"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <variant>

#include <poll.h>
#include <sys/stat.h>

using namespace omrel;
using namespace omrel::test;
using namespace std::chrono_literals;

namespace {

class HandOverTest : public InstanceFixture {
protected:
    // 18,000 paths, 1.2 MB: more than one message holds.
    static QByteArrayList manyFiles()
    {
        QByteArrayList files;
        for (int i = 0; i < 18000; ++i)
            files << "/home/someone/Pictures/screenshot " + QByteArray::number(i) +
                         " of a long afternoon.png";
        return files;
    }
};

// Whether the process has the place's lock file open, at its place.
bool holdsTheLock(pid_t pid, const QString& lock)
{
    struct stat there {};
    if (::stat(QFile::encodeName(lock).constData(), &there) != 0)
        return false;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System)) {
        struct stat open {};
        if (::stat(QFile::encodeName(descriptors.filePath(name)).constData(), &open) == 0 &&
            open.st_dev == there.st_dev && open.st_ino == there.st_ino)
            return true;
    }
    return false;
}

// Everything the other end says until it closes the connection.
QByteArray readToEnd(int fd)
{
    QByteArray said;
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, 30000) != 1)
            return said + "(no end)";
        char buffer[64];
        const ssize_t read = ::recv(fd, buffer, sizeof buffer, 0);
        if (read <= 0)
            return said;
        said.append(buffer, read);
    }
}

TEST_F(HandOverTest, ALaterCopyReportsSuccessExactlyWhenTheRunningCopyOpensItsFiles)
{
    RunningCopy running(folder);
    ASSERT_TRUE(running.says("ready"));
    // How long the running copy's event loop stands still (SIGSTOP, as a long save or swapping
    // would), against the later copy's deadline.
    enum class Stall { none, untilItGaveUp, aboutItsDeadline };
    const struct {
        const char* name;
        Stall stall;
        std::chrono::milliseconds timeout;
        std::chrono::milliseconds resumedAfter;
    } cases[] = {
        {"answered", Stall::none, 20s, 0ms},
        {"stalled until the later copy gave up", Stall::untilItGaveUp, 500ms, 0ms},
        {"resumed before the deadline", Stall::aboutItsDeadline, 500ms, 400ms},
        {"resumed at the deadline", Stall::aboutItsDeadline, 500ms, 500ms},
        {"resumed after the deadline", Stall::aboutItsDeadline, 500ms, 600ms},
    };
    const QByteArrayList many = manyFiles();
    int round = 0;
    for (const auto& c : cases) {
        for (const bool longList : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (longList ? ", 18,000 files" : ", one file"));
            ++round;
            const QByteArrayList files =
                longList ? many : QByteArrayList{"/round " + QByteArray::number(round) + ".png"};
            Ended later;
            if (c.stall == Stall::none) {
                later = handOverFromProcess(folder, files, c.timeout);
                EXPECT_EQ(later.status, 0) << describe(later);
            } else if (c.stall == Stall::untilItGaveUp) {
                ASSERT_TRUE(running.signal(SIGSTOP));
                later = handOverFromProcess(folder, files, c.timeout);
                ASSERT_TRUE(running.signal(SIGCONT));
                EXPECT_EQ(later.status, 1) << describe(later);
            } else {
                ASSERT_TRUE(running.signal(SIGSTOP));
                QStringList arguments{QStringLiteral("--timeout"),
                                      QString::number(c.timeout.count()), folder};
                for (const QByteArray& file : files)
                    arguments << QFile::decodeName(file);
                QProcess process;
                process.start(QStringLiteral(OMREL_SECOND_COPY), arguments);
                QTest::qWait(int(c.resumedAfter.count()));
                ASSERT_TRUE(running.signal(SIGCONT));
                ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; },
                                            30000));
                later = {process.exitStatus(), process.exitCode(), process.readAllStandardError()};
            }
            ASSERT_EQ(later.how, QProcess::NormalExit);

            // A hand-over after it: the running copy has dealt with the one before by the time
            // it hands this one on.
            const QByteArray probe = "/probe " + QByteArray::number(round) + ".png";
            const Ended next = handOverFromProcess(folder, {probe});
            ASSERT_EQ(next.status, 0) << describe(next);
            const auto opened = running.linesUntil(probe);
            ASSERT_TRUE(opened);
            const QList<QByteArray> expected =
                later.status == 0 ? QList<QByteArray>{files.join('\t')} : QList<QByteArray>{};
            EXPECT_EQ(*opened, expected) << describe(later);
        }
    }
    const Ended ended = running.terminate();
    EXPECT_EQ(ended.status, 0) << describe(ended);
}

TEST_F(HandOverTest, ACopyAskedToQuitInTheTurnItTakesAListDoesWhatItAnswered)
{
    const QByteArray message = *instance_message::encode({"/shot.png"});
    const QString socket = instance_place::socketPath(folder);
    const struct {
        const char* name;
        std::function<void(RunningCopy&)> quit;
    } quits[] = {
        {"a termination signal", [](RunningCopy& running) { running.signal(SIGTERM); }},
        {"the tray's Quit",
         [](RunningCopy& running) {
             running.process.write("quit\n");
             running.process.waitForBytesWritten();
         }},
    };
    for (const auto& q : quits) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(std::string(q.name) + ", round " + std::to_string(round));
            RunningCopy running(folder);
            ASSERT_TRUE(running.says("ready"));
            const int fd = connectTo(socket);
            ASSERT_GE(fd, 0);
            // Most of the message, which the running copy reads and keeps while it waits for
            // the rest; then the rest and the quit come while its event loop stands still, so
            // that it finds both at once when it goes on.
            ASSERT_EQ(::send(fd, message.constData(), message.size() - 3, MSG_NOSIGNAL),
                      message.size() - 3);
            running.process.write("\n");
            ASSERT_TRUE(running.says("stalled"));
            ASSERT_EQ(::send(fd, message.constData() + message.size() - 3, 3, MSG_NOSIGNAL), 3);
            q.quit(running);
            const QByteArray answer = readToEnd(fd);
            ::close(fd);
            QList<QByteArray> opened;
            const Ended ended = running.finished(&opened);
            EXPECT_EQ(ended.how, QProcess::NormalExit);
            EXPECT_EQ(ended.status, 0) << describe(ended);
            // Answered and opened, or neither: then the later copy waits for the place, and
            // opens the file itself once this copy has gone.
            EXPECT_TRUE(answer == "OMOK" || answer.isEmpty()) << answer.toStdString();
            EXPECT_EQ(opened,
                      answer == "OMOK" ? QList<QByteArray>{"/shot.png"} : QList<QByteArray>{})
                << "answered \"" << answer.toStdString() << "\"";
        }
    }
}

TEST_F(HandOverTest, AFirstLaunchTakesThePlaceWhateverTheNumberOfItsFiles)
{
    const QByteArrayList many = manyFiles();
    {
        const auto found = instance_place::handOverToRunningCopy(folder, many, 2s);
        EXPECT_TRUE(found && std::holds_alternative<FileLock>(*found))
            << (found ? "handed over" : found.error().toStdString());
    }
    {
        SingleInstance first(folder);
        EXPECT_EQ(describe(first.claim(many)), QStringLiteral("primary"));
    }
    // The program goes on to make its application, which ends it here for want of a display.
    QStringList arguments;
    for (const QByteArray& file : many)
        arguments << QFile::decodeName(file);
    const Ended ended = runWithoutDisplay(arguments);
    EXPECT_TRUE(ended.errors.contains("could not connect to display")) << describe(ended);
}

TEST_F(HandOverTest, ARunningCopyMakesItsPlaceAgainWhenItIsRemoved)
{
    const QString socket = instance_place::socketPath(folder);
    const QString lock = instance_place::lockPath(folder);
    const struct {
        const char* name;
        std::function<void()> remove;
        // Whether a later copy may come before the running copy has made its place again: when
        // the place's lock is gone too, the later copy would take it.
        bool laterAtOnce;
    } cases[] = {
        {"the socket", [&] { ASSERT_TRUE(QFile::remove(socket)); }, true},
        {"the lock", [&] { ASSERT_TRUE(QFile::remove(lock)); }, false},
        // The running copy may make some of it again before the folder itself is gone.
        {"the whole folder", [&] { QDir(folder).removeRecursively(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningCopy running(folder);
        ASSERT_TRUE(running.says("ready"));
        c.remove();
        if (!c.laterAtOnce) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return S_ISSOCK(modeOf(socket)) && holdsTheLock(running.pid(), lock); },
                20000))
                << "the place was not made again";
        }
        QElapsedTimer clock;
        clock.start();
        const Ended later = handOverFromProcess(folder, {"/after.png"});
        std::printf("[          ] a later launch after %s was removed: %lld ms\n", c.name,
                    clock.elapsed());
        EXPECT_EQ(later.status, 0) << describe(later);
        EXPECT_TRUE(running.says("/after.png"));
        EXPECT_EQ(modeOf(folder) & 07777, 0700u);
        const Ended ended = running.terminate();
        EXPECT_EQ(ended.status, 0) << describe(ended);
        EXPECT_FALSE(QFileInfo::exists(socket));
    }
}

} // namespace
