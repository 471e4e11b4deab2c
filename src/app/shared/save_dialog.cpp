#include "app/shared/save_dialog.hpp"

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

// QFileDialog adds its default suffix only to a name without any extension, and asks about
// replacing the file of the name as typed. A name like "shot.v2" would be asked about as it
// stands and then written as "shot.v2.png", replacing that file unasked; so the name gets the
// format's extension before QFileDialog looks for an existing file.
class ExportFileDialog final : public QFileDialog {
public:
    ExportFileDialog(QWidget* parent, ExportFormat format) : QFileDialog(parent), format_(format) {}

    void accept() override
    {
        const QString chosen = selectedFiles().value(0);
        if (!chosen.isEmpty() && !QFileInfo(chosen).isDir()) {
            const QString settled = SaveDialogs::withExtension(chosen, format_);
            if (settled != chosen) {
                // selectFile leaves the name field alone while it has the focus.
                QWidget* focused = focusWidget();
                if (focused)
                    focused->clearFocus();
                selectFile(settled);
                if (focused)
                    focused->setFocus();
            }
        }
        QFileDialog::accept();
    }

private:
    const ExportFormat format_;
};

} // namespace

void FileSaveDialog::run(const SaveRequest& request, QWidget* window,
                         std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new ExportFileDialog(window, request.format);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A desktop's dialog would ask about the name as typed, before ours could settle it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(SaveDialogs::nameFilter(request.format));
    dialog->setDefaultSuffix(fileExtension(request.format));
    if (request.folder)
        dialog->setDirectory(*request.folder);
    dialog->selectFile(request.proposedName);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) {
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
    SaveRequest request{FileNaming::defaultName(createdAt, format, language, zone), format, {}};
    if (rememberedFolder && isFolder(*rememberedFolder))
        request.folder = *rememberedFolder;
    else if (!desktopFolders.isEmpty() && isFolder(desktopFolders.first()))
        request.folder = desktopFolders.first();
    return request;
}

QString withExtension(const QString& path, ExportFormat format)
{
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
