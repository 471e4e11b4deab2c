#pragma once

#include "app/shared/menus.hpp"

#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenuBar;

namespace omrel {

class AppModel;
class CanvasView;
class EditorModel;
class EditorView;
class EditorWindowController;

// One editor's top-level window: the main menu as its own bar above the editor's view tree.
// Closing hides it; it goes when its controller goes.
class EditorWindow final : public QWidget {
    Q_OBJECT

public:
    explicit EditorWindow(QWidget* parent = nullptr);

    // The controller it answers the Edit and File items for; none until the controller sets it.
    QPointer<EditorWindowController> editor;

    QMenuBar* menuBar() const { return menuBar_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMenuBar* menuBar_ = nullptr;
};

// Builds and owns the window, canvas and view tree of one editor model, routes the window's key
// presses to the canvas and tells its owner when the window closes.
class EditorWindowController final : public EditorWindowActions {
    Q_OBJECT

public:
    // The least content size; wider when the toolbar's texts need it (EditorView::leastWidth).
    static constexpr QSize minimumContentSize{940, 600};

    // Builds the canvas, the view tree, the window at its initial size (hidden) and its menu bar,
    // whose program commands go to `shellActions`.
    EditorWindowController(std::shared_ptr<EditorModel> model, ShellActions shellActions = {},
                           QObject* parent = nullptr);
    ~EditorWindowController() override; // deletes the window

    // Builds an editor of a small picture and draws its window into an image, never on a
    // screen, and lets it go: what the first editor of the run would otherwise load while a
    // person waits for it.
    static void warmUp(AppModel& app);

    // The content size for the model's document on a screen whose available area is
    // `screenArea` in points (none: no screen at all).
    static QSize initialSize(EditorModel& model, std::optional<QSizeF> screenArea);
    // The same on the primary screen (or the first screen, or none).
    static QSize initialSize(EditorModel& model);

    EditorModel& model() const { return *model_; }
    const std::shared_ptr<EditorModel>& sharedModel() const { return model_; }
    CanvasView& canvas() const { return *canvas_; }
    EditorView& view() const { return *view_; }
    EditorWindow& window() const { return *window_; }

    // Makes the window's first frame ready before it is shown, so that showing it only copies
    // pixels: lays the view tree out at the window's size as showing would, renders the canvas's
    // base image and has the system back the window's own pixels, the two at once. The shell
    // calls it once the window is where it will show; anything that changes before the first
    // paint is drawn then as always.
    void prepareFirstFrame();

    // Starts feeding the window's key presses to the canvas, once; later calls do nothing. The
    // shell calls it after showing the window and focusing the canvas.
    void installKeyMonitor();
    bool hasKeyMonitor() const;

    // Called when the window closes, after an inline text being typed was committed. The owner
    // releases the controller with deleteLater(), never from inside this call.
    std::function<void(EditorWindowController*)> onClose;

    // EditorWindowActions
    void undo() override;
    void redo() override;
    void copy() override;
    void deleteSelection() override;
    void save() override;
    void copyText() override;
    bool canUndo() const override;
    bool canRedo() const override;
    bool canDelete() const override;

private:
    friend class EditorWindow;
    void windowWillClose();

    std::shared_ptr<EditorModel> model_;
    CanvasView* canvas_ = nullptr;   // owned by the window's widget tree
    EditorView* view_ = nullptr;     // owned by the window's widget tree
    EditorWindow* window_ = nullptr; // owned here
    QObject* keyMonitor_ = nullptr;  // an application event filter; none until installed
    bool closed_ = false;
};

} // namespace omrel
