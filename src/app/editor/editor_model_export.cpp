// The editor's exports, its status line and the copying of an image's text.

#include "app/editor/editor_model.hpp"

#include "app/editor/editor_model_batch.hpp"
#include "core/base/files.hpp"
#include "core/document/layout.hpp"
#include "core/export/exporter.hpp"
#include "core/settings/strings.hpp"
#include "core/text/text_recognition.hpp"
#include "platform/temp_folder.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimeZone>

#include <cassert>
#include <utility>

namespace omrel {

std::optional<PreparedImage> EditorModel::preparedImage(const OmrelDocument& document)
{
    return preparedCache_.lookup(source_, document);
}

QSizeF EditorModel::outputPixelSize()
{
    const auto prepared = preparedImage(doc_);
    if (!prepared)
        return {};
    const CanvasLayout layout = Renderer::layout(*prepared, doc_.style);
    return Layout::outputPixelSize(layout.canvasSize, doc_.style.sizePreset,
                                   factor(app_.settings().exportScale));
}

std::optional<QImage> EditorModel::exportImage(std::optional<ExportFormat> format)
{
    const auto prepared = preparedImage(doc_);
    if (!prepared)
        return std::nullopt;
    const AppSettings& settings = app_.settings();
    return Exporter::render(*prepared, doc_, format.value_or(settings.exportFormat),
                            settings.exportScale, app_.backgroundImage(doc_.style.background));
}

std::optional<QByteArray> EditorModel::exportData(std::optional<ExportFormat> format)
{
    const ExportFormat chosen = format.value_or(app_.settings().exportFormat);
    const auto image = exportImage(chosen);
    if (!image)
        return std::nullopt;
    return Exporter::encode(*image, chosen, factor(app_.settings().exportScale),
                            Exporter::jpegQuality);
}

void EditorModel::copyToClipboard()
{
    const Batch batch(*this);
    const double f = factor(app_.settings().exportScale);
    const auto image = exportImage(ExportFormat::png);
    const auto png = image ? Exporter::encode(*image, ExportFormat::png, f, Exporter::jpegQuality)
                           : std::nullopt;
    if (!png) {
        show(app_.strings()[S::copyFailed], true);
        return;
    }
    services_.clipboard->setContents(ClipboardData::image(*png, ClipboardData::tiff(*image, f)));
    show(app_.strings()[S::copied], false);
}

void EditorModel::save(QWidget* window)
{
    // Written in the format of now, even when the setting changes while the dialog is open.
    const ExportFormat format = app_.settings().exportFormat;
    const SaveRequest request =
        SaveDialogs::request(createdAt_, format, app_.strings().language,
                             QTimeZone::systemTimeZone(), app_.settings().lastSaveFolder,
                             QStandardPaths::standardLocations(QStandardPaths::DesktopLocation));
    services_.saveDialog->run(
        request, window,
        [model = QPointer<EditorModel>(this), format](const std::optional<QString>& path) {
            // The dialog settled the name before it asked about replacing a file: changing it
            // now would write a file the user was never asked about.
            if (model && path)
                model->write(*path, format);
        });
}

void EditorModel::write(const QString& path, ExportFormat format)
{
    const Batch batch(*this);
    const QFileInfo file(path);
    const auto data = exportData(format);
    if (!data) {
        // Nothing was written: the system has no reason to give, so the file is named instead.
        show(app_.strings().format(S::saveFailed, file.fileName()), true);
        return;
    }
    if (auto written = writeFileAtomically(path, *data); !written) {
        show(app_.strings().format(S::saveFailed, written.error()), true);
        return;
    }
    app_.update([&](AppSettings& settings) { settings.lastSaveFolder = file.absolutePath(); });
    show(app_.strings().format(S::saved, file.fileName()), false);
}

std::optional<QString> EditorModel::temporaryExportFile()
{
    const ExportFormat format = app_.settings().exportFormat;
    const auto data = exportData(format);
    if (!data)
        return std::nullopt;
    const auto folder = services_.temporaryFolder->makeFolder(QStringLiteral("Drag-") +
                                                              identifierText(newIdentifier()));
    if (!folder) {
        qWarning("Omrel: could not make a folder for the dragged image: %s",
                 qUtf8Printable(folder.error()));
        return std::nullopt;
    }
    const QString path = *folder + u'/' +
                         FileNaming::defaultName(createdAt_, format, app_.strings().language,
                                                 QTimeZone::systemTimeZone());
    if (auto written = createFileExclusively(path, *data); !written) {
        qWarning("Omrel: could not write the dragged image: %s", qUtf8Printable(written.error()));
        return std::nullopt;
    }
    return path;
}

void EditorModel::show(const QString& text, bool error)
{
    const Batch batch(*this);
    assignStatus(text, error);
    statusTimer_.start(statusShownFor_);
}

void EditorModel::assignStatus(const std::optional<QString>& text, bool error)
{
    if (text == status_ && error == statusIsError_)
        return;
    status_ = text;
    statusIsError_ = error;
    dirty_ |= statusDirty;
}

void EditorModel::assignRecognizing(bool recognizing)
{
    if (recognizing == recognizing_)
        return;
    recognizing_ = recognizing;
    dirty_ |= recognizingDirty;
}

void EditorModel::copyText()
{
    if (recognizing_)
        return;
    const Batch batch(*this);
    assignRecognizing(true);
    // No period of its own: the text stays until the outcome replaces it, unless the period
    // of an earlier text ends first.
    assignStatus(app_.strings()[S::recognizing], false);

    // The prepared image, never the source: what the user cropped away or redacted must not
    // be read.
    const auto prepared = preparedImage(doc_);
    QObject* context = QCoreApplication::instance();
    if (!prepared || !context) {
        finishRecognition(std::unexpected(TextRecognition::Failure::visionFailed));
        return;
    }
    // The hold stays on this thread: a reference carried by the completion would go with the
    // worker's copy of it, and the last one to go could take the model down on that thread.
    recognitionHold_ = shared_from_this();
    services_.recognize(prepared->image, TextRecognition::languages(), context,
                        [model = this](const TextRecognition::Result<QString>& result) {
                            const std::shared_ptr<EditorModel> keep =
                                std::exchange(model->recognitionHold_, nullptr);
                            model->finishRecognition(result);
                        });
}

void EditorModel::finishRecognition(const TextRecognition::Result<QString>& result)
{
    const Batch batch(*this);
    assignRecognizing(false);
    if (!result) {
        show(app_.strings()[S::ocrFailed], true);
    } else if (result->trimmed().isEmpty()) {
        show(app_.strings()[S::noText], false);
    } else {
        services_.clipboard->setContents(ClipboardData::text(*result));
        show(app_.strings()[S::textCopied], false);
    }
}

} // namespace omrel
