/*
 * Checks what a save request proposes (name, format and folder) and how a chosen path gets its
 * extension. Time, zone, language and folders are passed in as arguments, so the expected results
 * can be written out in full. The folder test works on real entries in a temporary directory,
 * because its outcome depends on what exists on disk.
 */
#include "app/shared/save_dialog.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

TEST(SaveDialogTest, ProposesTheDefaultNameInTheFormatAndLanguage)
{
    // The name shows local time: 14:07:09 UTC is 15:07:09 in Amsterdam, which is one hour ahead in
    // early March.
    const QDateTime opened(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    const QTimeZone zone("Europe/Amsterdam");
    const auto png =
        SaveDialogs::request(opened, ExportFormat::png, AppLanguage::en, zone, std::nullopt, {});
    EXPECT_EQ(png.proposedName, QStringLiteral("Omrel 2024-03-05 at 15.07.09.png"));
    EXPECT_EQ(png.format, ExportFormat::png);
    const auto jpeg =
        SaveDialogs::request(opened, ExportFormat::jpeg, AppLanguage::nl, zone, std::nullopt, {});
    EXPECT_EQ(jpeg.proposedName, QStringLiteral("Omrel 2024-03-05 om 15.07.09.jpg"));
    EXPECT_EQ(jpeg.format, ExportFormat::jpeg);
    EXPECT_EQ(SaveDialogs::nameFilter(ExportFormat::png), QStringLiteral("PNG (*.png)"));
    EXPECT_EQ(SaveDialogs::nameFilter(ExportFormat::jpeg), QStringLiteral("JPEG (*.jpg *.jpeg)"));
}

TEST(SaveDialogTest, OpensInTheRememberedFolderOnlyWhileItIsAFolder)
{
    // Removes its directory when destroyed, so it has to live until the last case has run.
    QTemporaryDir temp;
    const QString remembered = temp.path() + QStringLiteral("/Shots");
    const QString desktop = temp.path() + QStringLiteral("/Desktop");
    const QString file = temp.path() + QStringLiteral("/file.png");
    ASSERT_TRUE(QDir().mkdir(remembered) && QDir().mkdir(desktop));
    // Opening for writing creates the file, which gives a path that exists without being a folder.
    QFile made(file);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();

    struct Case {
        std::optional<QString> remembered;
        QStringList desktops;
        std::optional<QString> folder;
    };
    // Never created, so it stands for a folder that has gone.
    const QString missing = temp.path() + QStringLiteral("/Deleted");
    const Case cases[] = {
        {remembered, {desktop}, remembered},
        {std::nullopt, {desktop}, desktop},
        {missing, {desktop}, desktop},               // deleted since the last save
        {file, {desktop}, desktop},                  // something is there, but not a folder
        {QString(), {desktop}, desktop},             // an empty path is no folder
        {missing, {}, std::nullopt},                 // no desktop folder: the dialog's own choice
        {missing, {missing, desktop}, std::nullopt}, // only the first desktop folder counts
    };
    for (const Case& c : cases) {
        const auto request =
            SaveDialogs::request(QDateTime::currentDateTimeUtc(), ExportFormat::png,
                                 AppLanguage::en, QTimeZone::utc(), c.remembered, c.desktops);
        // An expected nullopt is met only by a request that has no folder; an empty string in its
        // place would fail.
        EXPECT_EQ(request.folder, c.folder) << c.remembered.value_or("none").toStdString();
    }
}

TEST(SaveDialogTest, TheExtensionIsAddedWhenTheNameLacksOneOfTheFormat)
{
    struct Case {
        const char* typed;
        ExportFormat format;
        const char* saved;
    };
    // An extension counts in any letter case and is kept as typed. One that does not belong to the
    // format stays and the right one is appended, so shot.jpg saved as PNG becomes shot.jpg.png. A
    // dot in a folder's name, as in /p.d/shot, is not taken for an extension.
    const Case cases[] = {
        {"/p/shot", ExportFormat::png, "/p/shot.png"},
        {"/p/shot.png", ExportFormat::png, "/p/shot.png"},
        {"/p/shot.PNG", ExportFormat::png, "/p/shot.PNG"},
        {"/p/shot.jpg", ExportFormat::png, "/p/shot.jpg.png"},
        {"/p/shot.v2", ExportFormat::png, "/p/shot.v2.png"},
        {"/p/shot", ExportFormat::jpeg, "/p/shot.jpg"},
        {"/p/shot.jpg", ExportFormat::jpeg, "/p/shot.jpg"},
        {"/p/shot.Jpeg", ExportFormat::jpeg, "/p/shot.Jpeg"},
        {"/p/shot.png", ExportFormat::jpeg, "/p/shot.png.jpg"},
        {"/p.d/shot", ExportFormat::jpeg, "/p.d/shot.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveDialogs::withExtension(QString::fromUtf8(c.typed), c.format),
                  QString::fromUtf8(c.saved))
            << c.typed;
}

} // namespace
