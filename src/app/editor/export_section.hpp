#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace omrel {

class DragOutTile;
class EditorModel;
class PushButton;
class SegmentedPicker;

// The foot of the sidebar: the export format and scale (settings of the whole program), the
// pixel size of the export, Copy and Save, and the tile that drags the image out.
class ExportSection final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 16;

    explicit ExportSection(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    void refresh();

    SegmentedPicker* formatPicker() const { return format_; }
    SegmentedPicker* scalePicker() const { return scale_; }
    QLabel* pixelCount() const { return pixels_; }
    PushButton* copyButton() const { return copy_; }
    PushButton* saveButton() const { return save_; }
    DragOutTile* dragTile() const { return tile_; }

private:
    std::shared_ptr<EditorModel> model_;
    SegmentedPicker* format_;
    SegmentedPicker* scale_;
    QLabel* pixels_;
    PushButton* copy_;
    PushButton* save_;
    DragOutTile* tile_;
};

} // namespace omrel
