/*
 * Checks a per-user temporary folder that must belong to the user and be closed to others, and a
 * function that creates a file only where nothing exists yet. Each fixture test gets a new
 * directory with a path for the folder under test and a second folder, elsewhere, for planted
 * symbolic links to point at. A test lets the class create its folder or puts something else in
 * its place, then looks at the disk itself for modes, contents and leftovers. The last test needs
 * no fixture and covers how the default path is chosen.
 */
#include "platform/temp_folder.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace omrel;

namespace {

// lstat does not follow a symbolic link, so a link cannot pass off its target's mode as its own.
// The mask drops the file type but keeps the sticky and set-id bits, so a comparison with 0700
// also rules those out. Failure gives 0.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// For setup only: it overwrites what is there. Leaving the function closes the file, which flushes
// the buffered bytes before the caller reads the path.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened looks like an empty one, so the tests compare with contents that
// are not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Members are built in the order declared: temp comes first because the paths derive from it, and
// root must precede the folder that is given it. Destruction runs backwards, so the directory on
// disk goes last. Building the fixture does not create root; some tests make it themselves.
class TemporaryFolderTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString root = temp.path() + QStringLiteral("/Omrel-test");
    PrivateTemporaryFolder folder{root};
    // Where a planted link points: must never be written into or emptied.
    QString elsewhere = temp.path() + QStringLiteral("/elsewhere");

    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // directory that was not made.
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir().mkdir(elsewhere));
        ASSERT_TRUE(writeFile(elsewhere + QStringLiteral("/keep.txt"), "keep"));
    }

    // Checks the listing as well as the contents, so a file added, deleted or rewritten through a
    // link is noticed.
    void expectElsewhereUntouched()
    {
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("keep.txt")});
        EXPECT_EQ(readFile(elsewhere + QStringLiteral("/keep.txt")), "keep");
    }
};

TEST_F(TemporaryFolderTest, MakesAPrivateFolderAndFoldersInsideIt)
{
    // A umask that takes rights from the owner too: the folders still get exactly 0700.
    const mode_t umask = ::umask(0277);
    // Under this umask, creating the folder with 0700 alone would leave 0700 & ~0277 = 0500,
    // without the owner's write right. The exact mode therefore has to be set separately.
    const auto made = folder.ensure();
    ASSERT_TRUE(made) << made.error().toStdString();
    EXPECT_EQ(*made, root);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_TRUE(folder.ensure()); // again: the folder is there and ours

    const auto first = folder.makeFolder(QStringLiteral("Drag-A"));
    const auto second = folder.makeFolder(QStringLiteral("Drag-B"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, root + QStringLiteral("/Drag-A"));
    EXPECT_TRUE(QFileInfo(*second).isDir());
    EXPECT_EQ(modeOf(*first), 0700u);
    ::umask(umask);
    // A name that is taken is never shared.
    EXPECT_FALSE(folder.makeFolder(QStringLiteral("Drag-A")));
    // A name must be one plain path component. "../escape" would land beside root in the test's
    // directory, which is where the check after the loop looks.
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."),
                                QStringLiteral("a/b"), QStringLiteral("../escape")})
        EXPECT_FALSE(folder.makeFolder(name)) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/escape")));
}

TEST_F(TemporaryFolderTest, TheFolderItselfIsMadeByTheFirstNewFolder)
{
    // No ensure() comes first: makeFolder must create root by itself and with the same mode, so
    // callers have no order to keep.
    const auto made = folder.makeFolder(QStringLiteral("Drag-A"));
    ASSERT_TRUE(made) << made.error().toStdString();
    EXPECT_EQ(modeOf(root), 0700u);
}

TEST_F(TemporaryFolderTest, WhatSomeoneElsePutInItsPlaceIsNeitherUsedNorDeleted)
{
    // A link to a folder of ours, as another user of /tmp could plant one.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(root).constData()),
        0);
    // Each says what is wrong: a link, not "Not a directory".
    const auto ensured = folder.ensure();
    // All three calls run before any result is checked, so the look at the disk afterwards covers
    // their combined effect.
    const auto made = folder.makeFolder(QStringLiteral("Drag-A"));
    const auto removed = folder.removeAll();
    ASSERT_FALSE(ensured);
    ASSERT_FALSE(made);
    ASSERT_FALSE(removed);
    for (const QString& error : {ensured.error(), made.error(), removed.error()}) {
        EXPECT_TRUE(error.contains(QLatin1String("symbolic link"))) << error.toStdString();
        EXPECT_TRUE(error.startsWith(root)) << error.toStdString();
    }
    expectElsewhereUntouched();
    // removeAll must leave the planted link itself in place, not just the folder behind it.
    EXPECT_TRUE(QFileInfo(root).isSymLink());

    // A link that leads nowhere, too.
    ASSERT_TRUE(QFile::remove(root));
    // The relative target is looked up in the link's own directory, where nothing has that name. A
    // check that follows links would report that nothing is there, yet the name is taken, so the
    // link itself has to be examined.
    ASSERT_EQ(::symlink("missing", QFile::encodeName(root).constData()), 0);
    const auto dangling = folder.ensure();
    ASSERT_FALSE(dangling);
    EXPECT_TRUE(dangling.error().contains(QLatin1String("symbolic link")))
        << dangling.error().toStdString();
}

TEST_F(TemporaryFolderTest, AFolderOthersMayEnterOrOwnIsRefused)
{
    ASSERT_TRUE(QDir().mkdir(root));
    // Set with chmod because the umask would take rights away from a mode given at creation.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0777), 0);
    EXPECT_FALSE(folder.ensure());
    EXPECT_FALSE(folder.makeFolder(QStringLiteral("Drag-A")));
    EXPECT_EQ(modeOf(root), 0777u); // not taken over either
    // Nor deleted: what is in it may be someone else's.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/theirs.txt"), "theirs"));
    EXPECT_FALSE(folder.removeAll());
    EXPECT_EQ(readFile(root + QStringLiteral("/theirs.txt")), "theirs");

    if (::geteuid() == 0) { // only root can give a folder away
        // The mode goes back to 0700 first, so the foreign owner is the one reason left to refuse
        // the folder.
        ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(root).constData(), 65534, 65534), 0);
        EXPECT_FALSE(folder.ensure());
        EXPECT_FALSE(folder.removeAll());
        EXPECT_TRUE(QFileInfo(root).isDir());
    }

    ASSERT_TRUE(QDir(root).removeRecursively());
    // Now a regular file stands at the path: it must be refused as a folder and survive removeAll
    // with its contents.
    ASSERT_TRUE(writeFile(root, "a file"));
    EXPECT_FALSE(folder.ensure());
    EXPECT_FALSE(folder.removeAll());
    EXPECT_EQ(readFile(root), "a file");
}

TEST_F(TemporaryFolderTest, RemovingDeletesLinksInsideAsLinks)
{
    const auto inside = folder.makeFolder(QStringLiteral("Drag-A"));
    ASSERT_TRUE(inside);
    ASSERT_TRUE(writeFile(*inside + QStringLiteral("/shot.png"), "png"));
    // A recursive delete that followed this link would empty elsewhere; just the link may go.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(*inside + QStringLiteral("/link")).constData()),
              0);

    const auto removed = folder.removeAll();
    ASSERT_TRUE(removed) << removed.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(root));
    expectElsewhereUntouched();
    EXPECT_TRUE(folder.removeAll()); // nothing there is success
}

TEST_F(TemporaryFolderTest, FilesAreCreatedExclusively)
{
    const QString path = temp.path() + QStringLiteral("/new.png");
    ASSERT_TRUE(createFileExclusively(path, "first"));
    EXPECT_EQ(readFile(path), "first");
    EXPECT_EQ(modeOf(path), 0600u);
    // The second call must fail without truncating: the first bytes are still there.
    EXPECT_FALSE(createFileExclusively(path, "second"));
    EXPECT_EQ(readFile(path), "first");

    // Neither a link to a file nor a dangling one is written through.
    const QString target = elsewhere + QStringLiteral("/keep.txt");
    const QString link = temp.path() + QStringLiteral("/link.png");
    const QString dangling = temp.path() + QStringLiteral("/dangling.png");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
    // Opening this link with plain creation would make made.txt inside elsewhere, and the listing
    // check would then find a second name.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + QStringLiteral("/made.txt")).constData(),
                        QFile::encodeName(dangling).constData()),
              0);
    EXPECT_FALSE(createFileExclusively(link, "through"));
    EXPECT_FALSE(createFileExclusively(dangling, "through"));
    expectElsewhereUntouched();

    // A missing parent folder is an error; it is not created along the way.
    EXPECT_FALSE(createFileExclusively(temp.path() + QStringLiteral("/missing/new.png"), "x"));
}

TEST(TemporaryFolderPathTest, TheRuntimeFolderWhenItIsUsableElseTheTemporaryFolderPerUser)
{
    QTemporaryDir runtime; // ours, mode 0700, as the XDG rules promise
    ASSERT_TRUE(runtime.isValid());
    const uid_t me = ::geteuid();
    // A null string leaves the variable unset, while an empty one sets it to nothing. Both cases
    // must fall back to the shared path.
    const auto pathWith = [](const QString& value, uid_t uid) {
        QProcessEnvironment environment;
        if (!value.isNull())
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), value);
        return PrivateTemporaryFolder::defaultPath(environment, QStringLiteral("/tmp/"), uid);
    };
    EXPECT_EQ(pathWith(runtime.path(), me), runtime.path() + QStringLiteral("/Omrel"));
    EXPECT_EQ(pathWith(runtime.path() + u'/', me), runtime.path() + QStringLiteral("/Omrel"));
    // The fallback lies where all users write, so the user id goes into the name: id 1000 gives
    // "/tmp/Omrel-1000". The slash that ends "/tmp/" must not be doubled.
    const QString shared = QStringLiteral("/tmp/Omrel-%1").arg(me);
    EXPECT_EQ(pathWith(QString(), me), shared);
    EXPECT_EQ(pathWith(QStringLiteral(""), me), shared);
    EXPECT_EQ(pathWith(QStringLiteral("relative/run"), me), shared);
    EXPECT_EQ(pathWith(runtime.path() + QStringLiteral("/missing"), me), shared);

    // A folder every user shares, or another user's, is no runtime folder: the name must
    // still be this user's own.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 01777), 0);
    EXPECT_EQ(pathWith(runtime.path(), me), shared);
    EXPECT_EQ(pathWith(QStringLiteral("/tmp"), me), shared);
    // With the mode private again, the user id is all that can rule the folder out below. The
    // fallback name must then carry the id passed in, not that of the running process.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    EXPECT_EQ(pathWith(runtime.path(), me + 1), QStringLiteral("/tmp/Omrel-%1").arg(me + 1));
}

} // namespace
