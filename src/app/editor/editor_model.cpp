#include "app/editor/editor_model.hpp"

#include "app/editor/editor_model_batch.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace omrel {

std::shared_ptr<EditorModel> EditorModel::create(SourceImage source, AppModel& app,
                                                 QDateTime createdAt, EditorServices services)
{
    return std::make_shared<EditorModel>(Token(), std::move(source), app, std::move(createdAt),
                                         std::move(services));
}

EditorModel::EditorModel(Token, SourceImage source, AppModel& app, QDateTime createdAt,
                         EditorServices services)
    : source_(std::move(source)), app_(app), createdAt_(std::move(createdAt)),
      services_(std::move(services))
{
    doc_.style = app_.settings().style;
    // With this model as the context the connection ends with it, so an application model
    // that outlives its editors never calls into one that is gone.
    connect(&app_, &AppModel::changed, this, &EditorModel::changed);
    statusTimer_.setSingleShot(true);
    connect(&statusTimer_, &QTimer::timeout, this, [this] {
        const Batch batch(*this);
        assignStatus(std::nullopt, statusIsError_); // the flag only matters while a text shows
    });
}

EditorModel::~EditorModel() = default;

void EditorModel::publish()
{
    // Taken first: a slot may start another operation, which publishes on its own.
    const unsigned dirty = std::exchange(dirty_, 0);
    if (auto style = std::exchange(styleToRemember_, std::nullopt))
        app_.rememberStyle(*style);
    if (dirty & docDirty)
        emit docChanged();
    if (dirty & toolDirty)
        emit toolChanged();
    if (dirty & selectionDirty)
        emit selectionChanged();
    if (dirty & pendingCropDirty)
        emit pendingCropChanged();
    if (dirty & undoStateDirty)
        emit undoStateChanged();
    if (dirty & statusDirty)
        emit statusChanged();
    if (dirty & recognizingDirty)
        emit recognizingChanged();
    if (dirty != 0)
        emit changed();
}

void EditorModel::setTool(Tool tool)
{
    const Batch batch(*this);
    const Tool old = tool_;
    if (tool != old) {
        tool_ = tool;
        dirty_ |= toolDirty;
    }
    if (tool != Tool::crop)
        assignPendingCrop(std::nullopt);
    else if (old != Tool::crop)
        assignPendingCrop(doc_.crop); // cropping again starts from the current crop
    if (tool != old)
        assignSelection(std::nullopt);
}

void EditorModel::setSelection(const std::optional<QUuid>& id)
{
    const Batch batch(*this);
    assignSelection(id);
}

void EditorModel::setPendingCrop(const std::optional<Rect>& rect)
{
    if (rect && tool_ != Tool::crop)
        return;
    const Batch batch(*this);
    assignPendingCrop(rect);
}

void EditorModel::assignSelection(const std::optional<QUuid>& id)
{
    if (id == selection_)
        return;
    selection_ = id;
    dirty_ |= selectionDirty;
}

void EditorModel::assignPendingCrop(const std::optional<Rect>& rect)
{
    if (rect == pendingCrop_)
        return;
    pendingCrop_ = rect;
    dirty_ |= pendingCropDirty;
}

void EditorModel::edit(const std::function<void(OmrelDocument&)>& mutation)
{
    change(mutation, false);
}

void EditorModel::editLive(const std::function<void(OmrelDocument&)>& mutation)
{
    change(mutation, true);
}

void EditorModel::change(const std::function<void(OmrelDocument&)>& mutation, bool live)
{
    OmrelDocument next = doc_;
    mutation(next);
    // An edit that changes nothing must not cost the redo stack or wake the observers.
    if (next == doc_)
        return;
    const Batch batch(*this);
    // An undo in the middle of a drag closes the history's group while the slider is still
    // held: the rest of the drag opens it again, so it becomes one step and reaches the
    // settings once, when the drag ends.
    if (live && continuous_ && !history_.isGrouping())
        history_.beginGroup(doc_);
    // The history ignores recording inside a gesture anyway; a live edit does not even ask.
    if (!live || !history_.isGrouping())
        history_.record(doc_);
    install(std::move(next));
}

void EditorModel::install(OmrelDocument next)
{
    const bool styleChanged = !(next.style == doc_.style);
    doc_ = std::move(next);
    dirty_ |= docDirty;
    refreshUndoState();
    // Inside a gesture the settings hear of the style once, when it ends.
    if (styleChanged && !history_.isGrouping())
        styleToRemember_ = doc_.style;
}

void EditorModel::refreshUndoState()
{
    const bool canUndo = history_.canUndo();
    const bool canRedo = history_.canRedo();
    if (canUndo == canUndo_ && canRedo == canRedo_)
        return;
    canUndo_ = canUndo;
    canRedo_ = canRedo;
    dirty_ |= undoStateDirty;
}

void EditorModel::beginContinuous()
{
    continuous_ = true;
    history_.beginGroup(doc_);
}

void EditorModel::endContinuous()
{
    const Batch batch(*this);
    continuous_ = false;
    history_.endGroup(doc_);
    refreshUndoState();
    // Always: the settings save it only when it differs from what they hold.
    styleToRemember_ = doc_.style;
}

void EditorModel::undo()
{
    const Batch batch(*this);
    auto previous = history_.undo(doc_);
    if (!previous)
        return;
    install(std::move(*previous));
    if (selection_ && !doc_.indexOf(*selection_))
        assignSelection(std::nullopt);
}

void EditorModel::redo()
{
    const Batch batch(*this);
    auto next = history_.redo(doc_);
    if (!next)
        return;
    install(std::move(*next));
    if (selection_ && !doc_.indexOf(*selection_))
        assignSelection(std::nullopt);
}

void EditorModel::add(const Annotation& annotation)
{
    edit([&](OmrelDocument& doc) { doc.add(annotation); });
}

void EditorModel::replace(const Annotation& annotation)
{
    edit([&](OmrelDocument& doc) { doc.replace(annotation); });
}

void EditorModel::deleteSelection()
{
    if (!selection_)
        return;
    const Batch batch(*this);
    const QUuid id = *selection_;
    const auto selected = selectedAnnotation();
    // Badges after a deleted one move up; deleting any other mark leaves the numbers alone.
    const bool wasStep = selected && std::holds_alternative<shape::Step>(selected->shape);
    edit([&](OmrelDocument& doc) {
        doc.remove(id);
        if (wasStep)
            doc.renumberSteps();
    });
    assignSelection(std::nullopt);
}

void EditorModel::cancelCrop()
{
    const Batch batch(*this);
    assignPendingCrop(std::nullopt);
    if (tool_ == Tool::crop)
        setTool(Tool::select);
}

void EditorModel::applyPendingCrop()
{
    if (!pendingCrop_)
        return;
    const Batch batch(*this);
    const auto crop = OmrelDocument::clampCrop(*pendingCrop_, source_.pointSize());
    edit([&](OmrelDocument& doc) { doc.crop = crop; });
    assignPendingCrop(std::nullopt);
    setTool(Tool::select);
}

void EditorModel::resetCrop()
{
    const Batch batch(*this);
    edit([](OmrelDocument& doc) { doc.crop.reset(); });
    assignPendingCrop(std::nullopt);
}

void EditorModel::setSizePreset(SizePreset preset)
{
    edit([&](OmrelDocument& doc) { doc.style.sizePreset = preset; });
}

void EditorModel::setBalance(bool balance)
{
    edit([&](OmrelDocument& doc) { doc.style.balance = balance; });
}

void EditorModel::setBackground(const Background& background)
{
    edit([&](OmrelDocument& doc) { doc.style.background = background; });
}

std::optional<Annotation> EditorModel::selectedAnnotation() const
{
    if (!selection_)
        return std::nullopt;
    const auto& annotations = doc_.annotations;
    const auto found = std::find_if(annotations.begin(), annotations.end(),
                                    [&](const Annotation& a) { return a.id == *selection_; });
    if (found == annotations.end())
        return std::nullopt;
    return *found;
}

RGBA EditorModel::color() const
{
    const auto selected = selectedAnnotation();
    return selected ? selected->color : app_.settings().annotationColor;
}

StrokeSize EditorModel::strokeSize() const
{
    const auto selected = selectedAnnotation();
    return selected ? selected->size : app_.settings().strokeSize;
}

RedactStyle EditorModel::redactStyle() const
{
    if (const auto selected = selectedAnnotation()) {
        if (const auto* redact = std::get_if<shape::Redact>(&selected->shape))
            return redact->style;
    }
    return app_.settings().redactStyle;
}

bool EditorModel::textFilled() const
{
    if (const auto selected = selectedAnnotation()) {
        if (const auto* text = std::get_if<shape::Text>(&selected->shape))
            return text->filled;
    }
    return app_.settings().textFilled;
}

void EditorModel::setColor(const RGBA& color)
{
    setDrawingOption([&](AppSettings& s) { s.annotationColor = color; },
                     [&](Annotation& a) { a.color = color; });
}

void EditorModel::setStrokeSize(StrokeSize size)
{
    setDrawingOption([&](AppSettings& s) { s.strokeSize = size; },
                     [&](Annotation& a) { a.size = size; });
}

void EditorModel::setRedactStyle(RedactStyle style)
{
    setDrawingOption([&](AppSettings& s) { s.redactStyle = style; },
                     [&](Annotation& a) {
                         if (auto* redact = std::get_if<shape::Redact>(&a.shape))
                             redact->style = style;
                     });
}

void EditorModel::setTextFilled(bool filled)
{
    setDrawingOption([&](AppSettings& s) { s.textFilled = filled; },
                     [&](Annotation& a) {
                         if (auto* text = std::get_if<shape::Text>(&a.shape))
                             text->filled = filled;
                     });
}

void EditorModel::setDrawingOption(const std::function<void(AppSettings&)>& setDefault,
                                   const std::function<void(Annotation&)>& apply)
{
    const Batch batch(*this);
    app_.update(setDefault);
    if (const auto selected = selectedAnnotation()) {
        Annotation changed = *selected;
        apply(changed);
        if (!(changed == *selected))
            replace(changed);
    }
    // Even when nothing changed: a control that showed the value it offered reads back the one
    // that holds.
    dirty_ |= announced;
}

} // namespace omrel
