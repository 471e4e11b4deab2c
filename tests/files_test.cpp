/*
 * Checks that a file is replaced as a whole or not at all, and that a failed replacement leaves
 * the old bytes and no temporary file. Failures are produced with substituted write calls, with a
 * tiny file system filled to the last block, and with a child process killed between writing and
 * finishing. Results are judged from the disk, by content, mode, inode and complete folder
 * listings, as well as from the returned error. The same guarantees are then followed through
 * Store, and the last test covers opening files for reading.
 */
#include "core/base/files.hpp"
#include "core/settings/store.hpp"
#include "special_files.hpp"
#include "store_fixture.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace omrel;
using namespace omrel::test;

namespace {

// ASSERT leaves only this helper, not the test that called it. Called from SetUp, a failure here
// still keeps the test body from running, because gtest skips the body after a fatal failure in
// SetUp.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Uses lstat, so a link reports its own mode and not that of its target. The mask drops the file
// type: a regular file's 0100640 comes back as 0640. A path that cannot be examined gives 0.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Hidden is needed to see names that begin with a dot, and System to see FIFOs, sockets and
// dangling links; without them a leftover could go unnoticed. Sorting by name lets callers compare
// with a fixed list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The temporary files atomic writes left in the folder.
QStringList temporaryFilesIn(const QString& folder)
{
    return entries(folder).filter(QStringLiteral(".omrel-"));
}

// Neither progress nor an error: a loop that looks only for negative results would repeat this
// call for ever.
ssize_t takesNothing(int, const void*, std::size_t)
{
    return 0;
}

// Sets errno before returning -1, as write(2) does, since the reason in the expected message comes
// from it.
ssize_t failsWithIoError(int, const void*, std::size_t)
{
    errno = EIO;
    return -1;
}

// Really writes, but at most one byte, so the 200 bytes of the replacement take at least 200
// calls. The minimum keeps a request for zero bytes at zero.
ssize_t oneByteAtATime(int fd, const void* data, std::size_t size)
{
    return ::write(fd, data, std::min<std::size_t>(size, 1));
}

// Members are initialised in the order they are declared, so temp must stay above path, which is
// built from it. The old text has 32 bytes and the replacement 200, so a mixture of the two
// matches neither. Every test gets its own folder, removed with the fixture.
class AtomicWriteTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString path = temp.path() + QStringLiteral("/settings.json");
    QByteArray old = "the old file, which must survive";
    QByteArray replacement = QByteArray(200, 'n');

    void SetUp() override { writeFile(path, old); }
};

} // namespace

TEST_F(AtomicWriteTest, AWriteThatStopsShortLeavesTheOldFileAndSaysWhy)
{
    struct Case {
        const char* what;
        WriteCall call;
        const char* reason;
    };
    const Case cases[] = {
        {"disk full part-way", fullAfter64Bytes, "No space left on device"},
        {"nothing taken", takesNothing, "No space left on device"},
        {"device error", failsWithIoError, "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each round, so that no case starts with what an earlier one has already
        // used up.
        const FakeWrites fake(c.call);
        const auto written = writeFileAtomically(path, replacement);
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().contains(path)) << written.error().toStdString();
        EXPECT_TRUE(written.error().contains(QLatin1String(c.reason)))
            << written.error().toStdString();
        EXPECT_EQ(readFile(path), old);
        // Compares the whole listing, so a leftover under any name fails, not just one that looks
        // like a temporary file.
        EXPECT_EQ(entries(temp.path()), QStringList{QStringLiteral("settings.json")});
    }

    // Writes the system cuts short without an error are carried on until every byte is in.
    const FakeWrites fake(oneByteAtATime);
    ASSERT_TRUE(writeFileAtomically(path, replacement));
    EXPECT_EQ(readFile(path), replacement);
}

TEST_F(AtomicWriteTest, SavesAndImportsOnAFullDiskFailWithNothingLost)
{
    const Store store(temp.path() + QStringLiteral("/Omrel"));
    // Saved before the fake is in place, so there is a good file on disk for the failing save to
    // endanger.
    ASSERT_TRUE(store.save(AppSettings{}));
    const QByteArray saved = readFile(store.settingsFile());
    const QString picture = temp.path() + QStringLiteral("/picture.png");
    writeFile(picture, QByteArray(4096, 'p'));

    const FakeWrites fake(fullAfter64Bytes);
    const auto save = store.save(customSettings());
    ASSERT_FALSE(save);
    EXPECT_TRUE(save.error().description.contains(QLatin1String("No space left on device")));
    EXPECT_EQ(readFile(store.settingsFile()), saved);
    EXPECT_EQ(store.loadSettings(), AppSettings{});

    const auto imported = store.importBackground(picture);
    ASSERT_FALSE(imported);
    // A folder that was never made lists as empty too, so this holds whether or not the failed
    // import got as far as creating it.
    EXPECT_TRUE(entries(store.backgroundsDirectory()).isEmpty());
}

// A real full disk: a small private file system. Mounting needs root (as CI runs); elsewhere
// the stand-in above covers the same path.
TEST_F(AtomicWriteTest, ARealFullDiskLeavesTheSettingsAsTheyWere)
{
    const QString mount = temp.path() + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkdir(mount));
    // The child reports through its exit status, because gtest assertions that fail there would
    // not reach the parent's results. It leaves with _exit so that the destructor of temp does not
    // delete the folder the parent still uses.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In a mount namespace of its own, so nothing is left mounted whatever happens.
        const QByteArray where = QFile::encodeName(mount);
        // The order matters: a new namespace can still share mount events with the old one, so the
        // tree is made private before the tmpfs is mounted. Status 77 is kept for "cannot be
        // mounted", which the parent turns into a skip.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        const Store store(mount + QStringLiteral("/Omrel"));
        if (!store.save(AppSettings{}))
            ::_exit(10);
        const QByteArray before = readFile(store.settingsFile());
        // Fill every block that is left.
        QFile filler(mount + QStringLiteral("/filler"));
        // Unbuffered, so that each write reaches the file system at once and the loop below sees
        // the failure itself.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            ::_exit(11);
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        const auto saved = store.save(customSettings());
        if (saved)
            ::_exit(1); // reported success
        if (readFile(store.settingsFile()) != before)
            ::_exit(2); // the old settings are gone
        if (store.loadSettings() != AppSettings{})
            ::_exit(3);
        // The filler lies one level up, beside the store's folder, and so is not in this list.
        if (entries(store.directory()) != QStringList{Store::settingsFileName})
            ::_exit(4); // a temporary file was left
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that crashed has no exit status to read, so this comes before WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "a private file system cannot be mounted here (needs root)";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: success reported, 2: old file lost, 3: settings lost, 4: temporary file left";
}

TEST_F(AtomicWriteTest, NewFilesFollowTheUmaskAndReplacedOnesKeepTheirRightsAndLinks)
{
    // The mask belongs to the whole process, so the old one is kept and put back. With 027, a file
    // asked for as 0666 ends up as 0640.
    const mode_t umask = ::umask(027);
    const QString fresh = temp.path() + QStringLiteral("/fresh.png");
    ASSERT_TRUE(writeFileAtomically(fresh, "new"));
    EXPECT_EQ(modeOf(fresh), 0640u);
    ::umask(umask);

    // An unusual mode on purpose: a newly created file would hardly get 0604 from a common mask
    // (022 gives 0644), so finding it afterwards shows that it was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    ASSERT_TRUE(writeFileAtomically(path, replacement));
    EXPECT_EQ(modeOf(path), 0604u);
    EXPECT_EQ(readFile(path), replacement);

    // A link is written through, as it was: the file it leads to gets the new bytes.
    const QString link = temp.path() + QStringLiteral("/link.json");
    // The target is relative and is resolved from the link's own folder, so it leads to path.
    ASSERT_EQ(::symlink("settings.json", QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(writeFileAtomically(link, "through the link"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(path), "through the link");

    // A folder in the way is refused before anything is written.
    const QString folder = temp.path() + QStringLiteral("/folder");
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(writeFileAtomically(folder, "x"));
    EXPECT_EQ(entries(temp.path()),
              (QStringList{"folder", "fresh.png", "link.json", "settings.json"}));
}

// Each kind is tried directly and behind a link, eight rounds in all. The refusal must leave the
// special file, and the link if there is one, exactly where it was.
TEST_F(AtomicWriteTest, NothingButARegularFileIsReplacedEitherAtThePathOrBehindALink)
{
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
    };
    // Linked targets live in a folder of their own, so a temporary file made beside the target can
    // be told from one made beside the link.
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    for (const Kind& kind : kinds) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (linked ? " behind a link" : " at the path"));
            const QString name = QString::fromLatin1(kind.name);
            const QString special =
                linked ? elsewhere + u'/' + name : temp.path() + u'/' + name + ".json";
            if (!makeSpecialFile(special, kind.type)) {
                // Only the device may fail to be made, since that takes root; a failure for
                // another kind ends the test.
                ASSERT_EQ(kind.type, mode_t(S_IFCHR)) << "could not make the " << kind.name;
                continue; // not root
            }
            const QString target = linked ? temp.path() + "/linked-" + name + ".json" : special;
            if (linked) {
                ASSERT_EQ(::symlink(QFile::encodeName(special).constData(),
                                    QFile::encodeName(target).constData()),
                          0);
            }
            const struct stat before = lstatOf(special);

            const auto written = writeFileAtomically(target, replacement);
            ASSERT_FALSE(written);
            // The message names the path that was asked for, not the one the link leads to: for a
            // linked FIFO it ends in "/linked-fifo.json: Not a regular file".
            EXPECT_EQ(written.error().toStdString(),
                      (target + ": " + QLatin1String(kind.reason)).toStdString());

            const struct stat after = lstatOf(special);
            // Renaming a new file over the old one would change the inode even if the name stayed
            // the same.
            EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
            EXPECT_EQ(after.st_mode & S_IFMT, kind.type);
            if (linked) {
                EXPECT_EQ(QFileInfo(target).symLinkTarget(), special);
            }
        }
    }
    EXPECT_TRUE(temporaryFilesIn(temp.path()).isEmpty());
    EXPECT_TRUE(temporaryFilesIn(elsewhere).isEmpty());

    // Where links are refused, a link to a regular file is neither followed nor replaced; the
    // regular file itself still is.
    const QString link = temp.path() + QStringLiteral("/link.json");
    ASSERT_EQ(::symlink("settings.json", QFile::encodeName(link).constData()), 0);
    const auto refused = writeFileAtomically(link, replacement, AtomicFile::AtLink::refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().toStdString(),
              (link + QStringLiteral(": A symbolic link stands in its place")).toStdString());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(path), old);
    ASSERT_TRUE(writeFileAtomically(path, replacement, AtomicFile::AtLink::refuse));
    EXPECT_EQ(readFile(path), replacement);

    // A settings save fails the same way, with the reason in what it logs.
    const Store store(temp.path() + QStringLiteral("/Omrel"));
    ASSERT_TRUE(QDir().mkdir(store.directory()));
    // Leads to the FIFO left by the linked round above, so this part depends on that loop having
    // run.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + QStringLiteral("/fifo")).constData(),
                        QFile::encodeName(store.settingsFile()).constData()),
              0);
    const auto saved = store.save(customSettings());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().description.toStdString(),
              (store.settingsFile() + QStringLiteral(": Not a regular file")).toStdString());
    EXPECT_TRUE(S_ISFIFO(lstatOf(elsewhere + QStringLiteral("/fifo")).st_mode));
    EXPECT_TRUE(QFileInfo(store.settingsFile()).isSymLink());
    EXPECT_TRUE(temporaryFilesIn(store.directory()).isEmpty());
    EXPECT_TRUE(temporaryFilesIn(elsewhere).isEmpty());
}

TEST_F(AtomicWriteTest, WhatAKilledSaveLeftIsRemovedAndNothingElse)
{
    // A save killed part-way, as by kill -9.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opened and written but never finished. SIGKILL cannot be caught, so no destructor gets
        // to tidy up and the temporary file stays.
        auto file = AtomicFile::open(path);
        if (file)
            (void)file->write(replacement);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    QStringList left = entries(temp.path());
    left.removeOne(QStringLiteral("settings.json"));
    ASSERT_EQ(left.size(), 1) << "the killed save left its temporary file";

    // Names and kinds of files that merely look alike are left alone.
    const QString pattern = AtomicFile::temporaryNamePattern(QStringLiteral("settings.json"));
    // Works on a copy, because replace changes the string it is called on and the pattern is
    // needed again.
    const auto named = [&](const QString& letters) {
        return QString(pattern).replace(QStringLiteral("XXXXXX"), letters);
    };
    // Near misses: five characters, seven, six with a hyphen among them, and a well-formed name
    // that belongs to another file.
    for (const QString& name :
         {QStringLiteral("settings.json.backup"), QStringLiteral("settings.json.unreadable"),
          named(QStringLiteral("Ab12C")), named(QStringLiteral("Ab12Cd7")),
          named(QStringLiteral("Ab-2Cd")),
          AtomicFile::temporaryNamePattern(QStringLiteral("other.json"))
              .replace(QStringLiteral("XXXXXX"), QStringLiteral("Ab12Cd"))})
        writeFile(temp.path() + u'/' + name, "keep");
    // "Folder" and "Linked" are six letters each, so these two names fit the pattern and only
    // their kind protects them.
    ASSERT_TRUE(QDir(temp.path()).mkdir(named(QStringLiteral("Folder"))));
    ASSERT_EQ(
        ::symlink(
            "settings.json",
            QFile::encodeName(temp.path() + u'/' + named(QStringLiteral("Linked"))).constData()),
        0);
    // Taken while the killed save's file is still there, which is why that name is taken out of
    // the expected list further down.
    const QStringList kept = entries(temp.path());
    const QString another = named(QStringLiteral("Zz99yy"));
    writeFile(temp.path() + u'/' + another, "left by another killed save");

    // Two: the file of the killed child and the one ending in Zz99yy.
    EXPECT_EQ(removeInterruptedWrites(path), 2);
    QStringList expected = kept;
    expected.removeOne(left.front());
    EXPECT_EQ(entries(temp.path()), expected);
    EXPECT_EQ(readFile(path), old);
}

// Opening a FIFO for reading normally waits for a writer, so a careless open would hang here
// instead of failing. The trap is asked only after all the refusals have been tried.
TEST(OpenRegularFileTest, OnlyRegularFilesAreOpenedAndNothingBlocks)
{
    QTemporaryDir temp;
    const QString regular = temp.path() + QStringLiteral("/picture.png");
    writeFile(regular, "bytes");
    const QString fifo = temp.path() + QStringLiteral("/fifo.png");
    const FifoTrap trap(fifo);
    ASSERT_TRUE(trap.made());
    const QString link = temp.path() + QStringLiteral("/link.png");
    ASSERT_EQ(::symlink("fifo.png", QFile::encodeName(link).constData()), 0);

    QFile file;
    ASSERT_TRUE(openRegularFile(file, regular));
    EXPECT_EQ(file.readAll(), "bytes");

    for (const QString& refused : {fifo, link, temp.path(), QStringLiteral("/dev/null"),
                                   temp.path() + QStringLiteral("/missing.png")}) {
        // A fresh object for each path, so that isOpen speaks of this attempt alone.
        QFile other;
        const auto opened = openRegularFile(other, refused);
        ASSERT_FALSE(opened) << refused.toStdString();
        EXPECT_TRUE(opened.error().startsWith(refused)) << opened.error().toStdString();
        EXPECT_FALSE(other.isOpen());
    }
    EXPECT_FALSE(trap.sprung()) << "opening the FIFO blocked";
}
