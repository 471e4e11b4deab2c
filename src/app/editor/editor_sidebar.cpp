/*
 * Builds the editor's right-hand panel and ties its controls to the model in a loop. What the user
 * does goes to the model, and the model's changed signal brings the sections back to refresh,
 * which reads the document again and sets the controls. The sections defined here connect first
 * and then call refresh once, so that they show the state the model already has. The panel stacks
 * the sections in a scroll area and adapts its right margin as the scroll bar comes and goes.
 */
#include "app/editor/editor_sidebar.hpp"

#include "app/editor/background_section.hpp"
#include "app/editor/editor_model.hpp"
#include "app/editor/export_section.hpp"
#include "app/editor/sidebar_parts.hpp"
#include "app/widgets/box_layouts.hpp"
#include "app/widgets/divider.hpp"
#include "app/widgets/gesture_slider.hpp"
#include "app/widgets/pull_down.hpp"
#include "app/widgets/push_button.hpp"
#include "app/widgets/theme.hpp"
#include "app/widgets/toggle_switch.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace omrel {

namespace {

// Plain text is set because QLabel otherwise guesses the format, and a string that looks like
// markup would be drawn as rich text.
QLabel* calloutLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(Theme::TextStyle::callout));
    return label;
}

} // namespace

// Hands back a reference into the style, so that a slider's value can be assigned through it; the
// reference is good only as long as that style lives.
double& amount(BeautifyStyle& style, StyleAmount which)
{
    switch (which) {
    case StyleAmount::padding: return style.padding;
    case StyleAmount::corners: return style.cornerRadius;
    case StyleAmount::shadow: return style.shadow;
    case StyleAmount::inset: return style.inset;
    }
    // Reached by a value without a case above: a new enumerator left out of the switch would read
    // and edit the padding.
    return style.padding;
}

double amount(const BeautifyStyle& style, StyleAmount which)
{
    // The copy is not const, so the call below picks the reference overload and the mapping stays
    // in one switch. Passing style itself would pick this overload again and recurse without end.
    BeautifyStyle copy = style;
    return amount(copy, which);
}

QString sizeMenuTitle(const Strings& strings, SizePreset preset)
{
    const auto dimensions = dimensionsLabel(preset);
    return dimensions ? strings.name(preset) + QStringLiteral("  ") + *dimensions
                      : strings.name(preset);
}

StyleSection::StyleSection(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    const Strings& strings = model_->app().strings();
    auto* rows = Box::column(this, 10);
    const struct {
        StyleAmount which;
        S title;
        std::optional<S> help;
    } table[] = {{StyleAmount::padding, S::padding, std::nullopt},
                 {StyleAmount::corners, S::corners, std::nullopt},
                 {StyleAmount::shadow, S::shadow, std::nullopt},
                 {StyleAmount::inset, S::inset, S::insetHelp}};
    for (const auto& entry : table) {
        auto* rowWidget = new QWidget;
        auto* row = Box::row(rowWidget, 10);
        auto* title = calloutLabel(strings[entry.title]);
        // One width for all the titles, so the sliders start at the same place in each row.
        title->setFixedWidth(70);
        auto* slider = new GestureSlider;
        slider->setAccessibleName(strings[entry.title]);
        row->addWidget(title);
        row->addWidget(slider);
        if (entry.help)
            rowWidget->setToolTip(strings[*entry.help]);
        rows->addWidget(rowWidget);
        sliders_[entry.which] = slider;

        // The slots run after this constructor has returned, when table and entry are gone, so the
        // lambda takes the enumerator by value.
        const StyleAmount which = entry.which;
        const auto set = [this, which](double value) {
            model_->editLive([&](OmrelDocument& doc) { amount(doc.style, which) = value; });
        };
        // A drag is framed by these calls: beginContinuous first, editLive for each value,
        // endContinuous last. Both ends are needed for the drag to count as one step.
        connect(slider, &GestureSlider::gestureBegan, this, [this] { model_->beginContinuous(); });
        connect(slider, &GestureSlider::gestureValue, this, set);
        connect(slider, &GestureSlider::gestureEnded, this, [this] { model_->endContinuous(); });
        // Outside a gesture the model records each value as a step of its own.
        connect(slider, &GestureSlider::valueStepped, this, set);
    }

    auto* balanceRow = new QWidget;
    auto* row = Box::row(balanceRow, 10);
    auto* label = calloutLabel(strings[S::balance]);
    balance_ = new ToggleSwitch;
    balance_->setAccessibleName(strings[S::balance]);
    label->setBuddy(balance_);
    row->addWidget(label);
    row->addStretch();
    row->addWidget(balance_);
    balanceRow->setToolTip(strings[S::balanceHelp]);
    rows->addWidget(balanceRow);
    // Qt emits clicked when the button is activated, not when setChecked is called, so a state set
    // from code does not come back as an edit.
    connect(balance_, &QAbstractButton::clicked, this, [this](bool on) { model_->setBalance(on); });

    connect(model_.get(), &EditorModel::changed, this, &StyleSection::refresh);
    refresh();
}

void StyleSection::refresh()
{
    const BeautifyStyle& style = model_->doc().style;
    // A slider in a gesture keeps its handle under the pointer.
    for (const auto& [which, slider] : sliders_)
        slider->showFraction(amount(style, which));
    balance_->showOn(style.balance);
}

SizeSection::SizeSection(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    const Strings& strings = model_->app().strings();
    auto* rows = Box::column(this, 8);
    rows->addWidget(new SectionTitle(strings[S::outputSize]));
    menu_ = new PullDown;
    menu_->setAccessibleName(strings[S::outputSize]);
    QStringList titles;
    for (SizePreset preset : allSizePresets)
        titles << sizeMenuTitle(strings, preset);
    menu_->setItems(titles);
    rows->addWidget(menu_);
    connect(menu_, &PullDown::chosen, this, [this](int index) {
        // The index is a place in allSizePresets, which also gave the menu its order: index 2 is
        // the third preset. An index out of range makes at() throw, and so does a negative one,
        // which the cast turns into a huge number.
        model_->setSizePreset(allSizePresets.at(static_cast<size_t>(index)));
    });
    connect(model_.get(), &EditorModel::changed, this, &SizeSection::refresh);
    refresh();
}

void SizeSection::refresh()
{
    const SizePreset current = model_->doc().style.sizePreset;
    const auto found = std::find(allSizePresets.begin(), allSizePresets.end(), current);
    // A preset absent from allSizePresets would give an index one past the last item, so each
    // preset a document can hold belongs in that list.
    menu_->showCurrent(static_cast<int>(found - allSizePresets.begin()));
    const QString title = model_->app().strings().name(current);
    // The closed button carries the name alone, without the dimensions its menu rows show.
    // Comparing first spares a repaint when the model changed in some other way.
    if (menu_->text() != title) {
        menu_->setText(title);
        menu_->update();
    }
}

TextSection::TextSection(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    const Strings& strings = model_->app().strings();
    auto* rows = Box::column(this, 8);
    rows->addWidget(new SectionTitle(strings[S::textSection]));
    button_ = new PushButton;
    button_->setSymbol(QStringLiteral("text.viewfinder"));
    button_->setText(strings[S::copyText]);
    rows->addWidget(button_, 0, Qt::AlignLeft);
    connect(button_, &QAbstractButton::clicked, this, [this] { model_->copyText(); });
    connect(model_.get(), &EditorModel::changed, this, &TextSection::refresh);
    refresh();
}

void TextSection::refresh()
{
    // EditorModel::copyText returns at once while a recognition runs; the disabled button makes
    // that visible.
    button_->setEnabled(!model_->isRecognizing());
}

Sidebar::Sidebar(std::shared_ptr<EditorModel> model, QWidget* parent) : QWidget(parent)
{
    setFixedWidth(panelWidth);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* layout = Box::column(this, 0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);

    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    auto* sections = Box::column(column_, 18);
    // The side margins are narrower than the top and bottom ones by ringRoom. The background
    // section sits directly within them, while the other sections go through insetRow.
    const int side = SidebarMetrics::padding - SidebarMetrics::ringRoom;
    sections->setContentsMargins(side, SidebarMetrics::padding, side, SidebarMetrics::padding);
    background_ = new BackgroundSection(model);
    style_ = new StyleSection(model);
    size_ = new SizeSection(model);
    text_ = new TextSection(model);
    sections->addWidget(background_);
    sections->addWidget(insetRow(style_));
    sections->addWidget(insetRow(size_));
    sections->addWidget(insetRow(text_));
    // Takes the spare height when the sections are shorter than the panel, so they stay together
    // at the top.
    sections->addStretch();
    scroll_->setWidget(column_);
    layout->addWidget(scroll_, 1);

    layout->addWidget(new Divider(Qt::Horizontal));
    export_ = new ExportSection(model);
    layout->addWidget(export_);

    // The filter reads scroll_ and the layout of column_, so it is installed once both exist.
    scroll_->verticalScrollBar()->installEventFilter(this);
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event)
{
    // The bar showing or hiding is what changes the width left for the column. The event is only
    // observed: the base class's answer lets it go on to the bar.
    if (watched == scroll_->verticalScrollBar() &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        fitToScrollBar();
    return QWidget::eventFilter(watched, event);
}

void Sidebar::fitToScrollBar()
{
    // A scroll bar takes its width from the right padding, so the swatch grid never has to be
    // cut.
    const QScrollBar* bar = scroll_->verticalScrollBar();
    const int side = SidebarMetrics::padding - SidebarMetrics::ringRoom;
    // What the grid needs: its 240 and the left margin.
    const int room = panelWidth - side - SwatchButton::side * 6;
    // With a side of 14 and a bar 10 wide, room is 276 - 14 - 240 = 22; the wish is 14 - 10 + 6 =
    // 10, the ceiling 22 - 10 = 12, so the margin is 10. The inner max keeps the ceiling from
    // falling below zero, since std::clamp is undefined when its bounds are reversed.
    const int right = bar->isVisible()
                          ? std::clamp(side - bar->width() + 6, 0, std::max(0, room - bar->width()))
                          : side;
    QMargins margins = column_->layout()->contentsMargins();
    margins.setRight(right);
    column_->layout()->setContentsMargins(margins);
}

} // namespace omrel
