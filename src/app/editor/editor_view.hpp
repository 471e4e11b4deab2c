#pragma once

#include <QWidget>

#include <memory>

namespace omrel {

class EditorModel;
class EditorToolbar;
class Sidebar;
class StatusPill;

// The canvas's place in the window: the canvas fills it, and the status pill floats over its
// lower part while the editor has a status text.
class CanvasArea final : public QWidget {
    Q_OBJECT

public:
    // Between the pill's capsule and the area's lower edge.
    static constexpr int pillSpace = 14;

    CanvasArea(QWidget* canvas, QWidget* parent = nullptr);

    QWidget* canvas() const { return canvas_; }
    StatusPill* pill() const { return pill_; }
    void placePill();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* canvas_;
    StatusPill* pill_;
};

// The whole content of an editor window: the toolbar across the top, the canvas below it and
// the sidebar at the right, with one-pixel dividers between them.
class EditorView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int toolbarHeight = 52;
    static constexpr int sidebarWidth = 276;
    static constexpr int dividerThickness = 1;

    // The canvas is made by the window and shown here as it is; it is never replaced.
    EditorView(std::shared_ptr<EditorModel> model, QWidget* canvas, QWidget* parent = nullptr);

    // The least width that shows the toolbar, in any of its compositions, beside the sidebar
    // without cutting a text.
    int leastWidth() const;

    EditorToolbar* toolbar() const { return toolbar_; }
    Sidebar* sidebar() const { return sidebar_; }
    CanvasArea* canvasArea() const { return area_; }
    StatusPill* statusPill() const;

private:
    void showStatus();

    std::shared_ptr<EditorModel> model_;
    EditorToolbar* toolbar_;
    CanvasArea* area_;
    Sidebar* sidebar_;
};

} // namespace omrel
