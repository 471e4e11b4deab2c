#pragma once

#include "app/editor/editor_services.hpp"
#include "app/editor/prepared_image_cache.hpp"
#include "app/shared/app_model.hpp"
#include "core/base/geometry.hpp"
#include "core/document/annotation.hpp"
#include "core/document/history.hpp"
#include "core/document/style.hpp"
#include "core/export/export.hpp"
#include "core/image/source_image.hpp"
#include "core/render/renderer.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace omrel {

// The state of one editor window: the opened image, the document being edited, the tool, the
// selection, the crop being drawn, the undo history and the status line. Every change of the
// document goes through here, so that undo, the published flags and the style the settings
// remember never drift apart. Main thread only.
//
// Each property has a getter and a signal emitted after the change, and only on a real change.
// An operation publishes once, at its end, so a slot never sees it half done (a crop applied
// while the crop tool is still on). `changed` follows every operation that changed anything,
// every change of the application model, and each assignment of an annotation default, for
// views that simply re-read everything.
//
// Ownership is shared: whoever keeps a model (the window controller, its views) holds the
// std::shared_ptr that create() gives, and never gives it a QObject parent or deletes it. A
// text recognition in progress holds the model too, so a model whose window has closed still
// puts the text on the clipboard before it goes.
class EditorModel final : public QObject, public std::enable_shared_from_this<EditorModel> {
    Q_OBJECT

    struct Token {
        explicit Token() = default;
    };

public:
    static constexpr int historyLimit = 200;
    // How long a status text shows.
    static constexpr std::chrono::milliseconds statusDuration{3000};

    // The application model must outlive the editor; every editor of the run shares it.
    static std::shared_ptr<EditorModel> create(SourceImage source, AppModel& app,
                                               QDateTime createdAt,
                                               EditorServices services = EditorServices::system());
    // Through create() only.
    EditorModel(Token, SourceImage source, AppModel& app, QDateTime createdAt,
                EditorServices services);
    ~EditorModel() override;

    const SourceImage& source() const { return source_; }
    AppModel& app() const { return app_; }
    // When the editor was opened; default export file names are made from it.
    const QDateTime& createdAt() const { return createdAt_; }

    const OmrelDocument& doc() const { return doc_; }
    Tool tool() const { return tool_; }
    // May name an annotation the document no longer holds; see selectedAnnotation().
    const std::optional<QUuid>& selection() const { return selection_; }
    // The crop rectangle being drawn, in source points; only ever set in the crop tool.
    const std::optional<Rect>& pendingCrop() const { return pendingCrop_; }
    bool canUndo() const { return canUndo_; }
    bool canRedo() const { return canRedo_; }
    const std::optional<QString>& status() const { return status_; }
    bool statusIsError() const { return statusIsError_; }
    bool isRecognizing() const { return recognizing_; }

    // Leaving the crop tool drops the pending crop, entering it starts from the document's
    // crop, and a different tool drops the selection. Assigning the current tool again still
    // drops the pending crop unless it is the crop tool.
    void setTool(Tool tool);
    void setSelection(const std::optional<QUuid>& id);
    // Ignored while another tool than crop is active.
    void setPendingCrop(const std::optional<Rect>& rect);

    // One undo step, recorded and published only when the document changes.
    void edit(const std::function<void(OmrelDocument&)>& mutation);
    // The same for each value change of a continuous gesture: inside one the whole gesture
    // becomes one step, and the settings hear of the style only when it ends. After an undo
    // in the middle of a gesture, the rest of it is one step again.
    void editLive(const std::function<void(OmrelDocument&)>& mutation);
    void beginContinuous();
    void endContinuous();

    // Undo closes an open gesture first; redo leaves it open. The selection is dropped when
    // the document given back no longer holds it.
    void undo();
    void redo();

    void add(const Annotation& annotation);
    void replace(const Annotation& annotation);
    // Deleting a step badge renumbers the remaining badges 1, 2, 3 … in stacking order.
    void deleteSelection();

    void cancelCrop();
    // Clamps the pending crop to the image (too small or the whole image leaves it uncropped),
    // then returns to the select tool.
    void applyPendingCrop();
    void resetCrop();

    void setSizePreset(SizePreset preset);
    void setBalance(bool balance);
    void setBackground(const Background& background);

    // The first annotation whose id is the selection.
    std::optional<Annotation> selectedAnnotation() const;

    // The drawing options: read from the selected annotation where it has the option, else
    // from the settings' defaults for new annotations. Assigning one sets the default and,
    // where the selected annotation has the option, changes that annotation as one undo step.
    RGBA color() const;
    void setColor(const RGBA& color);
    StrokeSize strokeSize() const;
    void setStrokeSize(StrokeSize size);
    RedactStyle redactStyle() const;
    void setRedactStyle(RedactStyle style);
    bool textFilled() const;
    void setTextFilled(bool filled);

    // The prepared screenshot of a document (cropped, balanced, redacted), from a cache that
    // the canvas and the exports share and that keeps the last two preparations. None when
    // the image cannot be prepared.
    std::optional<PreparedImage> preparedImage(const OmrelDocument& document);

    // The pixel size of an export of the document at the settings' export scale; empty when
    // the image cannot be prepared.
    QSizeF outputPixelSize();
    // The finished export in the format given, else in the settings' format; none when it
    // cannot be rendered.
    std::optional<QImage> exportImage(std::optional<ExportFormat> format = std::nullopt);
    // The same encoded as the file; none when it cannot be rendered or encoded.
    std::optional<QByteArray> exportData(std::optional<ExportFormat> format = std::nullopt);

    // Puts the export on the clipboard as PNG (whatever the settings' format) and TIFF, and
    // says so in the status line.
    void copyToClipboard();
    // Asks where to save through the save dialog, on `window` when one is given, then writes
    // the export in the settings' format of now and remembers the folder. Cancelling does
    // nothing.
    void save(QWidget* window = nullptr);
    // Writes the export under its default name into a new folder of the private temporary
    // folder, for a drag into another program, and returns the file's path; none on any
    // failure, which is not shown.
    std::optional<QString> temporaryExportFile();

    // Shows the text in the status line for statusDuration; each text starts the period anew.
    void show(const QString& text, bool error);
    // How long the texts shown from now on stay; statusDuration unless a test shortens it.
    void setStatusShownFor(std::chrono::milliseconds duration) { statusShownFor_ = duration; }

    // Reads the text of the prepared screenshot (so redactions are read as they are shown,
    // never the pixels under them) off the main thread and puts it on the clipboard. Does
    // nothing while a recognition of this editor is running.
    void copyText();

signals:
    void docChanged();
    void toolChanged();
    void selectionChanged();
    void pendingCropChanged();
    // canUndo or canRedo.
    void undoStateChanged();
    // status or statusIsError.
    void statusChanged();
    void recognizingChanged();
    void changed();

private:
    // Published properties changed by the operation in progress, emitted when it ends.
    enum Dirty : unsigned {
        docDirty = 1u << 0,
        toolDirty = 1u << 1,
        selectionDirty = 1u << 2,
        pendingCropDirty = 1u << 3,
        undoStateDirty = 1u << 4,
        statusDirty = 1u << 5,
        recognizingDirty = 1u << 6,
        announced = 1u << 7,
    };
    class Batch;
    friend class Batch;

    void publish();
    void change(const std::function<void(OmrelDocument&)>& mutation, bool live);
    void install(OmrelDocument next);
    void refreshUndoState();
    void assignSelection(const std::optional<QUuid>& id);
    void assignPendingCrop(const std::optional<Rect>& rect);
    // Sets an annotation default and gives the selected annotation the same option.
    void setDrawingOption(const std::function<void(AppSettings&)>& setDefault,
                          const std::function<void(Annotation&)>& apply);
    void assignStatus(const std::optional<QString>& text, bool error);
    void assignRecognizing(bool recognizing);
    void finishRecognition(const TextRecognition::Result<QString>& result);
    // The export in `format` as a file, with the status text of a failure.
    void write(const QString& path, ExportFormat format);

    const SourceImage source_;
    AppModel& app_;
    const QDateTime createdAt_;

    OmrelDocument doc_;
    Tool tool_ = Tool::arrow;
    std::optional<QUuid> selection_;
    std::optional<Rect> pendingCrop_;
    bool canUndo_ = false;
    bool canRedo_ = false;
    std::optional<QString> status_;
    bool statusIsError_ = false;
    bool recognizing_ = false;

    History<OmrelDocument> history_{historyLimit};
    // Between beginContinuous and endContinuous, whether or not an undo has closed the
    // history's group in between.
    bool continuous_ = false;
    const EditorServices services_;
    // Two entries: in the crop tool the canvas shows the screenshot uncropped while the export
    // section counts the pixels of the cropped one.
    PreparedImageCache preparedCache_{2};
    QTimer statusTimer_;
    std::chrono::milliseconds statusShownFor_ = statusDuration;
    // This model, while a recognition it started runs.
    std::shared_ptr<EditorModel> recognitionHold_;

    int batchDepth_ = 0;
    unsigned dirty_ = 0;
    // Handed to the application model when the operation ends, before the signals go out.
    std::optional<BeautifyStyle> styleToRemember_;
};

} // namespace omrel
