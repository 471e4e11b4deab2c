/*
 * Runs Qt's file dialog to choose images and remembers, for the rest of the run, the folder they
 * came from. chooseImages asks startFolder and nameFilter what to offer, then stores the new
 * folder only when something was chosen, so a cancelled dialog leaves the next one starting where
 * this one did.
 */
#include "app/shared/open_dialog.hpp"

#include "core/settings/strings.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>

namespace omrel::OpenDialogs {

namespace {

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The folder of the files chosen last in this run; empty until then.
QString& lastUsedFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString nameFilter(const Strings& strings)
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        // The prefix covers both "svg" and "svgz", the names under which Qt's SVG plugin lists
        // itself.
        if (format.startsWith("svg"))
            continue;
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    return QStringLiteral("%1 (%2)").arg(strings[S::imageFiles], patterns.join(u' '));
}

QString startFolder(const QString& lastUsed, const QString& pictures, const QString& home)
{
    if (isFolder(lastUsed))
        return lastUsed;
    if (isFolder(pictures))
        return pictures;
    return home;
}

QStringList chooseImages(QWidget* parent, const Strings& strings, Choice choice)
{
    const QString folder = startFolder(
        lastUsedFolder(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QDir::homePath());
    QStringList chosen;
    if (choice == Choice::several) {
        chosen = QFileDialog::getOpenFileNames(parent, QString(), folder, nameFilter(strings));
    } else {
        const QString one =
            QFileDialog::getOpenFileName(parent, QString(), folder, nameFilter(strings));
        if (!one.isEmpty())
            chosen << one;
    }
    // The first file speaks for the whole choice: /a/b/x.png makes the next dialog start in /a/b.
    if (!chosen.isEmpty())
        lastUsedFolder() = QFileInfo(chosen.first()).absolutePath();
    return chosen;
}

} // namespace omrel::OpenDialogs
