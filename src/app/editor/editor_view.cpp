/*
 * Lays out an editor window's content and keeps the status pill in step with the model. The view
 * stacks toolbar, divider and canvas area in a column that takes the spare width, and puts a
 * second divider and the sidebar to its right. After construction the model's signals drive it: a
 * status change runs showStatus, and a document change repaints the canvas.
 */
#include "app/editor/editor_view.hpp"

#include "app/editor/editor_model.hpp"
#include "app/editor/editor_sidebar.hpp"
#include "app/editor/editor_toolbar.hpp"
#include "app/widgets/box_layouts.hpp"
#include "app/widgets/divider.hpp"
#include "app/widgets/status_pill.hpp"
#include "app/widgets/theme.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace omrel {

// The header states both sizes as its own numbers; changing one side alone stops the build here,
// before sums such as leastWidth go wrong.
static_assert(EditorView::toolbarHeight == EditorToolbar::barHeight);
static_assert(EditorView::sidebarWidth == Sidebar::panelWidth);

CanvasArea::CanvasArea(QWidget* canvas, QWidget* parent)
    : QWidget(parent), canvas_(canvas), pill_(new StatusPill(this))
{
    // setParent hides a widget, so show must follow it. The canvas also lands on top of its new
    // siblings, and the pill was made earlier, so it is raised again.
    canvas_->setParent(this);
    canvas_->show();
    pill_->raise();
}

void CanvasArea::placePill()
{
    const QSize size = pill_->sizeHint();
    // The capsule, not its shadow margin, sits pillSpace above the lower edge.
    const int bottom = height() - pillSpace + StatusPill::shadowMargin;
    // Centred across. In an area of 800 by 600 with a hint of 200 by 50 and, say, a shadow margin
    // of 10, bottom is 596 and the pill sits at 300, 546.
    pill_->setGeometry((width() - size.width()) / 2, bottom - size.height(), size.width(),
                       size.height());
}

void CanvasArea::resizeEvent(QResizeEvent* event)
{
    // No layout manages these two children, so each resize has to place both by hand.
    canvas_->setGeometry(rect());
    placePill();
    QWidget::resizeEvent(event);
}

void CanvasArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::underPage(*this));
}

EditorView::EditorView(std::shared_ptr<EditorModel> model, QWidget* canvas, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    auto* row = Box::row(this, 0);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new EditorToolbar(model_);
    column->addWidget(toolbar_);
    column->addWidget(new Divider(Qt::Horizontal));
    area_ = new CanvasArea(canvas);
    column->addWidget(area_, 1);
    row->addLayout(column, 1);

    row->addWidget(new Divider(Qt::Vertical));
    sidebar_ = new Sidebar(model_);
    row->addWidget(sidebar_);

    connect(model_.get(), &EditorModel::statusChanged, this, &EditorView::showStatus);
    // The canvas draws what the model holds; any change may alter it.
    connect(model_.get(), &EditorModel::changed, area_->canvas(), qOverload<>(&QWidget::update));
    // Shows a status the model already had before the connection was made.
    showStatus();
}

int EditorView::leastWidth() const
{
    // A toolbar needing 700 gives 700 + 1 + 276 = 977.
    return toolbar_->widestWidth() + dividerThickness + sidebarWidth;
}

StatusPill* EditorView::statusPill() const
{
    return area_->pill();
}

void EditorView::showStatus()
{
    StatusPill* pill = area_->pill();
    if (const auto& status = model_->status()) {
        pill->setMessage(*status, model_->statusIsError());
        // The new text can change the size hint, so placing comes after setMessage and before the
        // pill appears.
        area_->placePill();
        pill->fadeIn();
    } else {
        // The last text stays while the pill fades.
        pill->fadeOut();
    }
}

} // namespace omrel
