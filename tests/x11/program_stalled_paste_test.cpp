// The program asked to end while it pastes from a clipboard owner whose answer in parts never
// ends, on a desktop with a window manager: it ends at once, gives back its place and its files,
// and the next launch is the running copy.
#include "x11/dripping_owner.hpp"
#include "x11/program_environment.hpp"
#include "x11/program_windows.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

using omrel::test::commandOutput;

class ProgramStalledPaste : public ::testing::Test {
protected:
    ProgramStalledPaste()
    {
        omrel::test::givePrivateFolders(environment, temp);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    ~ProgramStalledPaste() override
    {
        for (QProcess* process : {&program, &next}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->kill();
            process->waitForFinished(5000);
        }
    }

    void start(QProcess& process, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(OMREL_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    QTemporaryDir temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString socket = temp.filePath(QStringLiteral("run/Omrel-instance/omrel.socket"));
    QProcess program;
    QProcess next;
};

TEST_F(ProgramStalledPaste, EndsAtOnceWhenAskedWhileAPasteTakesPartsThatNeverEnd)
{
    // An editor to paste from: the file named at launch.
    const QString file = temp.filePath(QStringLiteral("first.png"));
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(file));
    start(program, {file});
    QByteArray editor;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto found = omrel::test::ProgramWindows().titled(program.processId(),
                                                                    QStringLiteral("Omrel"), false);
            editor = found.isEmpty() ? QByteArray() : QByteArray::number(found.first());
            return !editor.isEmpty();
        },
        20000))
        << "no editor";

    omrel::test::DrippingOwner owner;
    ASSERT_TRUE(owner.hasSaid("owner", 1, 10000));
    // Ctrl+N pastes into a new editor. A key pressed before the window has the focus is lost;
    // a user who sees nothing happen presses again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            commandOutput(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                           QString::fromLatin1(editor), QStringLiteral("key"),
                           QStringLiteral("ctrl+n")});
            return owner.hasSaid("transfer", 1, 2000);
        },
        30000))
        << "no paste";
    ASSERT_TRUE(owner.hasSaid("part", 1, 30000)) << "the paste took no parts";

    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    const pid_t pid = pid_t(program.processId());
    ASSERT_TRUE(program.waitForFinished(30000)) << "it did not end";
    std::printf("ended %lld ms after SIGTERM while a paste took parts that never end\n",
                static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the process is left";
    EXPECT_FALSE(QFileInfo::exists(socket)) << "the socket is left";
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("run/Omrel"))))
        << "the temporary folder is left";

    // The next launch takes the place and stays: no copy of the first is left to hand over to.
    start(next, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000))
        << "the next launch did not take the place";
    EXPECT_EQ(next.state(), QProcess::Running);
    next.terminate();
    ASSERT_TRUE(next.waitForFinished(30000));
    EXPECT_EQ(next.exitCode(), 0);
}

} // namespace
