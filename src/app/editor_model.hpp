#pragma once

#include "app/app_model.hpp"
#include "core/annotation.hpp"
#include "core/geometry.hpp"
#include "core/history.hpp"
#include "core/source_image.hpp"
#include "core/style.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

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
class EditorModel final : public QObject {
    Q_OBJECT

public:
    static constexpr int historyLimit = 200;

    // The application model must outlive the editor; every editor of the run shares it.
    EditorModel(SourceImage source, AppModel& app, QDateTime createdAt, QObject* parent = nullptr);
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
    // becomes one step, and the settings hear of the style only when it ends.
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

    int batchDepth_ = 0;
    unsigned dirty_ = 0;
    // Handed to the application model when the operation ends, before the signals go out.
    std::optional<BeautifyStyle> styleToRemember_;
};

} // namespace omrel
