/*
 * Builds the export controls of an editor: format and scale pickers, the output size in pixels,
 * copy and save buttons and a tile to drag the image out. A pick is written to the program's
 * settings and not kept here. Refresh reads the settings and the model's output size back into the
 * pickers and the label, once at the end of construction and again on each changed signal of the
 * model.
 */
#include "app/editor/export_section.hpp"

#include "app/editor/drag_out_tile.hpp"
#include "app/editor/editor_model.hpp"
#include "app/widgets/push_button.hpp"
#include "app/widgets/segmented_picker.hpp"
#include "app/widgets/theme.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace omrel {

namespace {

// A value missing from the array gives N, one past the last position, so callers must pass a
// listed value.
template <class T, size_t N> int indexOf(const std::array<T, N>& all, T value)
{
    return static_cast<int>(std::find(all.begin(), all.end(), value) - all.begin());
}

// Halves round away from zero, so 1279.5 gives "1280". An infinite or NaN value has no defined
// llround result and is shown as "0".
QString wholeNumber(double value)
{
    return QString::number(std::isfinite(value) ? std::llround(value) : 0LL);
}

} // namespace

ExportSection::ExportSection(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    const Strings& strings = model_->app().strings();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(10);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(8);
    format_ = new SegmentedPicker;
    QStringList formats;
    for (ExportFormat format : allExportFormats)
        formats << displayName(format);
    // The segments follow the order of allExportFormats, so a segment's index is also its array
    // position. The picked handler and refresh both rely on this, and the scale picker works the
    // same way.
    format_->setSegments(formats);
    format_->setAccessibleName(strings[S::format]);
    format_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scale_ = new SegmentedPicker;
    QStringList scales;
    for (ExportScale scale : allExportScales)
        scales << label(scale);
    scale_->setSegments(scales);
    scale_->setAccessibleName(strings[S::scale]);
    // The fixed width leaves the rest of the row to the expanding format picker.
    scale_->setFixedWidth(84);
    pickers->addWidget(format_);
    pickers->addWidget(scale_);
    column->addLayout(pickers);
    // Settings of the whole program: every editor sees the change, and it is saved at once.
    connect(format_, &SegmentedPicker::picked, this, [this](int index) {
        // A negative index turns into a huge size_t, so at() throws for it as for one past the
        // end, and no setting is changed.
        const ExportFormat format = allExportFormats.at(static_cast<size_t>(index));
        model_->app().update([format](AppSettings& s) { s.exportFormat = format; });
    });
    connect(scale_, &SegmentedPicker::picked, this, [this](int index) {
        const ExportScale scale = allExportScales.at(static_cast<size_t>(index));
        model_->app().update([scale](AppSettings& s) { s.exportScale = scale; });
    });

    pixels_ = new QLabel;
    // Keeps the label from interpreting markup in the translated text.
    pixels_->setTextFormat(Qt::PlainText);
    pixels_->setFont(Theme::font(Theme::TextStyle::caption));
    QPalette quiet = pixels_->palette();
    quiet.setColor(QPalette::WindowText, Theme::secondary(*this));
    pixels_->setPalette(quiet);
    column->addWidget(pixels_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    copy_ = new PushButton;
    copy_->setText(strings[S::copyImage]);
    copy_->setSymbol(QStringLiteral("doc.on.doc"));
    copy_->setKind(PushButton::Kind::prominent);
    // Only displays the platform's key text, such as Ctrl+C; the button gets no shortcut of its
    // own here.
    copy_->setToolTip(QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText));
    save_ = new PushButton;
    save_->setText(strings[S::saveImage]);
    save_->setSymbol(QStringLiteral("square.and.arrow.down"));
    save_->setToolTip(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText));
    for (PushButton* button : {copy_, save_}) {
        button->setControlSize(PushButton::Size::large);
        // Equal halves, whatever the titles need.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Ignored drops the size hints and the equal stretch shares the row: at 248 wide, the
        // spacing of 8 leaves 240, so each button gets 120.
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);
    connect(copy_, &QAbstractButton::clicked, this, [this] { model_->copyToClipboard(); });
    // The dialog belongs to this editor's window, whichever window is active.
    connect(save_, &QAbstractButton::clicked, this, [this] { model_->save(window()); });

    tile_ = new DragOutTile(model_);
    column->addWidget(tile_);

    connect(model_.get(), &EditorModel::changed, this, &ExportSection::refresh);
    // Gives the pickers and the size label their first values, so it has to run after all three
    // are made.
    refresh();
}

void ExportSection::refresh()
{
    const AppSettings& settings = model_->app().settings();
    format_->showCurrent(indexOf(allExportFormats, settings.exportFormat));
    scale_->showCurrent(indexOf(allExportScales, settings.exportScale));
    const QSizeF size = model_->outputPixelSize();
    const QString text = model_->app().strings().format(S::outputPixels, wholeNumber(size.width()),
                                                        wholeNumber(size.height()));
    // Leaves the label alone while the rounded size reads the same, as when a width goes from
    // 1279.6 to 1280.2.
    if (pixels_->text() != text)
        pixels_->setText(text);
}

} // namespace omrel
