// The dialogs that choose images to open: the one file type they offer, in both languages, and
// the folder they start in: the one used last in this run, else Pictures, else home.
#include "app/shared/open_dialog.hpp"
#include "core/settings/strings.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace omrel;

namespace {

TEST(OpenDialogTest, TheFileTypeIsNamedInTheInterfaceLanguage)
{
    const QString english = OpenDialogs::nameFilter(Strings(AppLanguage::en));
    const QString dutch = OpenDialogs::nameFilter(Strings(AppLanguage::nl));
    // One word, then a bracketed list of patterns parted by single spaces, as in "Images (*.png
    // *.jpg)". The anchors allow nothing before or after it.
    const QRegularExpression form(QStringLiteral("^(\\w+) \\((\\*\\.\\w+)( \\*\\.\\w+)*\\)$"));
    ASSERT_TRUE(form.match(english).hasMatch()) << english.toStdString();
    EXPECT_TRUE(english.startsWith(QStringLiteral("Images (*.")));
    EXPECT_TRUE(dutch.startsWith(QStringLiteral("Afbeeldingen (*.")));
    // From the bracket on, both filters must be the same: only the word before it is translated.
    EXPECT_EQ(english.mid(english.indexOf(u'(')), dutch.mid(dutch.indexOf(u'(')));
    for (const char* pattern : {"*.png", "*.jpg", "*.bmp", "*.gif"})
        EXPECT_TRUE(english.contains(QLatin1String(pattern))) << pattern;
    EXPECT_FALSE(english.contains(QStringLiteral("svg")));
}

TEST(OpenDialogTest, StartsInTheFolderUsedLastThenPicturesThenHome)
{
    QTemporaryDir temp;
    const QString used = temp.filePath(QStringLiteral("Shots"));
    const QString pictures = temp.filePath(QStringLiteral("Pictures"));
    const QString home = temp.path();
    const QString file = temp.filePath(QStringLiteral("file.png"));
    ASSERT_TRUE(QDir().mkdir(used) && QDir().mkdir(pictures));
    // An empty file is enough: the path has to exist without being a folder, so that a mere check
    // for existence would not pass.
    QFile made(file);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    const QString missing = temp.filePath(QStringLiteral("Gone"));
    const struct {
        QString lastUsed, pictures, expected;
    } cases[] = {
        {used, pictures, used},
        {QString(), pictures, pictures}, // nothing opened yet in this run
        {missing, pictures, pictures},   // deleted since
        {file, pictures, pictures},      // not a folder
        {QString(), missing, home},      // no Pictures folder
        {QString(), file, home},
        {QString(), QString(), home},
    };
    // Home exists in every case, as it is the last resort. With a file as last folder and Pictures
    // present, the answer is Pictures; with a file as Pictures and nothing used, it is home.
    for (const auto& c : cases)
        EXPECT_EQ(OpenDialogs::startFolder(c.lastUsed, c.pictures, home), c.expected)
            << c.lastUsed.toStdString() << " " << c.pictures.toStdString();
}

// Runs the real dialog and answers it: `answer` sees it and chooses or cancels.
QStringList runDialog(OpenDialogs::Choice choice, AppLanguage language,
                      std::function<void(QFileDialog&)> answer)
{
    // Choosing images blocks until the dialog is closed, so the answer is queued beforehand and
    // runs in the dialog's own event loop.
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
        // An answer that only looks leaves the dialog open; rejecting it here counts as cancelling
        // and lets the blocked call return. After an accept the dialog is already hidden.
        if (dialog->isVisible())
            dialog->reject();
    });
    return OpenDialogs::chooseImages(nullptr, Strings(language), choice);
}

// The steps depend on their order: the folder used last is remembered from one dialog to the next,
// so the cancelled dialog comes before the first choice, and the folders are deleted only after
// that.
TEST(OpenDialogTest, TheDialogStartsInPicturesAndThenWhereTheLastFileWasChosen)
{
    QTemporaryDir temp;
    // The environment belongs to the whole process, so both values are kept and put back at the
    // end for the tests that follow.
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(temp.path()));
    // No user-dirs file: Pictures is the home folder's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.filePath(QStringLiteral("config"))));
    const QString pictures = temp.filePath(QStringLiteral("Pictures"));
    const QString shots = temp.filePath(QStringLiteral("Shots"));
    ASSERT_TRUE(QDir().mkdir(pictures) && QDir().mkdir(shots));
    const QString shot = QDir(shots).filePath(QStringLiteral("a.png"));
    QFile made(shot);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();

    QString seenFolder, seenFilter;
    // Notes what the dialog shows and does not answer it, so used alone it ends in a cancel.
    const auto look = [&](QFileDialog& dialog) {
        seenFolder = dialog.directory().absolutePath();
        seenFilter = dialog.nameFilters().value(0);
    };
    // Cancelled: the run has used no folder yet.
    EXPECT_TRUE(runDialog(OpenDialogs::Choice::several, AppLanguage::nl, look).isEmpty());
    EXPECT_EQ(seenFolder, pictures);
    EXPECT_TRUE(seenFilter.startsWith(QStringLiteral("Afbeeldingen (*.")));

    const QStringList chosen =
        runDialog(OpenDialogs::Choice::one, AppLanguage::en, [&](QFileDialog& dialog) {
            // Looks before selecting, because selecting a file in another folder can move the
            // dialog there, and the folder it started in is what counts.
            look(dialog);
            dialog.selectFile(shot);
            // The call is virtual, so going through the base class only gets round the access
            // level; the file dialog's own accept still runs.
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides it
        });
    EXPECT_EQ(chosen, QStringList{shot});
    EXPECT_EQ(seenFolder, pictures);
    EXPECT_TRUE(seenFilter.startsWith(QStringLiteral("Images (*.")));

    // This dialog is cancelled as well; it only shows that the folder of the file chosen before is
    // now the start.
    runDialog(OpenDialogs::Choice::several, AppLanguage::en, look);
    EXPECT_EQ(seenFolder, shots);

    // Gone since: Pictures again, and home without Pictures.
    ASSERT_TRUE(QDir(shots).removeRecursively());
    runDialog(OpenDialogs::Choice::several, AppLanguage::en, look);
    EXPECT_EQ(seenFolder, pictures);
    ASSERT_TRUE(QDir(pictures).removeRecursively());
    runDialog(OpenDialogs::Choice::several, AppLanguage::en, look);
    EXPECT_EQ(seenFolder, QDir(temp.path()).absolutePath());

    qputenv("HOME", home);
    // A null value means the variable was not set at all, which differs from set but empty, so it
    // is removed again instead of being set to nothing.
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
}

} // namespace
