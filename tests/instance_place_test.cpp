// Where one user's copies of the program meet, and what becomes of that place when others, or
// the user, have been at it.
#include "instance_fixture.hpp"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace omrel;
using namespace omrel::test;
using namespace std::chrono_literals;

namespace {

using InstancePlaceTest = InstanceFixture;

// Starts the real program twice without a runtime folder: once with a cache folder, where it must
// meet later copies, and once with neither home nor cache folder, where it must run alone. Both
// times a folder of another user already occupies the name in the shared temporary folder, and it
// must neither stop the program nor be touched.
TEST_F(InstancePlaceTest, AnotherUserCannotKeepTheProgramFromStartingWithoutARuntimeFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder of another user";
    // A temporary folder shared by every user, as /tmp is, where another user has made the
    // folder this user's copies would once have met in.
    const QString tmp = temp.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(tmp));
    // The mode is set apart from `mkdir`, whose result depends on the umask. The sticky bit in
    // 01777 lets users create entries but not remove each other's.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
    const QString taken = tmp + QStringLiteral("/Omrel-instance-") + QString::number(::geteuid());
    ASSERT_TRUE(QDir().mkdir(taken));
    ASSERT_EQ(::chmod(QFile::encodeName(taken).constData(), 0700), 0);
    // The owner has to change last among these steps to make the folder foreign; as the test runs
    // as root, the name taken here is "Omrel-instance-0".
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
    // The program's temporary folder, which it empties once it runs.
    const QString scratch = tmp + QStringLiteral("/Omrel-") + QString::number(::geteuid());
    const QString cache = temp.filePath(QStringLiteral("cache"));
    const QString home = temp.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkdir(home));

    QProcessEnvironment environment = this->environment();
    // The fixture's environment names a private runtime folder, which would be chosen before the
    // cache folder is ever considered.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    QProcessEnvironment homeless = environment;
    homeless.remove(QStringLiteral("HOME"));
    homeless.remove(QStringLiteral("XDG_CACHE_HOME"));
    const struct {
        const char* name;
        QProcessEnvironment environment;
        // Where it meets later copies; none when it has no place of its own and runs alone.
        QString place;
    } cases[] = {
        {"in the cache folder", environment, cache + QStringLiteral("/Omrel-instance")},
        {"with no home", homeless, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, since the program removes it. It must exist before the start,
        // or the wait below would be satisfied at once and prove nothing.
        ASSERT_TRUE(QDir().mkpath(scratch));
        ASSERT_EQ(::chmod(QFile::encodeName(scratch).constData(), 0700), 0);
        ASSERT_TRUE(QFile(scratch + QStringLiteral("/old.png")).open(QIODevice::WriteOnly));

        // The running copy needs a platform that works without a display, while the later copy
        // below gets `c.environment` and is set to xcb by `runWithoutDisplay`.
        QProcessEnvironment offscreen = c.environment;
        offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(offscreen);
        program.start(QStringLiteral(OMREL_PROGRAM), {});
        // Once it runs, it has emptied its temporary folder.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !QFileInfo::exists(scratch) || program.state() == QProcess::NotRunning; },
            20000));
        // The wait also ends when the program has died, so this tells a start that succeeded from
        // one that failed.
        ASSERT_EQ(program.state(), QProcess::Running)
            << program.readAllStandardError().toStdString();
        const QString socket = c.place + QStringLiteral("/omrel.socket");
        if (!c.place.isEmpty()) {
            // The temporary folder may be gone before the socket is there, hence a wait of its
            // own.
            ASSERT_TRUE(QTest::qWaitFor([&] { return S_ISSOCK(modeOf(socket)); }, 20000));
            EXPECT_EQ(modeOf(c.place) & 07777, 0700u);
            // With no display to reach, the later copy can end with status 0 only by handing over
            // its file before it makes an application object.
            const Ended later = runWithoutDisplay({QStringLiteral("/shot.png")}, c.environment);
            EXPECT_TRUE(later.how == QProcess::NormalExit && later.status == 0) << describe(later);
        }
        // Asks for an orderly end: the program has to exit with 0 and take its socket with it, as
        // checked below.
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QByteArray errors = program.readAllStandardError();
        // Running alone, it says so.
        EXPECT_EQ(errors.contains("runs alone"), c.place.isEmpty()) << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(socket));
        // The other user's folder is left as it was.
        EXPECT_TRUE(QDir(taken).isEmpty());
        EXPECT_EQ(QFileInfo(taken).ownerId(), 65534u);
    }
}

// Two conditions decide whether the folder is repaired: group and others had no right to write to
// it, and it holds nothing but a real lock file and the socket. So 0755 and 0711 are narrowed to
// 0700, while 0770 and 0777 are refused even when the folder is empty, because others could have
// changed it.
TEST_F(InstancePlaceTest, OurFolderWithAWrongModeIsMadePrivateWhenItHoldsOnlyWhatWePutThere)
{
    const QString socket = instance_place::socketPath(folder);
    const QString lock = instance_place::lockPath(folder);
    // Opening for writing creates an empty file, and the temporary `QFile` closes it again at the
    // end of the statement.
    const auto plainFile = [](const QString& path) { QFile(path).open(QIODevice::WriteOnly); };
    const struct {
        const char* name;
        mode_t mode;
        std::function<void()> arrange;
        bool madePrivate;
    } cases[] = {
        {"empty, others may enter", 0755, [] {}, true},
        {"with our lock and a socket left behind, others may pass", 0711,
         [&] {
             plainFile(lock);
             ASSERT_TRUE(leaveStaleSocket(socket));
         },
         true},
        {"holding something we did not put there", 0755,
         [&] { plainFile(folder + QStringLiteral("/notes.txt")); }, false},
        {"with a link in place of our lock", 0755,
         [&] { ASSERT_TRUE(QFile::link(temp.filePath(QStringLiteral("elsewhere")), lock)); },
         false},
        {"others of the group may change it", 0770, [] {}, false},
        {"others may change it", 0777, [] {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy that became primary in the round before may have left entries here, which would
        // count as content of this case.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        c.arrange();
        // The mode under test comes last, after the folder has been filled, and through `chmod` so
        // that the umask cannot alter it.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        // `QDir::System` is needed to list sockets and links whose target does not exist, such as
        // the one to "elsewhere".
        const QStringList before =
            QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        // Lives for one round only, so its claim is given up before the next round clears the
        // folder.
        SingleInstance instance(folder);
        const auto claimed = instance.claim({});
        if (c.madePrivate) {
            EXPECT_EQ(describe(claimed), QStringLiteral("primary"));
            EXPECT_EQ(modeOf(folder) & 07777, 0700u);
            // Holds for the case with the stale socket too: a socket nobody listens on does not
            // keep the copy from becoming primary.
            EXPECT_TRUE(S_ISSOCK(modeOf(socket)));
        } else {
            // A refusal is an error, not a claim, and it leaves the folder as found: the same mode
            // and the same entries.
            EXPECT_FALSE(claimed) << describe(claimed).toStdString();
            EXPECT_EQ(modeOf(folder) & 07777, c.mode);
            EXPECT_EQ(
                QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                before);
        }
    }
}

// Tries the choice in order: the runtime folder if it is an absolute path to a folder of this
// user, then the cache folder, then none.
TEST(InstancePlaceFolder, TheRuntimeFolderWhenItIsOursElseTheCacheFolderElseNone)
{
    QTemporaryDir temp;
    const uid_t me = ::geteuid();
    const QString runtime = temp.filePath(QStringLiteral("run"));
    const QString cache = temp.filePath(QStringLiteral("cache"));
    const QString home = temp.filePath(QStringLiteral("home"));
    const QString inRuntime = runtime + QStringLiteral("/Omrel-instance");
    const QString inCache = cache + QStringLiteral("/Omrel-instance");
    // Only as much as a local socket's path may hold.
    const QString deep = temp.filePath(QString(100, u'd'));
    // In the "too deep" cases the 100 letters plus "/Omrel-instance/omrel.socket" already make 128
    // characters, while a local socket's path holds 108 bytes on Linux. A relative cache path
    // counts as unset and leads to ".cache" in the home, but an absolute one that is unusable
    // gives no place at all.
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void()> arrange;
        // The variables XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME; none where null.
        QString runtime, cache, home;
        std::optional<QString> expected;
    } cases[] = {
        {"a private runtime folder", false, [&] { QDir().mkdir(runtime); }, runtime, cache, home,
         inRuntime},
        // Others may enter it: the place stays there, in a folder of its own that is private,
        // whether the mode was so from the start or changed while a copy runs.
        {"a runtime folder others may enter", false,
         [&] {
             QDir().mkdir(runtime);
             ::chmod(QFile::encodeName(runtime).constData(), 0755);
         },
         runtime, cache, home, inRuntime},
        {"no runtime folder", false, [] {}, QString(), cache, home, inCache},
        {"a relative path", false, [] {}, QStringLiteral("run"), cache, home, inCache},
        {"a folder that is not there", false, [] {}, runtime, cache, home, inCache},
        {"a file", false, [&] { QFile(runtime).open(QIODevice::WriteOnly); }, runtime, cache, home,
         inCache},
        {"a runtime folder of another user", true,
         [&] {
             // Created first and then given away, so the folder exists and only its owner speaks
             // against it.
             QDir().mkdir(runtime);
             ::chown(QFile::encodeName(runtime).constData(), otherUser, otherUser);
         },
         runtime, cache, home, inCache},
        {"a runtime folder too deep for a socket", false, [&] { QDir().mkdir(deep); }, deep, cache,
         home, inCache},
        {"no cache folder named", false, [] {}, QString(), QString(), home,
         home + QStringLiteral("/.cache/Omrel-instance")},
        {"a relative cache folder", false, [] {}, QString(), QStringLiteral("cache"), home,
         home + QStringLiteral("/.cache/Omrel-instance")},
        {"no home", false, [] {}, QString(), QString(), QString(), std::nullopt},
        {"a home of another user", true,
         [&] { ::chown(QFile::encodeName(home).constData(), otherUser, otherUser); }, QString(),
         QString(), home, std::nullopt},
        {"a cache folder of another user", true,
         [&] {
             QDir().mkdir(cache);
             ::chown(QFile::encodeName(cache).constData(), otherUser, otherUser);
         },
         QString(), cache, home, std::nullopt},
        {"a cache folder too deep for a socket", false, [] {}, QString(), deep, home, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Changing a folder's owner takes root, so these cases are passed over for other users and
        // the remaining ones still run.
        if (c.needsRoot && me != 0)
            continue;
        // A case may have left a file or a folder under the same name, and each of the two calls
        // removes only one kind.
        for (const QString& path : {runtime, cache, home, deep}) {
            QFile::remove(path);
            QDir(path).removeRecursively();
        }
        ASSERT_TRUE(QDir().mkdir(home));
        c.arrange();
        // Starts empty rather than from the system's environment, so that the variables of whoever
        // runs the tests cannot decide the result.
        QProcessEnvironment environment;
        const std::pair<const char*, QString> variables[] = {
            {"XDG_RUNTIME_DIR", c.runtime}, {"XDG_CACHE_HOME", c.cache}, {"HOME", c.home}};
        // A null string leaves the variable out altogether, which differs from setting it to an
        // empty value.
        for (const auto& [name, value] : variables)
            if (!value.isNull())
                environment.insert(QString::fromLatin1(name), value);
        EXPECT_EQ(SingleInstance::defaultFolder(environment, me), c.expected);
    }
    // The cache folder is made when it is missing, for this user alone.
    QDir(home).removeRecursively();
    ASSERT_TRUE(QDir().mkdir(home));
    QProcessEnvironment homeOnly;
    homeOnly.insert(QStringLiteral("HOME"), home);
    // The call does more than compute a path: it creates the missing ".cache", whose mode is
    // checked next.
    ASSERT_TRUE(SingleInstance::defaultFolder(homeOnly, me));
    EXPECT_EQ(modeOf(home + QStringLiteral("/.cache")) & 07777, 0700u);
}

// Keeps one copy running in this thread while later copies start on threads of their own under
// changing folder modes. Each of them must either hand over or fail with an error; becoming
// primary as well would leave two copies running side by side.
TEST(InstancePlaceFolder, ALaterCopyNeverStartsBesideTheRunningOneWhateverBecomesOfTheFolder)
{
    QTemporaryDir temp;
    const QString runtime = temp.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkdir(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    QProcessEnvironment environment;
    // The only variable set, so there is no cache folder or home to fall back on: a rejected
    // runtime folder would give an empty path, and the hand-over would fail.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Worked out anew at each call, so a change of mode made in between can influence the answer.
    const auto folder = [&] {
        return SingleInstance::defaultFolder(environment, ::geteuid()).value_or(QString());
    };

    SingleInstance first(folder());
    ASSERT_EQ(describe(first.claim({})), QStringLiteral("primary"));
    QSignalSpy requests(&first, &SingleInstance::openRequested);
    first.deliverRequests();

    // Each later copy looks at the folders anew, as a copy started by the user would. The
    // runtime folder's mode changes nothing: every later copy hands over.
    for (const mode_t mode : {0755, 0711, 0770, 0700}) {
        // The trace prints the mode in decimal: 0755 appears as 493. The list ends with 0700, so
        // the second loop starts from a private runtime folder.
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), mode), 0);
        // `folder()` is evaluated here, and only the blocking claim runs on the other thread.
        // `waitFor` meanwhile turns this thread's event loop, in which the running copy answers.
        auto later = startLaterCopy(folder(), {QByteArray("/shot.png")}, 2s);
        EXPECT_EQ(describe(waitFor(later)), QStringLiteral("handed over"));
    }
    // Its own folder opened to others is made private again while others cannot have changed
    // it, and refused otherwise; no later copy starts beside the running one.
    const struct {
        mode_t mode;
        bool madePrivate;
    } modes[] = {{0755, true}, {0711, true}, {0770, false}, {0700, true}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        // This is the program's own folder, not the runtime folder around it. A repaired folder is
        // back at 0700 before the next round, while after the refused 0770 the last entry sets
        // 0700 itself and shows that the running copy still answers.
        ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), m.mode), 0);
        auto later = startLaterCopy(folder(), {QByteArray("/shot.png")}, 2s);
        const auto claimed = waitFor(later);
        if (m.madePrivate) {
            EXPECT_EQ(describe(claimed), QStringLiteral("handed over"));
            EXPECT_EQ(modeOf(folder()) & 07777, 0700u);
        } else {
            EXPECT_FALSE(claimed) << describe(claimed).toStdString();
            // The refused folder keeps its mode, 0770, so the later copy did not quietly narrow a
            // folder that others might already have changed.
            EXPECT_EQ(modeOf(folder()) & 07777, m.mode);
        }
    }
}

} // namespace
