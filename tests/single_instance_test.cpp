#include "instance_fixture.hpp"

#include "event_loop.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace omrel;
using namespace omrel::test;
using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;

namespace {

// A program of another user listening at `path`, as one that got there first would: a child
// process that takes the socket and then runs as `otherUser`, writing to `report` a -1 once it
// listens and then, for each connection, how many bytes came before it ended. Only root can
// set it up.
pid_t listenAsOtherUser(const QString& path, int report)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()) + 1);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child makes system calls only. Whoever connects sees the user it had at listen().
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::setgid(otherUser) != 0 || ::setuid(otherUser) != 0 || ::listen(fd, 8) != 0)
        ::_exit(1);
    long count = -1;
    if (::write(report, &count, sizeof count) != sizeof count)
        ::_exit(1);
    for (;;) {
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0)
            ::_exit(1);
        char buffer[4096];
        count = 0;
        for (ssize_t read = 0; (read = ::read(connection, buffer, sizeof buffer)) > 0;)
            count += read;
        ::close(connection);
        if (::write(report, &count, sizeof count) != sizeof count)
            ::_exit(1);
    }
}

// Whether the process has ended: gone, or a zombie that no one has waited for yet (the event
// loop of this thread, which would reap it, may be busy).
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')');
    return name < 0 || line.mid(name + 2, 1) == "Z";
}

// Resident memory of a process, in kilobytes.
qint64 residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qsizetype openDescriptors(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

// Whether the other end has closed the connection within `limit`.
bool closedByPeer(int fd, std::chrono::milliseconds limit)
{
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, int(limit.count())) != 1)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

using SingleInstanceTest = InstanceFixture;

TEST_F(SingleInstanceTest, LaterCopiesHandTheirFilesToTheFirstWhichKeepsThemUntilItIsReady)
{
    auto first = makePrimary();
    // The folder is made private and the socket is for this user alone.
    EXPECT_EQ(modeOf(folder) & 07777, 0700u);
    EXPECT_TRUE(S_ISSOCK(modeOf(first->socketPath())));
    EXPECT_EQ(modeOf(first->socketPath()) & 077, 0u);

    QSignalSpy requests(first.get(), &SingleInstance::openRequested);
    // Names are bytes, which need be valid in no encoding.
    const QByteArrayList files{"relative/shot.png", "/tmp/a b\nc.png",
                               QStringLiteral("/home/ünï/日本.png").toUtf8(), "/tmp/\xff\xfe.png"};
    auto withFiles = startLaterCopy(folder, files);
    EXPECT_EQ(describe(waitFor(withFiles)), QStringLiteral("handed over"));
    auto reopen = startLaterCopy(folder, {});
    EXPECT_EQ(describe(waitFor(reopen)), QStringLiteral("handed over"));

    // Still starting: nothing is handed on, nothing is lost.
    ASSERT_TRUE(test::handleWhatIsWaiting());
    EXPECT_EQ(requests.count(), 0);
    first->deliverRequests();
    ASSERT_EQ(requests.count(), 2);
    EXPECT_EQ(requests.at(0).at(0).value<QByteArrayList>(),
              (QByteArrayList{QFile::encodeName(QDir::currentPath()) + '/' + files[0], files[1],
                              files[2], files[3]}));
    EXPECT_EQ(requests.at(1).at(0).value<QByteArrayList>(), QByteArrayList());

    // Once it is ready, a request is handed on as it comes.
    auto later = startLaterCopy(folder, {"/x.png"});
    EXPECT_EQ(describe(waitFor(later)), QStringLiteral("handed over"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.count() == 3; }, 5000));
    EXPECT_EQ(requests.at(2).at(0).value<QByteArrayList>(), QByteArrayList{"/x.png"});
}

TEST_F(SingleInstanceTest, ASocketNoOneListensOnIsReplaced)
{
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    SingleInstance probe(folder);
    ASSERT_TRUE(leaveStaleSocket(probe.socketPath()));

    auto first = makePrimary();
    QSignalSpy requests(first.get(), &SingleInstance::openRequested);
    first->deliverRequests();
    auto later = startLaterCopy(folder, {"/shot.png"});
    EXPECT_EQ(describe(waitFor(later)), QStringLiteral("handed over"));
    // Handed on in a later turn of the event loop than the answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count() == 1; }, 5000));
}

TEST_F(SingleInstanceTest, TheNextCopyTakesThePlaceOnlyOnceTheFirstHasGone)
{
    auto first = makePrimary();
    const QString socket = first->socketPath();
    // Quitting: no more requests, then the clean-up, then the place is given up. A copy
    // started in between waits instead of handing its files to a copy on its way out.
    first->stopListening();
    EXPECT_FALSE(QFileInfo::exists(socket));
    auto next = startLaterCopy(folder, {"/shot.png"}, 60s);
    // One that waits only a moment shows what the other does meanwhile: it gives up, having
    // neither handed its files over nor taken the place.
    auto impatient = startLaterCopy(folder, {"/other.png"}, 300ms);
    EXPECT_TRUE(describe(waitFor(impatient)).startsWith(QStringLiteral("error: ")));
    EXPECT_EQ(next.wait_for(0s), std::future_status::timeout);
    first.reset();
    EXPECT_EQ(describe(waitFor(next)), QStringLiteral("primary"));

    // A copy that ended cleanly removes its socket, and the one after it becomes the first.
    auto third = makePrimary();
    third.reset();
    EXPECT_FALSE(QFileInfo::exists(socket));
    makePrimary();
}

TEST_F(SingleInstanceTest, ALaterCopyFailsWhenTheRunningOneDoesNotAnswer)
{
    auto first = makePrimary();
    // The running copy's event loop is busy: the connection is made but never answered.
    const auto started = std::chrono::steady_clock::now();
    SingleInstance later(folder);
    later.setTimeout(300ms);
    const auto claimed = later.claim({"/shot.png"});
    EXPECT_FALSE(claimed) << describe(claimed).toStdString();
    // Within its own time, not the usual one (far longer than a busy machine can add).
    EXPECT_LT(std::chrono::steady_clock::now() - started, SingleInstance::defaultTimeout);
}

TEST_F(SingleInstanceTest, PlacesThatOthersCouldReachAreNeverUsed)
{
    const bool root = ::geteuid() == 0;
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const auto makeFolder = [&](mode_t mode) {
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
    };
    pid_t listener = 0;
    int report[2] = {-1, -1};
    ASSERT_EQ(::pipe(report), 0);
    const auto foreignSocket = [&](const QString& socket) {
        makeFolder(0700);
        ASSERT_TRUE(leaveStaleSocket(socket));
        ASSERT_EQ(::lchown(QFile::encodeName(socket).constData(), otherUser, otherUser), 0);
    };
    struct Case {
        const char* name;
        // Only root can give a file to another user.
        bool needsRoot;
        // Whether another copy holds the place (so this one would connect, not replace).
        bool lockHeld;
        // A private folder of ours, where the lock may be taken before the socket is looked at.
        bool ourFolder;
        std::function<void(const QString& socketPath)> arrange;
    };
    const Case cases[] = {
        {"a folder others may change", false, false, false,
         [&](const QString&) { makeFolder(0777); }},
        {"a link in place of the folder", false, false, false,
         [&](const QString&) { ASSERT_TRUE(QFile::link(elsewhere, folder)); }},
        {"a plain file in place of the socket", false, false, true,
         [&](const QString& socket) {
             makeFolder(0700);
             QFile file(socket);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
        {"a folder of another user", true, false, false,
         [&](const QString&) {
             makeFolder(0700);
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), otherUser, otherUser), 0);
         }},
        {"another user's socket, to be replaced", true, false, true, foreignSocket},
        {"another user's socket, to be connected to", true, true, true, foreignSocket},
        {"a socket of ours that another user's program listens on", true, true, true,
         [&](const QString& socket) {
             makeFolder(0700);
             listener = listenAsOtherUser(socket, report[1]);
             ASSERT_GT(listener, 0);
             long listening = 0;
             ASSERT_EQ(::read(report[0], &listening, sizeof listening), ssize_t(sizeof listening));
             ASSERT_EQ(listening, -1);
         }},
    };
    // Every way a later copy comes.
    const struct {
        const char* name;
        std::function<::testing::AssertionResult()> refused;
    } laterCopies[] = {
        {"a copy that has started",
         [&]() -> ::testing::AssertionResult {
             SingleInstance instance(folder);
             instance.setTimeout(300ms);
             const auto claimed = instance.claim({"/shot.png"});
             if (claimed)
                 return ::testing::AssertionFailure() << describe(claimed).toStdString();
             return ::testing::AssertionSuccess();
         }},
        {"the look before start-up",
         [&]() -> ::testing::AssertionResult {
             const auto found = instance_place::handOverToRunningCopy(folder, {"/shot.png"}, 300ms);
             if (found)
                 return ::testing::AssertionFailure() << "not refused";
             return ::testing::AssertionSuccess();
         }},
        // It says why and ends, before it makes anything.
        {"the program",
         [&]() -> ::testing::AssertionResult {
             const Ended ended = runWithoutDisplay({QStringLiteral("/shot.png")});
             if (ended.how != QProcess::NormalExit || ended.status != 1 || ended.errors.isEmpty())
                 return ::testing::AssertionFailure() << describe(ended);
             return ::testing::AssertionSuccess();
         }},
    };
    const auto listing = [&](bool withLock) {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                   QDir::System | QDir::Hidden);
        if (!withLock)
            names.removeAll(QFileInfo(SingleInstance(folder).lockPath()).fileName());
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        const QString socket = instance_place::socketPath(folder);
        c.arrange(socket);
        const auto stopListener = qScopeGuard([&] {
            if (listener > 0) {
                ::kill(listener, SIGKILL);
                ::waitpid(listener, nullptr, 0);
            }
            listener = 0;
        });
        std::optional<FileLock> holder;
        if (c.lockHeld) {
            auto lock = FileLock::tryAcquire(instance_place::lockPath(folder));
            ASSERT_TRUE(lock && *lock);
            holder = std::move(**lock);
        }
        const QStringList before = listing(!c.ourFolder);
        const mode_t socketBefore = modeOf(socket);

        for (const auto& later : laterCopies) {
            SCOPED_TRACE(later.name);
            EXPECT_TRUE(later.refused());
            // Nothing was removed, replaced or added there.
            EXPECT_EQ(listing(!c.ourFolder), before);
            EXPECT_EQ(modeOf(socket), socketBefore);
            EXPECT_TRUE(QDir(elsewhere).isEmpty());
        }
    }
    // Nothing was said to another user's program.
    ::close(report[1]);
    long count = 0;
    while (::read(report[0], &count, sizeof count) == ssize_t(sizeof count))
        EXPECT_EQ(count, 0);
    ::close(report[0]);
}

TEST_F(SingleInstanceTest, TheRunningCopyDropsMessagesThatAreNotWellFormedAndGoesOnServing)
{
    auto first = makePrimary();
    // How long it waits for the rest of a message cut short.
    first->setTimeout(300ms);
    QSignalSpy requests(first.get(), &SingleInstance::openRequested);
    first->deliverRequests();

    const QByteArray valid = *instance_message::encode({"/shot.png"});
    const auto withLength = [](quint32 length, const QByteArray& payload) {
        char big[4];
        qToBigEndian(length, big);
        return QByteArray(big, 4) + payload;
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not from this program", withLength(15, "GET / HTTP/1.1\n")},
        {"an empty message", withLength(0, {})},
        {"a length past the limit", withLength(quint32(instance_message::maxBytes) + 1, "OMRL")},
        {"cut short and left waiting", valid.left(valid.size() - 3)},
        {"two messages at once", valid + valid},
        {"nothing at all", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket client;
        client.connectToServer(first->socketPath());
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(c.bytes);
        client.flush();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return client.state() == QLocalSocket::UnconnectedState; }, 5000));
        EXPECT_FALSE(client.readAll().contains(instance_message::acknowledgement.toByteArray()));
        EXPECT_EQ(requests.count(), 0);
    }
    auto later = startLaterCopy(folder, {"/shot.png"});
    EXPECT_EQ(describe(waitFor(later)), QStringLiteral("handed over"));
    // Handed on in a later turn of the event loop than the answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count() == 1; }, 5000));
}

TEST_F(SingleInstanceTest, ASecondProcessHandsOverAndEndsWithSuccess)
{
    auto first = makePrimary();
    QSignalSpy requests(first.get(), &SingleInstance::openRequested);
    first->deliverRequests();

    QProcess second;
    second.setWorkingDirectory(temp.path());
    second.start(QStringLiteral(OMREL_SECOND_COPY),
                 {folder, QStringLiteral("picture.png"), QStringLiteral("/elsewhere/other.png")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.count() == 1; }, 5000));
    EXPECT_EQ(requests.at(0).at(0).value<QByteArrayList>(),
              (QByteArrayList{QFile::encodeName(QDir(temp.path()).canonicalPath()) + "/picture.png",
                              "/elsewhere/other.png"}));
}

TEST_F(SingleInstanceTest, TheProgramHandsItsFilesOverBeforeItMakesAnyApplication)
{
    auto first = makePrimary();
    QSignalSpy requests(first.get(), &SingleInstance::openRequested);
    first->deliverRequests();

    // In the order given, relative ones from the folder it was started in; none asks the
    // running copy to come forward.
    const QStringList runs[] = {
        {QStringLiteral("picture.png"), QStringLiteral("/elsewhere/other.png"),
         QStringLiteral("with space.png")},
        {},
    };
    for (const QStringList& arguments : runs) {
        const Ended ended = runWithoutDisplay(arguments);
        EXPECT_TRUE(ended.how == QProcess::NormalExit && ended.status == 0) << describe(ended);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.count() == 2; }, 5000));
    const QByteArray here = QFile::encodeName(QDir(temp.path()).canonicalPath());
    EXPECT_EQ(
        requests.at(0).at(0).value<QByteArrayList>(),
        (QByteArrayList{here + "/picture.png", "/elsewhere/other.png", here + "/with space.png"}));
    EXPECT_EQ(requests.at(1).at(0).value<QByteArrayList>(), QByteArrayList());
}

TEST_F(SingleInstanceTest, OptionsForTheToolkitAreNeverTakenForFiles)
{
    auto first = makePrimary();
    QSignalSpy requests(first.get(), &SingleInstance::openRequested);
    first->deliverRequests();

    // The toolkit takes its options out of the arguments, wherever they stand; this one lets it
    // start without a display.
    const QStringList runs[] = {
        {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/one.png")},
        {QStringLiteral("/two.png"), QStringLiteral("-platform"), QStringLiteral("offscreen")},
    };
    for (const QStringList& arguments : runs) {
        const Ended ended = runWithoutDisplay(arguments);
        EXPECT_TRUE(ended.how == QProcess::NormalExit && ended.status == 0) << describe(ended);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.count() == 2; }, 5000));
    EXPECT_EQ(requests.at(0).at(0).value<QByteArrayList>(), QByteArrayList{"/one.png"});
    EXPECT_EQ(requests.at(1).at(0).value<QByteArrayList>(), QByteArrayList{"/two.png"});
}

TEST_F(SingleInstanceTest, WithNoCopyRunningTheProgramBecomesTheRunningCopy)
{
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(OMREL_PROGRAM), {});
    const QString socket = instance_place::socketPath(folder);
    const auto placeTaken = [&] {
        const auto lock = FileLock::tryAcquire(instance_place::lockPath(folder));
        return lock && !*lock;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket) && placeTaken(); }, 20000))
        << "it did not take the place";

    const Ended later = runWithoutDisplay({QStringLiteral("/shot.png")});
    EXPECT_TRUE(later.how == QProcess::NormalExit && later.status == 0) << describe(later);
    EXPECT_EQ(program.state(), QProcess::Running);

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(socket));
}

TEST_F(SingleInstanceTest, ACopyThatFindsThePlaceFreeKeepsItUntilItLetsGo)
{
    // Nothing there yet; then a socket left by a copy that was killed.
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a socket no one listens on" : "nothing there");
        if (stale) {
            ASSERT_TRUE(leaveStaleSocket(instance_place::socketPath(folder)));
        }
        auto found = instance_place::handOverToRunningCopy(folder, {"/shot.png"}, 300ms);
        ASSERT_TRUE(found) << found.error().toStdString();
        ASSERT_TRUE(std::holds_alternative<FileLock>(*found));
        EXPECT_EQ(modeOf(folder) & 07777, 0700u);
        // Kept: a later copy waits for it to listen, and gives up when it does not.
        const auto later = instance_place::handOverToRunningCopy(folder, {"/shot.png"}, 300ms);
        EXPECT_FALSE(later);
        found = std::unexpected(QString());
        const auto next = instance_place::handOverToRunningCopy(folder, {"/shot.png"}, 300ms);
        ASSERT_TRUE(next) << next.error().toStdString();
        EXPECT_TRUE(std::holds_alternative<FileLock>(*next));
    }
}

TEST_F(SingleInstanceTest, ARequestMayWaitForTheUserWhileLaterCopiesComeAndGo)
{
    // Freed memory is scribbled over, so that anything still used after it was freed fails
    // at once instead of now and then.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":max_free_fill_size=4096"));
    QProcess running;
    running.setProcessEnvironment(environment);
    running.start(QStringLiteral(OMREL_RUNNING_COPY), {folder, QStringLiteral("--alert")});
    const auto says = [&](const QByteArray& line) {
        const bool said = QTest::qWaitFor([&] { return running.canReadLine(); }, 20000) &&
                          running.readLine() == line + '\n';
        return said ? ::testing::AssertionSuccess()
                    : ::testing::AssertionFailure()
                          << "no \"" << line.toStdString() << "\"; "
                          << (running.state() == QProcess::Running          ? "running"
                              : running.exitStatus() == QProcess::CrashExit ? "crashed, signal "
                                                                            : "ended, status ")
                          << running.exitCode();
    };
    const auto handOver = [&](const QString& file) {
        QProcess later;
        later.start(QStringLiteral(OMREL_SECOND_COPY), {folder, file});
        return later.waitForFinished(20000) && later.exitStatus() == QProcess::NormalExit &&
               later.exitCode() == 0;
    };
    ASSERT_TRUE(says("ready"));

    // The alert for the first file waits while a second copy hands over and goes: both
    // connections end, and are cleaned up, in the alert's event loop.
    EXPECT_TRUE(handOver(QStringLiteral("/one.png")));
    ASSERT_TRUE(says("/one.png"));
    EXPECT_TRUE(handOver(QStringLiteral("/two.png")));
    QTest::qWait(300);
    running.write("\n");
    ASSERT_TRUE(says("answered"));
    // The second request comes once the first is answered.
    ASSERT_TRUE(says("/two.png"));
    running.write("\n");
    ASSERT_TRUE(says("answered"));

    // Asked to end while an alert waits, it ends as cleanly as when none does.
    EXPECT_TRUE(handOver(QStringLiteral("/three.png")));
    ASSERT_TRUE(says("/three.png"));
    QTest::qWait(300);
    running.terminate();
    ASSERT_TRUE(running.waitForFinished(10000));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0) << running.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(SingleInstance(folder).socketPath()));
}

TEST_F(SingleInstanceTest, ALaterCopyEndsOnceTheListIsTakenNotOnceTheFilesAreOpen)
{
    auto first = makePrimary();
    QProcess second;
    QList<QByteArrayList> received;
    bool endedWhileOpening = false;
    QObject::connect(first.get(), &SingleInstance::openRequested, [&](const QByteArrayList& files) {
        received << files;
        // Opening keeps this thread; the later copy must not wait for it. (Far longer than a
        // busy machine takes to end a process; the fault never ends it.)
        const QDeadlineTimer opening(20000);
        while (!hasEnded(second.processId()) && !opening.hasExpired())
            std::this_thread::sleep_for(20ms);
        endedWhileOpening = hasEnded(second.processId());
    });
    first->deliverRequests();

    for (const int count : {1, 2000}) {
        SCOPED_TRACE(count);
        QByteArrayList files;
        for (int i = 0; i < count; ++i)
            files << "/pictures/screenshot " + QByteArray::number(i) + " of a long afternoon.png";
        received.clear();
        endedWhileOpening = false;
        second.start(QStringLiteral(OMREL_SECOND_COPY),
                     QStringList{folder} + QString::fromUtf8(files.join('\n')).split(u'\n'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
        EXPECT_TRUE(endedWhileOpening);
        EXPECT_EQ(received, QList<QByteArrayList>{files});
    }
}

TEST_F(SingleInstanceTest, ConnectionsThatSayNothingCostLittleAndAreLetGo)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer keeps freed memory back on purpose, so only the behaviour is checked there.
    constexpr bool measured = false;
#else
    constexpr bool measured = true;
#endif
    constexpr qint64 allowanceKilobytes = 10 * 1024;
    QProcess running;
    running.start(QStringLiteral(OMREL_RUNNING_COPY), {folder});
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.canReadLine(); }, 20000))
        << running.readAllStandardError().toStdString();
    ASSERT_EQ(running.readLine(), "ready\n");
    const qint64 pid = running.processId();
    const QString socket = SingleInstance(folder).socketPath();
    // Settled: what the first connections make once (the socket's machinery) is no cost of each.
    for (int i = 0; i < 50; ++i)
        ::close(connectTo(socket));
    QTest::qWait(300);
    const qint64 before = residentKilobytes(pid);
    ASSERT_GT(before, 0);
    const qsizetype descriptors = openDescriptors(pid);

    // Connected and closed at once, over and over.
    for (int batch = 0; batch < 20; ++batch) {
        for (int i = 0; i < 500; ++i) {
            const int fd = connectTo(socket);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        QTest::qWait(50);
        if (measured) {
            ASSERT_LT(residentKilobytes(pid) - before, allowanceKilobytes)
                << (batch + 1) * 500 << " connections";
        }
    }

    // Held open and left silent.
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        const int fd = connectTo(socket);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    QTest::qWait(300);
    // Only a few are served; the others were closed as they came.
    EXPECT_LE(openDescriptors(pid) - descriptors, SingleInstance::maxConnections);
    if (measured) {
        EXPECT_LT(residentKilobytes(pid) - before, allowanceKilobytes) << "300 held open";
    }
    // A later copy still gets through, well within its own time.
    QProcess later;
    later.start(QStringLiteral(OMREL_SECOND_COPY), {folder, QStringLiteral("/shot.png")});
    // Every silent one is let go within a few seconds: within twice the idle limit, which leaves
    // a busy machine room and is still short of the whole timeout.
    static_assert(2 * SingleInstance::idleLimit < SingleInstance::defaultTimeout);
    int closed = 0;
    for (const int fd : idle) {
        closed += closedByPeer(fd, 2 * SingleInstance::idleLimit) ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(closed, int(idle.size()));
    ASSERT_TRUE(later.waitForFinished(20000));
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    QTest::qWait(300);
    if (measured) {
        EXPECT_LT(residentKilobytes(pid) - before, allowanceKilobytes) << "after all";
    }
    EXPECT_EQ(running.state(), QProcess::Running);
    running.terminate();
    running.waitForFinished(5000);
}

// The paths of every message in `messages`, which must each be within bounds, and end the list
// with the last.
std::expected<QByteArrayList, std::string> decodeAll(QByteArrayView messages)
{
    QByteArrayList paths;
    while (!messages.isEmpty()) {
        const qsizetype length = qFromBigEndian<quint32>(messages.data());
        if (length > instance_message::maxBytes || length > messages.size() - 4)
            return std::unexpected("a message of length " + std::to_string(length));
        const auto part = instance_message::decode(messages.sliced(4, length));
        if (!part)
            return std::unexpected(part.error().toStdString());
        paths << part->paths;
        messages = messages.sliced(4 + length);
        if (part->last != messages.isEmpty())
            return std::unexpected(part->last ? "more after the last" : "no last message");
    }
    return paths;
}

TEST(InstanceMessage, PathsTravelUnchanged)
{
    const QByteArrayList lists[] = {
        {},
        {"/a.png", "/with space/and\nnewline.png", QStringLiteral("/ünï/日本.png").toUtf8(),
         "/\xff\xfe.png", "/" + QByteArray(instance_message::maxPathBytes - 1, 'x')},
        // 1.2 MB, in two messages.
        QByteArrayList(300, "/" + QByteArray(4000, 'x')),
    };
    for (const QByteArrayList& paths : lists) {
        const auto messages = instance_message::encode(paths);
        ASSERT_TRUE(messages) << messages.error().toStdString();
        const auto decoded = decodeAll(*messages);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, paths);
    }
    // A list in one message goes as it always has: its kind is where the version 1 once was.
    const QByteArray one = *instance_message::encode({"/a.png"});
    EXPECT_EQ(qFromBigEndian<quint32>(one.constData()), quint32(one.size() - 4));
    EXPECT_EQ(one.mid(4, 5), QByteArray("OMRL\x01"));
}

TEST(InstanceMessage, PathsThatCannotTravelAreRefusedBeforeAnythingIsSent)
{
    const QByteArray tooLong = "/" + QByteArray(instance_message::maxPathBytes, 'x');
    // 36 MB.
    const QByteArrayList tooMany(9000, "/" + QByteArray(4000, 'x'));
    const QByteArrayList cases[] = {
        {"relative.png"}, {QByteArray()}, {QByteArray("/a\0b.png", 8)}, {tooLong}, tooMany,
    };
    for (const QByteArrayList& paths : cases)
        EXPECT_FALSE(instance_message::encode(paths)) << paths.value(0).left(20).toStdString();
}

TEST(InstanceMessage, MalformedMessagesAreRefused)
{
    // Magic 0-3, kind 4, count 5-8, then "/a.png" (length 9-12, bytes 13-18) and "/b.png".
    const QByteArray valid = instance_message::encode({"/a.png", "/b.png"})->mid(4);
    const auto changed = [&](qsizetype at, QByteArrayView bytes) {
        QByteArray copy = valid;
        copy.replace(at, bytes.size(), bytes.toByteArray());
        return copy;
    };
    const struct {
        const char* name;
        QByteArray payload;
    } cases[] = {
        {"empty", {}},
        {"another magic", changed(0, "XMRL")},
        {"another kind", changed(4, "\x03")},
        {"a count larger than what follows", changed(5, QByteArrayView("\0\0\0\x03", 4))},
        {"a huge count", changed(5, "\xff\xff\xff\xff")},
        {"a path of length 0", changed(9, QByteArrayView("\0\0\0\0", 4))},
        {"a path longer than any", changed(9, QByteArrayView("\0\0\x13\x88", 4))},
        {"a relative path", changed(13, "a")},
        {"a NUL inside a path", changed(15, QByteArrayView("\0", 1))},
        {"cut short", valid.chopped(1)},
        {"a byte after the last path", valid + "x"},
        {"larger than any message", QByteArray(instance_message::maxBytes + 1, 'x')},
    };
    ASSERT_TRUE(instance_message::decode(valid));
    for (const auto& c : cases)
        EXPECT_FALSE(instance_message::decode(c.payload)) << c.name;
}

} // namespace
