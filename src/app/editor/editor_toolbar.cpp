/*
 * Lays out the bar above the canvas and keeps it in step with the model. Clicks go straight to the
 * model; its changed signal leads to refresh, which has composeToolbar work out from the model
 * what should be shown and enabled, and then applies that to the widgets. All the controls are
 * created once, in the constructor, and afterwards only shown, hidden or enabled. Because hidden
 * controls still exist, the width the bar needs in its widest state can be computed at any moment.
 */
#include "app/editor/editor_toolbar.hpp"

#include "app/editor/editor_model.hpp"
#include "app/editor/toolbar_controls.hpp"
#include "app/widgets/box_layouts.hpp"
#include "app/widgets/divider.hpp"
#include "app/widgets/push_button.hpp"
#include "app/widgets/segmented_picker.hpp"
#include "app/widgets/theme.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <variant>

namespace omrel {

namespace {

// The tools' buttons on a quiet rounded plate.
class ToolGroup final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        // The radius of 9 has to leave room for the buttons, which the row's margins hold 3 away
        // from the plate's edge.
        plate.addRoundedRect(rect(), 9, 9);
        painter.fillPath(plate, Theme::faded(Theme::primary(*this), 0.06));
    }
};

} // namespace

// Either the tool or the selected annotation can call for a picker, so a text annotation picked
// with the select tool still gets its style choice. With nothing selected the tool alone decides.
ContextControls contextControls(Tool tool, const std::optional<Annotation>& selected)
{
    const bool redactionSelected =
        selected && std::holds_alternative<shape::Redact>(selected->shape);
    const bool textSelected = selected && std::holds_alternative<shape::Text>(selected->shape);
    // Redaction is tested first and wins a conflict: with the text tool active and a redaction
    // selected, the answer is redactStyle.
    if (tool == Tool::redact || redactionSelected)
        return ContextControls::redactStyle;
    if (tool == Tool::text || textSelected)
        return ContextControls::textStyle;
    return ContextControls::none;
}

ToolbarComposition composeToolbar(const EditorModel& model)
{
    ToolbarComposition composition;
    composition.chosenTool = model.tool();
    composition.cropControls = model.tool() == Tool::crop;
    // While cropping, the context keeps its default, since refresh hides the whole group that
    // holds the pickers.
    if (!composition.cropControls)
        composition.context = contextControls(model.tool(), model.selectedAnnotation());
    // Two different crops are involved: reset concerns the one already in the document, apply the
    // pending one. A first crop can therefore be applied while there is nothing to reset.
    composition.resetCropShown = composition.cropControls && model.doc().crop.has_value();
    composition.applyEnabled = model.pendingCrop().has_value();
    composition.undoEnabled = model.canUndo();
    composition.redoEnabled = model.canRedo();
    return composition;
}

QString toolSymbol(Tool tool)
{
    static const std::map<Tool, QString> symbols{
        {Tool::select, QStringLiteral("cursorarrow")},
        {Tool::arrow, QStringLiteral("arrow.up.right")},
        {Tool::rectangle, QStringLiteral("rectangle")},
        {Tool::highlighter, QStringLiteral("highlighter")},
        {Tool::text, QStringLiteral("textformat")},
        {Tool::step, QStringLiteral("1.circle")},
        {Tool::redact, QStringLiteral("eye.slash")},
        {Tool::crop, QStringLiteral("crop")},
    };
    // The map is const and built on the first call; find is used because operator[] would need to
    // insert. A tool without an entry gets the question mark instead of an error.
    const auto found = symbols.find(tool);
    return found != symbols.end() ? found->second : QStringLiteral("questionmark");
}

QString toolHelp(const Strings& strings, Tool tool)
{
    // The shortcut is raised to upper case for display only, so a key stored as "a" reads as "A"
    // in the tip.
    return strings.format(S::toolTip, strings.name(tool), QString(shortcut(tool)).toUpper());
}

EditorToolbar::EditorToolbar(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    const Strings& strings = model_->app().strings();
    setFixedHeight(barHeight);

    auto* layout = Box::row(this, 10);
    // widestWidth adds the same two outer spaces and reads the spacing from this layout, so a
    // change to how the bar is laid out has to be followed there.
    layout->setContentsMargins(leadingSpace, 0, trailingSpace, 0);

    auto* tools = new ToolGroup;
    auto* toolRow = Box::row(tools, 2);
    toolRow->setContentsMargins(3, 3, 3, 3);
    for (Tool tool : allTools) {
        auto* button = new ToolButton(toolSymbol(tool));
        button->setHelp(toolHelp(strings, tool));
        // Also when it is the current tool: the model drops a pending crop on every choice.
        connect(button, &QAbstractButton::clicked, this, [this, tool] { model_->setTool(tool); });
        toolRow->addWidget(button);
        toolButtons_[tool] = button;
    }
    // A fixed policy holds the plate at its size hint, so spare width goes to the flexible space
    // and not into the plate.
    tools->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(tools);
    tools_ = tools;

    drawingControls_ = new QWidget;
    auto* drawing = Box::row(drawingControls_, 10);
    auto* divider = new Divider(Qt::Vertical);
    divider->setFixedHeight(22);
    drawing->addWidget(divider);
    // Kept as a member because widestWidth measures the row item by item; anything added to this
    // row has to be counted there as well.
    divider_ = divider;
    colorButton_ = new ColorButton(model_);
    drawing->addWidget(colorButton_);
    auto* sizes = new QWidget;
    auto* sizeRow = Box::row(sizes, 2);
    for (StrokeSize size : allStrokeSizes) {
        auto* button = new StrokeSizeButton(size);
        const QString help = strings[S::strokeSize] + QStringLiteral(": ") + strings.name(size);
        button->setToolTip(help);
        button->setAccessibleName(help);
        connect(button, &QAbstractButton::clicked, this,
                [this, size] { model_->setStrokeSize(size); });
        sizeRow->addWidget(button);
        sizeButtons_[size] = button;
    }
    drawing->addWidget(sizes);
    sizes_ = sizes;

    redactPicker_ = new SegmentedPicker;
    // The order of the segments is a contract with two places: the picked index selects from
    // allRedactStyles, and refresh shows segment 0 for pixelate and 1 for the other style.
    redactPicker_->setSegments({strings[S::pixelate], strings[S::blur]});
    redactPicker_->setAccessibleName(strings[S::toolRedact]);
    connect(redactPicker_, &SegmentedPicker::picked, this, [this](int index) {
        model_->setRedactStyle(allRedactStyles.at(static_cast<size_t>(index)));
    });
    drawing->addWidget(redactPicker_);
    textPicker_ = new SegmentedPicker;
    textPicker_->setSegments({strings[S::textLabel], strings[S::textPlain]});
    textPicker_->setAccessibleName(strings[S::toolText]);
    connect(textPicker_, &SegmentedPicker::picked, this,
            [this](int index) { model_->setTextFilled(index == 0); });
    drawing->addWidget(textPicker_);
    for (auto* picker : {redactPicker_, textPicker_}) {
        // Without this a click could move the keyboard focus to the picker; now it stays with the
        // widget that had it.
        picker->setFocusPolicy(Qt::NoFocus);
        picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    layout->addWidget(drawingControls_);

    cropControls_ = new QWidget;
    auto* crop = Box::row(cropControls_, 8);
    resetCrop_ = new PushButton;
    resetCrop_->setText(strings[S::resetCrop]);
    connect(resetCrop_, &QAbstractButton::clicked, this, [this] { model_->resetCrop(); });
    cancelCrop_ = new PushButton;
    cancelCrop_->setText(strings[S::cancel]);
    connect(cancelCrop_, &QAbstractButton::clicked, this, [this] { model_->cancelCrop(); });
    applyCrop_ = new PushButton;
    applyCrop_->setText(strings[S::applyCrop]);
    applyCrop_->setKind(PushButton::Kind::prominent);
    connect(applyCrop_, &QAbstractButton::clicked, this, [this] { model_->applyPendingCrop(); });
    for (auto* button : {resetCrop_, cancelCrop_, applyCrop_}) {
        button->setFocusPolicy(Qt::NoFocus);
        crop->addWidget(button);
    }
    layout->addWidget(cropControls_);

    // Spare width collects here and pushes undo and redo to the trailing end. The 8 is only a
    // hint: an Expanding spacer may shrink to nothing, so widestWidth leaves it out.
    layout->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* history = new QWidget;
    auto* historyRow = Box::row(history, 2);
    undo_ = new ToolButton(QStringLiteral("arrow.uturn.backward"));
    undo_->setHelp(strings[S::undo]);
    connect(undo_, &QAbstractButton::clicked, this, [this] { model_->undo(); });
    redo_ = new ToolButton(QStringLiteral("arrow.uturn.forward"));
    redo_->setHelp(strings[S::redo]);
    connect(redo_, &QAbstractButton::clicked, this, [this] { model_->redo(); });
    historyRow->addWidget(undo_);
    historyRow->addWidget(redo_);
    history->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(history);
    history_ = history;

    connect(model_.get(), &EditorModel::changed, this, &EditorToolbar::refresh);
    refresh();
}

int EditorToolbar::widestWidth() const
{
    // An item's width as the bar's layouts give it when there is room: its size hint within
    // its least and greatest widths, whether it shows now or not.
    const auto natural = [](const QWidget* item) {
        // A size hint can be asked of a hidden widget too. The containers' own hints would not do,
        // because a Qt layout leaves hidden items out of its hint and the result would vary with
        // the current tool.
        return std::clamp(item->sizeHint().width(), item->minimumWidth(), item->maximumWidth());
    };
    const auto row = [&](const QLayout* layout, std::initializer_list<const QWidget*> items) {
        int width = 0;
        for (const QWidget* item : items)
            width += natural(item);
        // There is one gap fewer than there are items: widths of 40, 30 and 50 with a spacing of 8
        // give 120 + 16 = 136.
        return width + layout->spacing() * (static_cast<int>(items.size()) - 1);
    };
    // At most one picker shows at a time, so only the wider one counts; the line below adds the
    // gap in front of it.
    const int pickers = std::max(natural(redactPicker_), natural(textPicker_));
    const int drawing = row(drawingControls_->layout(), {divider_, colorButton_, sizes_}) +
                        drawingControls_->layout()->spacing() + pickers;
    const int crop = row(cropControls_->layout(), {resetCrop_, cancelCrop_, applyCrop_});
    // The flexible space may close up; it takes no spacing of its own.
    const int spacing = layout()->spacing();
    // The drawing and crop groups take turns in the same place, hence the larger of the two. The
    // two spacings are the gaps before and after that group.
    return leadingSpace + natural(tools_) + spacing + std::max(drawing, crop) + spacing +
           natural(history_) + trailingSpace;
}

void EditorToolbar::refresh()
{
    // One snapshot drives the visibility and enabled states below, so they all describe the same
    // moment of the model.
    const ToolbarComposition composition = composeToolbar(*model_);
    composition_ = composition;

    for (const auto& [tool, button] : toolButtons_)
        button->showOn(tool == composition.chosenTool);

    // These two calls take opposite values, so exactly one of the groups is set to show.
    drawingControls_->setVisible(!composition.cropControls);
    cropControls_->setVisible(composition.cropControls);
    // Both pickers live inside drawingControls_, so neither appears while that group is hidden,
    // whatever is set here.
    redactPicker_->setVisible(composition.context == ContextControls::redactStyle);
    textPicker_->setVisible(composition.context == ContextControls::textStyle);
    resetCrop_->setVisible(composition.resetCropShown);
    applyCrop_->setEnabled(composition.applyEnabled);
    undo_->setEnabled(composition.undoEnabled);
    redo_->setEnabled(composition.redoEnabled);

    colorButton_->refresh();
    const StrokeSize size = model_->strokeSize();
    for (const auto& [each, button] : sizeButtons_)
        button->showOn(each == size);
    // These indices must stay the inverse of what the picked handlers do, or a choice would show
    // the wrong segment after the model reports it.
    redactPicker_->showCurrent(model_->redactStyle() == RedactStyle::pixelate ? 0 : 1);
    textPicker_->showCurrent(model_->textFilled() ? 0 : 1);
}

} // namespace omrel
