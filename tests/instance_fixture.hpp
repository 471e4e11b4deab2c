#pragma once

#include "app/shell/single_instance.hpp"
#include "platform/instance_hand_over.hpp"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// What the tests of the one running copy share: its place in a folder of the test's own, later
// copies on threads or in processes of their own, and the copy that runs in a process of its own.
namespace omrel::test {

using ClaimResult = std::expected<SingleInstance::Claim, QString>;

// A user id that is not ours, for the cases only root can set up.
constexpr uid_t otherUser = 54321;

inline mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// A socket that no one listens on any more, as a copy that was killed leaves it.
inline bool leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()) + 1);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && S_ISSOCK(modeOf(path));
}

inline QString describe(const ClaimResult& result)
{
    if (!result)
        return QStringLiteral("error: ") + result.error();
    return *result == SingleInstance::Claim::primary ? QStringLiteral("primary")
                                                     : QStringLiteral("handed over");
}

// A later copy: its blocking hand-over runs on a thread of its own, so that the running copy in
// this thread can answer it.
inline std::future<ClaimResult>
startLaterCopy(const QString& folder, const QByteArrayList& files,
               std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return std::async(std::launch::async, [=] {
        SingleInstance later(folder);
        later.setTimeout(timeout);
        return later.claim(files);
    });
}

inline ClaimResult waitFor(std::future<ClaimResult>& result)
{
    using namespace std::chrono_literals;
    const bool done =
        QTest::qWaitFor([&] { return result.wait_for(0s) == std::future_status::ready; }, 20000);
    EXPECT_TRUE(done);
    return done ? result.get() : std::unexpected(QStringLiteral("no answer"));
}

// A plain connection to a local socket, as any program of this user could make; -1 on failure.
inline int connectTo(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()) + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// How a run of a program ended.
struct Ended {
    QProcess::ExitStatus how = QProcess::CrashExit;
    int status = -1;
    QByteArray errors;
};

inline std::string describe(const Ended& ended)
{
    return (ended.how == QProcess::NormalExit ? "ended with " : "crashed with ") +
           std::to_string(ended.status) + ": " + ended.errors.toStdString();
}

// Runs a program to its end, turning the event loop meanwhile, so that a running copy in this
// process can answer it.
inline Ended runToEnd(QProcess& program, const QString& command, const QStringList& arguments)
{
    program.start(command, arguments);
    if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60000)) {
        program.kill();
        program.waitForFinished();
        return {QProcess::CrashExit, -1, "still running"};
    }
    return {program.exitStatus(), program.exitCode(), program.readAllStandardError()};
}

// A later copy in a process of its own (tests/helpers/second_copy.cpp): status 0 when it handed
// its files over, 3 when it found no copy running, 1 when it failed.
inline Ended handOverFromProcess(const QString& folder, const QByteArrayList& files,
                                 std::chrono::milliseconds timeout = SingleInstance::defaultTimeout)
{
    QStringList arguments{QStringLiteral("--timeout"), QString::number(timeout.count()), folder};
    for (const QByteArray& file : files)
        arguments << QFile::decodeName(file);
    QProcess later;
    return runToEnd(later, QStringLiteral(OMREL_SECOND_COPY), arguments);
}

// The running copy in a process of its own (tests/helpers/running_copy.cpp), and the requests
// it says it was handed.
class RunningCopy {
public:
    explicit RunningCopy(const QString& folder, const QStringList& options = {})
    {
        process.start(QStringLiteral(OMREL_RUNNING_COPY), QStringList{folder} + options);
    }
    ~RunningCopy()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGCONT);
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // The next line it says, without its end; none when it says nothing more in time.
    std::optional<QByteArray> nextLine()
    {
        if (!QTest::qWaitFor([&] { return process.canReadLine(); }, 30000))
            return std::nullopt;
        return process.readLine().chopped(1);
    }
    ::testing::AssertionResult says(const QByteArray& line)
    {
        const auto said = nextLine();
        if (said == line)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "expected \"" << line.left(200).toStdString() << "\", got "
               << (said ? "\"" + said->left(200).toStdString() + "\"" : std::string("nothing"))
               << "; " << process.readAllStandardError().toStdString();
    }
    // Every line it says until `line`, which is not among them; none when that never comes.
    std::optional<QList<QByteArray>> linesUntil(const QByteArray& line)
    {
        QList<QByteArray> lines;
        for (auto said = nextLine(); said; said = nextLine()) {
            if (*said == line)
                return lines;
            lines << *said;
        }
        return std::nullopt;
    }
    pid_t pid() const { return pid_t(process.processId()); }
    bool signal(int number) const { return ::kill(pid(), number) == 0; }
    // Its end, and the lines it said until then.
    Ended finished(QList<QByteArray>* said = nullptr)
    {
        if (!process.waitForFinished(30000))
            return {QProcess::CrashExit, -1, "still running"};
        while (said && process.canReadLine())
            *said << process.readLine().chopped(1);
        return {process.exitStatus(), process.exitCode(), process.readAllStandardError()};
    }
    Ended terminate(QList<QByteArray>* said = nullptr)
    {
        process.terminate();
        return finished(said);
    }

    QProcess process;
};

class InstanceFixture : public ::testing::Test {
protected:
    QTemporaryDir temp;
    // The program's own place inside a runtime folder of ours, so that the program finds it.
    QString runtime = temp.path() + QStringLiteral("/runtime");
    QString folder = runtime + QStringLiteral("/Omrel-instance");

    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir().mkdir(runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        ASSERT_EQ(SingleInstance::defaultFolder(environment(), ::geteuid()), folder);
    }

    // Where the program keeps its data and finds its place: all inside `temp`.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QString::fromLatin1(name), temp.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.remove(QStringLiteral("OMREL_DATA_DIR"));
        return environment;
    }

    // The program as a person starts it, on X11 but with no display to reach: any application
    // object it made would end it at once.
    Ended runWithoutDisplay(const QStringList& arguments,
                            QProcessEnvironment environment = {}) const
    {
        if (environment.isEmpty())
            environment = this->environment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(temp.path());
        return runToEnd(program, QStringLiteral(OMREL_PROGRAM), arguments);
    }

    std::unique_ptr<SingleInstance> makePrimary()
    {
        using namespace std::chrono_literals;
        auto instance = std::make_unique<SingleInstance>(folder);
        instance->setTimeout(2s);
        const auto claimed = instance->claim({});
        EXPECT_EQ(describe(claimed), QStringLiteral("primary"));
        return instance;
    }
};

} // namespace omrel::test
