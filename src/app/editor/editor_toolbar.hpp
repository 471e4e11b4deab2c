#pragma once

#include "core/document/annotation.hpp"
#include "core/settings/strings.hpp"

#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace omrel {

class ColorButton;
class EditorModel;
class PushButton;
class SegmentedPicker;
class StrokeSizeButton;
class ToolButton;

// The style picker that follows the colour and size controls, if any.
enum class ContextControls { none, redactStyle, textStyle };

// What the toolbar shows for a state of the editor: everything it decides, and nothing it
// draws. Kept apart from the widgets so that it is tested without them.
struct ToolbarComposition {
    Tool chosenTool = Tool::arrow;
    // The crop controls in place of the divider, colour, sizes and context controls.
    bool cropControls = false;
    ContextControls context = ContextControls::none;
    bool resetCropShown = false;
    bool applyEnabled = false;
    bool undoEnabled = false;
    bool redoEnabled = false;

    bool operator==(const ToolbarComposition&) const = default;
};

// The redaction style for the redact tool or a selected redaction, else the text style for
// the text tool or a selected text label, else none.
ContextControls contextControls(Tool tool, const std::optional<Annotation>& selected);
ToolbarComposition composeToolbar(const EditorModel& model);

// The symbol of each tool's button; "questionmark" for a tool without one.
QString toolSymbol(Tool tool);
// "Arrow (A)": the tool's name and its shortcut letter in upper case.
QString toolHelp(const Strings& strings, Tool tool);

// The strip across the top of an editor window: tools, drawing options or crop controls, and
// undo and redo. Its widgets are made once and refreshed in place from the model.
class EditorToolbar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 52;
    // On this desktop the title bar is the window manager's, above the content, so the row
    // starts at the same margin as it ends rather than clearing window buttons.
    static constexpr int leadingSpace = 12;
    static constexpr int trailingSpace = 12;

    explicit EditorToolbar(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    void refresh();
    const ToolbarComposition& composition() const { return composition_; }
    // The width that shows every composition of the bar, in this language, without cutting a
    // text or squeezing a control: the widest of the drawing controls with either style picker
    // and of the crop controls with all three buttons.
    int widestWidth() const;

    ToolButton* toolButton(Tool tool) const { return toolButtons_.at(tool); }
    ToolButton* undoButton() const { return undo_; }
    ToolButton* redoButton() const { return redo_; }
    ColorButton* colorButton() const { return colorButton_; }
    StrokeSizeButton* strokeSizeButton(StrokeSize size) const { return sizeButtons_.at(size); }
    SegmentedPicker* redactStylePicker() const { return redactPicker_; }
    SegmentedPicker* textStylePicker() const { return textPicker_; }
    PushButton* resetCropButton() const { return resetCrop_; }
    PushButton* cancelCropButton() const { return cancelCrop_; }
    PushButton* applyCropButton() const { return applyCrop_; }

private:
    std::shared_ptr<EditorModel> model_;
    ToolbarComposition composition_;
    std::map<Tool, ToolButton*> toolButtons_;
    QWidget* tools_;
    QWidget* drawingControls_;
    QWidget* divider_;
    QWidget* sizes_;
    ColorButton* colorButton_;
    std::map<StrokeSize, StrokeSizeButton*> sizeButtons_;
    SegmentedPicker* redactPicker_;
    SegmentedPicker* textPicker_;
    QWidget* cropControls_;
    PushButton* resetCrop_;
    PushButton* cancelCrop_;
    PushButton* applyCrop_;
    ToolButton* undo_;
    ToolButton* redo_;
    QWidget* history_;
};

} // namespace omrel
