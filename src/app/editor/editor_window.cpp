#include "app/editor/editor_window.hpp"

#include "app/editor/canvas_view.hpp"
#include "app/editor/editor_model.hpp"
#include "app/editor/editor_view.hpp"
#include "app/shared/focus_responder.hpp"
#include "app/widgets/box_layouts.hpp"
#include "core/document/color.hpp"
#include "core/document/layout.hpp"
#include "core/image/image_memory.hpp"
#include "core/settings/strings.hpp"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>
#include <thread>

namespace omrel {

namespace {

// Room the window adds around the framed image: the canvas's margin on both sides, the sidebar
// with its divider across, the toolbar with its divider down.
constexpr double canvasMargins = 2 * CanvasView::margin;
constexpr double sidebarRoom = EditorView::sidebarWidth + EditorView::dividerThickness;
constexpr double toolbarRoom = EditorView::toolbarHeight + EditorView::dividerThickness;
constexpr QSizeF smallestInitial{960, 620};
constexpr QSizeF noScreenLargest{1296, 810};
constexpr double screenShare = 0.9;

// Whether a dialog that takes the window's input is open: one of its own (the save dialog) or
// one that blocks the whole program. Keys then belong to the dialog.
bool blockedByDialog(const QWidget& window)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != &window && modal->windowModality() == Qt::ApplicationModal)
        return true;
    const auto dialogs = window.findChildren<QDialog*>();
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog* dialog) {
        return dialog->isVisible() && dialog->windowModality() != Qt::NonModal;
    });
}

// Hands the window's key presses to the canvas before the focused control sees them, so that
// the tool letters, Delete, Escape, Return and the arrows work whichever control has the focus.
class EditorKeyMonitor final : public QObject {
public:
    explicit EditorKeyMonitor(EditorWindowController& controller)
        : QObject(&controller), controller_(&controller)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        EditorWindowController* controller = controller_.data();
        if (!controller)
            return false;
        EditorWindow& window = controller->window();
        auto* receiver = static_cast<QWidget*>(watched);
        if (receiver->window() != &window)
            return false;
        // A press travels from the focused widget up through its parents while no one takes it,
        // and passes here at each step: it is looked at once, where it starts.
        QWidget* focus = window.focusWidget();
        if (receiver != (focus ? focus : &window))
            return false;
        CanvasView& canvas = controller->canvas();
        // The canvas asks itself when it has the focus; asking here too would ask twice.
        if (receiver == &canvas)
            return false;
        if (blockedByDialog(window) || FocusResponder::textField(focus) || canvas.isEditingText())
            return false;
        return canvas.handleKey(static_cast<QKeyEvent*>(event));
    }

private:
    QPointer<EditorWindowController> controller_;
};

} // namespace

EditorWindow::EditorWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    auto* layout = Box::column(this, 0);
    menuBar_ = new QMenuBar(this);
    layout->setMenuBar(menuBar_);
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    // A dialog left open on a closed window could still write a file the user no longer sees
    // being saved; the window takes its dialogs with it, as cancelled. Those opened from a
    // dialog go first, so none of them answers for a dialog already gone.
    const auto dialogs = findChildren<QDialog*>();
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        if ((*it)->isVisible())
            (*it)->reject();
    }
    event->accept();
    if (EditorWindowController* controller = editor.data())
        controller->windowWillClose();
}

EditorWindowController::EditorWindowController(std::shared_ptr<EditorModel> model,
                                               ShellActions shellActions, QObject* parent)
    : EditorWindowActions(parent), model_(std::move(model))
{
    canvas_ = new CanvasView(model_);
    view_ = new EditorView(model_, canvas_);
    const QSize size = initialSize(*model_);

    window_ = new EditorWindow;
    const Strings& strings = model_->app().strings();
    window_->setWindowTitle(strings[S::appName]);
    // Wider where the language's texts need it, so no button of the toolbar is cut.
    const QSize minimum = minimumContentSize.expandedTo(QSize(view_->leastWidth(), 0));
    view_->setMinimumSize(minimum);
    window_->layout()->addWidget(view_);
    buildMainMenu(window_->menuBar(), strings, shellActions, this);
    // The menu bar comes on top of the content's size; the minimum keeps a small screen's size
    // from squeezing the view tree.
    const QSize content = size.expandedTo(minimum);
    const int bar = window_->menuBar()->heightForWidth(content.width());
    window_->resize(content.width(),
                    content.height() + (bar > 0 ? bar : window_->menuBar()->sizeHint().height()));
    // Keys go to the canvas from the start; a control the user picks takes them over.
    canvas_->setFocus(Qt::OtherFocusReason);

    // Menu items must be current before the next key press: a disabled item's shortcut never
    // fires.
    connect(model_.get(), &EditorModel::undoStateChanged, this,
            &EditorWindowActions::editStateChanged);
    connect(model_.get(), &EditorModel::selectionChanged, this,
            &EditorWindowActions::editStateChanged);
    window_->editor = this;
}

EditorWindowController::~EditorWindowController()
{
    if (keyMonitor_)
        qApp->removeEventFilter(keyMonitor_);
    delete window_;
}

QSize EditorWindowController::initialSize(EditorModel& model, std::optional<QSizeF> screenArea)
{
    const QSizeF largest = screenArea ? *screenArea * screenShare : noScreenLargest;
    QSizeF canvas;
    if (const auto prepared = model.preparedImage(model.doc()))
        canvas = Layout::compute(prepared->sourceRect, model.doc().style).canvasSize;
    const double wantedWidth =
        std::max(smallestInitial.width(), canvas.width() + canvasMargins + sidebarRoom);
    const double wantedHeight =
        std::max(smallestInitial.height(), canvas.height() + canvasMargins + toolbarRoom);
    return QSize(static_cast<int>(roundHalfAway(std::min(largest.width(), wantedWidth))),
                 static_cast<int>(roundHalfAway(std::min(largest.height(), wantedHeight))));
}

QSize EditorWindowController::initialSize(EditorModel& model)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    return initialSize(model, screen ? std::optional<QSizeF>(screen->availableGeometry().size())
                                     : std::nullopt);
}

void EditorWindowController::prepareFirstFrame()
{
    // The native window first: it knows the screen, and so the pixel ratio, and holds the
    // backing store.
    window_->winId();
    window_->ensurePolished();
    window_->layout()->activate();
    view_->layout()->activate();
    // As the area places it once it is shown.
    canvas_->setGeometry(view_->canvasArea()->rect());

    // The window's pixels, as many as its screen has for it, come fresh from the system; their
    // pages are had now on the other cores while this thread renders the canvas.
    QBackingStore* store = window_->backingStore();
    // Joined on every way out.
    std::jthread toucher;
    if (store) {
        store->resize(window_->size());
        store->beginPaint(QRegion());
        QPaintDevice* device = store->paintDevice();
        if (device && device->devType() == QInternal::Image) {
            auto* pixels = static_cast<QImage*>(device);
            uchar* bits = pixels->bits();
            const qsizetype bytes = pixels->sizeInBytes();
            try {
                toucher = std::jthread([bits, bytes] { ImageMemory::touchPages(bits, bytes); });
            } catch (const std::system_error&) {
                // Then the first paint touches them, as it would have.
            }
        }
    }
    canvas_->prepareBaseImage();
    if (toucher.joinable())
        toucher.join();
    if (store)
        store->endPaint();
}

void EditorWindowController::warmUp(AppModel& app)
{
    QImage picture(QSize(320, 200), QImage::Format_RGB32);
    picture.fill(Qt::white);
    EditorWindowController editor(
        EditorModel::create(SourceImage(std::move(picture), 1), app, QDateTime::currentDateTime()));
    QImage window(editor.window().size(), QImage::Format_ARGB32_Premultiplied);
    editor.window().render(&window);
}

void EditorWindowController::installKeyMonitor()
{
    if (keyMonitor_ || !qApp)
        return;
    keyMonitor_ = new EditorKeyMonitor(*this);
    qApp->installEventFilter(keyMonitor_);
}

bool EditorWindowController::hasKeyMonitor() const
{
    return keyMonitor_ != nullptr;
}

void EditorWindowController::windowWillClose()
{
    if (closed_)
        return;
    closed_ = true;
    if (keyMonitor_) {
        qApp->removeEventFilter(keyMonitor_);
        delete keyMonitor_;
        keyMonitor_ = nullptr;
    }
    canvas_->commitTextEditing();
    if (onClose)
        onClose(this);
}

void EditorWindowController::undo()
{
    model_->undo();
}

void EditorWindowController::redo()
{
    model_->redo();
}

void EditorWindowController::copy()
{
    model_->copyToClipboard();
}

void EditorWindowController::deleteSelection()
{
    model_->deleteSelection();
}

void EditorWindowController::save()
{
    model_->save(window_);
}

void EditorWindowController::copyText()
{
    model_->copyText();
}

bool EditorWindowController::canUndo() const
{
    return model_->canUndo();
}

bool EditorWindowController::canRedo() const
{
    return model_->canRedo();
}

bool EditorWindowController::canDelete() const
{
    return model_->selection().has_value();
}

} // namespace omrel
