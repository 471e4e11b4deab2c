// The program and its command-line modes asked to end by a signal at awkward moments, as a
// logout, a service manager or Ctrl+C in a terminal would: they still give back what they took.
#include "x11/program_environment.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <unistd.h>

namespace {

struct Signal {
    int number;
    const char* name;
};

constexpr Signal terminationSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// Looks again every millisecond, so that a moment that passes quickly is still caught.
bool pollClosely(const std::function<bool()>& ready, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; ++waited) {
        if (ready())
            return true;
        ::usleep(1000);
    }
    return ready();
}

class ProgramSignals : public ::testing::Test {
protected:
    ProgramSignals()
    {
        omrel::test::givePrivateFolders(environment, temp);
        QDir().mkpath(tmp);
        environment.insert(QStringLiteral("TMPDIR"), tmp);
    }

    ~ProgramSignals() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    void start(const QStringList& arguments)
    {
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(QStringLiteral(OMREL_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    void send(const Signal& signal) const
    {
        ASSERT_EQ(::kill(pid_t(program.processId()), signal.number), 0);
    }

    bool finished() { return program.waitForFinished(20000); }

    // The output of a command that ends within its time; empty when it fails.
    static QByteArray output(const QString& command, const QStringList& arguments)
    {
        QProcess process;
        process.start(command, arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return {};
        return process.readAllStandardOutput();
    }

    // Whether the program shows a window besides its settings window (shown because there is no
    // tray): the alert about a file it could not open.
    bool alertIsUp() const
    {
        const QByteArray found = output(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(program.processId()), QStringLiteral("--name"), QStringLiteral(".*")});
        for (const QByteArray& id : found.split('\n')) {
            if (id.isEmpty())
                continue;
            const QByteArray name =
                output(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed();
            if (!name.isEmpty() && name != "Omrel Settings")
                return true;
        }
        return false;
    }

    // The folders of the command-line modes' runs in the temporary directory.
    QStringList scratchFolders() const
    {
        return QDir(tmp).entryList({QStringLiteral("omrel-*")},
                                   QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    QTemporaryDir temp;
    QString runtime = temp.filePath(QStringLiteral("run"));
    QString tmp = temp.filePath(QStringLiteral("tmp"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess program;
};

TEST_F(ProgramSignals, StartUpGivesBackTheSocketAndTheTemporaryFolderWhenAskedToEnd)
{
    const QString socket = runtime + QStringLiteral("/Omrel-instance/omrel.socket");
    const QString temporary = runtime + QStringLiteral("/Omrel");
    const QString notAPicture = temp.filePath(QStringLiteral("not-a-picture.png"));
    {
        QFile file(notAPicture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const struct {
        const char* name;
        std::function<bool()> reached;
    } moments[] = {
        {"while the alert about the file is up",
         [&] {
             return QTest::qWaitFor([&] { return QFileInfo::exists(socket) && alertIsUp(); },
                                    20000);
         }},
        // Most likely before any event loop has run.
        {"as soon as it holds its place",
         [&] { return pollClosely([&] { return QFileInfo::exists(socket); }, 20000); }},
    };
    for (const auto& moment : moments) {
        for (const Signal& signal : terminationSignals) {
            SCOPED_TRACE(std::string(signal.name) + " " + moment.name);
            // Left by an earlier run that was killed: the program takes the folder over.
            ASSERT_TRUE(QDir().mkpath(temporary + QStringLiteral("/Drag-left")));
            QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);

            start({notAPicture});
            ASSERT_TRUE(moment.reached()) << "it did not get there";
            send(signal);
            ASSERT_TRUE(finished()) << "it did not end";
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0);
            EXPECT_FALSE(QFileInfo::exists(socket)) << "the socket is left";
            EXPECT_FALSE(QFileInfo::exists(temporary)) << "the temporary folder is left";
        }
    }
}

TEST_F(ProgramSignals, TheCommandLineModesDeleteTheirScratchFolderWhenAskedToEnd)
{
    // As a user runs them: on no display they choose one of their own.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString out = temp.filePath(QStringLiteral("promo"));
    const QString outside = temp.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/kept")));
    const struct {
        const char* name;
        QStringList arguments;
        QString inside; // what the folder holds when the signal comes
    } modes[] = {
        // Its settings come too close to its end to be caught for sure.
        {"self-test", {QStringLiteral("--self-test")}, {}},
        {"promotional images",
         {QStringLiteral("--render-marketing"), out},
         QStringLiteral("settings.json")},
    };
    for (const auto& mode : modes) {
        for (const Signal& signal : terminationSignals) {
            SCOPED_TRACE(std::string(signal.name) + " during the " + mode.name);
            ASSERT_TRUE(scratchFolders().isEmpty());
            start(mode.arguments);
            QString folder;
            ASSERT_TRUE(pollClosely(
                [&] {
                    const QStringList found = scratchFolders();
                    folder = found.isEmpty() ? QString() : tmp + u'/' + found.front();
                    return !folder.isEmpty() && QFileInfo::exists(folder + u'/' + mode.inside);
                },
                60000))
                << "the run made no folder";
            // Folders in folders, and a link that leads out of it, which is not followed.
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/deep/deeper")));
            ASSERT_TRUE(
                QFile(folder + QStringLiteral("/deep/deeper/file")).open(QIODevice::WriteOnly));
            ASSERT_EQ(
                ::symlink(QFile::encodeName(outside).constData(),
                          QFile::encodeName(folder + QStringLiteral("/deep/out")).constData()),
                0);
            send(signal);
            ASSERT_TRUE(finished()) << "it did not end";
            // Ended as the signal ends a program, so a script that started it can tell.
            EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(program.exitCode(), signal.number);
            EXPECT_EQ(scratchFolders().join(' ').toStdString(), "") << "the scratch folder is left";
            EXPECT_TRUE(QFileInfo(outside + QStringLiteral("/kept")).isDir());
            // So that a folder left by this run does not fail the next one too.
            for (const QString& left : scratchFolders())
                QDir(tmp + u'/' + left).removeRecursively();
        }
    }
}

} // namespace
