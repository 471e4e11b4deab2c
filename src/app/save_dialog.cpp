/*
 * Shows a save dialog without blocking and prepares what goes into it. request() picks the
 * proposed name and the starting folder, run() puts them into a QFileDialog, and the answer
 * arrives later through the done callback, as a path or as nothing. run() hands over the path just
 * as the dialog gives it; withExtension() is a separate step on that path. The filter and the
 * extension check share one list of extensions per format.
 */
#include "app/save_dialog.hpp"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace omrel {

namespace {

QStringList extensions(ExportFormat format)
{
    switch (format) {
    case ExportFormat::png: return {QStringLiteral("png")};
    case ExportFormat::jpeg: return {QStringLiteral("jpg"), QStringLiteral("jpeg")};
    }
    return {};
}

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

void FileSaveDialog::run(const SaveRequest& request, QWidget* window,
                         std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(SaveDialogs::nameFilter(request.format));
    // Put on a typed name that has no extension at all before the dialog asks whether to
    // replace an existing file; withExtension catches the rest afterwards.
    dialog->setDefaultSuffix(fileExtension(request.format));
    // The folder goes in before the name, so that a bare name is selected inside it. Without a
    // folder the dialog keeps its own starting directory.
    if (request.folder)
        dialog->setDirectory(*request.folder);
    dialog->selectFile(request.proposedName);
    // finished comes for accepting and for cancelling alike, so one handler answers both. The path
    // is read there because WA_DeleteOnClose disposes of the dialog once it has closed.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) {
                         // value(0) gives an empty string for an empty selection, which then
                         // counts as a cancel.
                         const QString path = dialog->selectedFiles().value(0);
                         if (result == QDialog::Accepted && !path.isEmpty())
                             done(path);
                         else
                             done(std::nullopt);
                     });
    if (window) {
        dialog->open(); // modal to its window only
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
}

namespace SaveDialogs {

SaveRequest request(const QDateTime& createdAt, ExportFormat format, AppLanguage language,
                    const QTimeZone& zone, const std::optional<QString>& rememberedFolder,
                    const QStringList& desktopFolders)
{
    // The folder starts unset and stays so if neither candidate is an existing directory. A
    // remembered folder that has since been deleted falls through to the first desktop folder;
    // later entries of that list are not tried.
    SaveRequest request{FileNaming::defaultName(createdAt, format, language, zone), format, {}};
    if (rememberedFolder && isFolder(*rememberedFolder))
        request.folder = *rememberedFolder;
    else if (!desktopFolders.isEmpty() && isFolder(desktopFolders.first()))
        request.folder = desktopFolders.first();
    return request;
}

QString withExtension(const QString& path, ExportFormat format)
{
    // suffix() is the part after the last dot. For jpeg, "shot.JPEG" comes back unchanged, while
    // "shot.png" keeps its text and gets the jpeg extension added behind it.
    const QString suffix = QFileInfo(path).suffix();
    for (const QString& extension : extensions(format)) {
        if (suffix.compare(extension, Qt::CaseInsensitive) == 0)
            return path;
    }
    return path + u'.' + fileExtension(format);
}

QString nameFilter(ExportFormat format)
{
    QStringList patterns;
    for (const QString& extension : extensions(format))
        patterns << QStringLiteral("*.") + extension;
    return QStringLiteral("%1 (%2)").arg(displayName(format), patterns.join(u' '));
}

} // namespace SaveDialogs

} // namespace omrel
