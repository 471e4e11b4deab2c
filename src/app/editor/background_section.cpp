/*
 * Builds the sidebar section in which a background is chosen, and paints the swatches it shows.
 * Clicks and picked colours go to the model, whose changed signal comes back through refresh();
 * that sets the rings and the solid well from the document, so a swatch does not mark itself. A
 * picture takes a longer way: pickPicture() has the file decoded on a worker and finishImport()
 * applies it. Every choice made here takes a number from choices_, so that a slow picture cannot
 * replace something chosen after it.
 */
#include "app/editor/background_section.hpp"

#include "app/editor/editor_model.hpp"
#include "app/editor/sidebar_parts.hpp"
#include "app/shared/open_dialog.hpp"
#include "app/widgets/box_layouts.hpp"
#include "app/widgets/color_well.hpp"
#include "app/widgets/control_parts.hpp"
#include "app/widgets/painting.hpp"
#include "app/widgets/push_button.hpp"
#include "app/widgets/theme.hpp"
#include "core/base/delivery.hpp"
#include "core/base/detached_work.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace omrel {

namespace {

// Swatches per row of the grid: entry 8 lands in row 8 / 6 = 1, column 8 % 6 = 2, both counted
// from 0.
constexpr int columns = 6;

// Spreads the colours evenly along the line: four of them sit at 0, 1/3, 2/3 and 1. A single
// colour goes to 0, which also avoids dividing by count - 1 = 0.
QLinearGradient linearGradient(const std::vector<RGBA>& colors, double angle, const QRectF& square)
{
    const QLineF line = gradientLine(angle, square);
    QLinearGradient gradient(line.p1(), line.p2());
    const size_t count = colors.size();
    for (size_t i = 0; i < count; ++i) {
        const double at = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0;
        gradient.setColorAt(at, colors[i].toQColor());
    }
    return gradient;
}

} // namespace

// At 0° the line runs left to right, at 90° top to bottom. At 135° the cosine is -0.71 and the
// sine 0.71, so it goes from (0.85, 0.15) to (0.15, 0.85), upper right to lower left. It is one
// side long at every angle and so stops short of the corners on a diagonal; QLinearGradient fills
// the rest with the end colours.
QLineF gradientLine(double angle, const QRectF& square)
{
    const double radians = angle * std::numbers::pi / 180;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const auto at = [&](double u, double v) {
        return QPointF(square.left() + u * square.width(), square.top() + v * square.height());
    };
    return {at(0.5 - c / 2, 0.5 - s / 2), at(0.5 + c / 2, 0.5 + s / 2)};
}

void paintBackgroundSwatch(QPainter& painter, const QRectF& square, const Background& background,
                           const std::optional<QImage>& picture, const QColor& ink)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(square, 7, 7);
    // Intersecting keeps the fill inside a clip the caller may already have set.
    painter.setClipPath(shape, Qt::IntersectClip);

    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, background::Preset>) {
                const auto preset = BackgroundPreset::named(value.id);
                // This leaves just the visitor, so the border further down is still drawn.
                if (!preset)
                    return;
                if (const auto* gradient =
                        std::get_if<BackgroundPreset::GradientFill>(&preset->fill))
                    painter.fillRect(square,
                                     linearGradient(gradient->stops, gradient->angle, square));
                else
                    painter.fillRect(square, preset->colors().front().toQColor());
            } else if constexpr (std::is_same_v<T, background::Solid>) {
                painter.fillRect(square, value.color.toQColor());
            } else if constexpr (std::is_same_v<T, background::Gradient>) {
                painter.fillRect(square,
                                 linearGradient({value.from, value.to}, value.angle, square));
            } else if constexpr (std::is_same_v<T, background::Image>) {
                if (picture && !picture->isNull()) {
                    // Fills the square; what sticks out is cut off.
                    const QSizeF size = QSizeF(picture->size())
                                            .scaled(square.size(), Qt::KeepAspectRatioByExpanding);
                    // Centred, so that the excess is split evenly: a 200×100 picture in a square
                    // of 34 becomes 68×34 and loses 17 on the left and on the right.
                    const QRectF target(square.center() - QPointF(size.width(), size.height()) / 2,
                                        size);
                    painter.drawImage(target, *picture);
                } else {
                    painter.fillRect(square, QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.3f));
                }
            } else {
                paintCheckerboard(painter, square, 5);
            }
        },
        background);

    // The outline is drawn without the clip, whose rounded edge would cut into it. Centred 0.25
    // inside the square, the 0.5 wide line covers exactly the outermost half point, and the radius
    // shrinks by the same 0.25 to stay parallel. restore() brings the caller's clip back.
    painter.setClipping(false);
    const QRectF edge = square.adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath border;
    border.addRoundedRect(edge, 6.75, 6.75);
    painter.strokePath(border, QPen(Theme::faded(ink, 0.12), 0.5));
    painter.restore();
}

SwatchButton::SwatchButton(std::shared_ptr<EditorModel> model, Background background,
                           const QString& name, QWidget* parent)
    : QAbstractButton(parent), model_(std::move(model)), background_(std::move(background))
{
    // The checked state stands for "this is the document's background". As nextCheckState() does
    // nothing, a click does not toggle it; it changes through showSelected().
    setCheckable(true);
    // Reached with Tab, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(name);
    setAccessibleName(name);
    // background_ is read at the click, so a picture swatch given another picture by
    // setBackground() applies the new one.
    connect(this, &QAbstractButton::clicked, this, [this] { model_->setBackground(background_); });
}

void SwatchButton::showSelected(bool selected)
{
    showChecked(*this, selected);
}

// 34 + 2 × 3 = 40; with the fixed size policy this is the size the layout gives.
QSize SwatchButton::sizeHint() const
{
    return {side, side};
}

void SwatchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset on each side, which leaves the ring its room within the widget.
    const QRectF square(ringOutset, ringOutset, swatchSide, swatchSide);
    // Asked at every paint: the application model keeps decoded pictures, so this is cheap.
    paintBackgroundSwatch(painter, square, background_, model_->app().backgroundImage(background_),
                          Theme::primary(*this));
    if (isChecked() || hasFocus()) {
        // Selection wins over focus: a swatch with both shows the full selection ring, one with
        // focus alone a thinner, fainter one.
        const double width = isChecked() ? 2.5 : 1.5;
        const QColor color =
            isChecked() ? Theme::accent(*this) : Theme::faded(Theme::accent(*this), 0.5);
        // Drawn half its width inside the edge, so that the whole stroke fits in the widget. The
        // outer radius stays 9 for both widths, and the selected ring of 2.5 leaves 0.5 of the 3
        // free next to the swatch.
        const QRectF ring = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter.setPen(QPen(color, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, 9 - width / 2, 9 - width / 2);
    }
}

// The gradient wells begin with these two when the document has no gradient of its own.
const RGBA BackgroundSection::startGradientA{0.11, 0.15, 0.25, 1};
const RGBA BackgroundSection::startGradientB{0.93, 0.44, 0.59, 1};

BackgroundSection::BackgroundSection(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    const Strings& strings = model_->app().strings();
    auto* column = Box::column(this, 0);
    column->addWidget(insetRow(new SectionTitle(strings[S::background])));

    // The rings stick out 3 past the swatches, into the spacing around the grid and into the
    // sidebar's padding (the grid alone is not inset).
    column->addSpacing(10 - SwatchButton::ringOutset);
    auto* gridHolder = new QWidget;
    auto* grid = new QGridLayout(gridHolder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (const BackgroundPreset& preset : BackgroundPreset::all())
        addSwatch(background::Preset{preset.id}, strings.name(preset));
    addSwatch(background::Transparent{}, strings[S::bgTransparent]);
    // Kept out of swatches_ because its background changes with the document and refresh() hides
    // it when no picture is in use.
    pictureSwatch_ = new SwatchButton(model_, background::Image{}, strings[S::customPicture]);
    connect(pictureSwatch_, &QAbstractButton::clicked, this, [this] { choices_.begin(); });
    // One step past the end of swatches_, where the picture swatch takes the last cell; hidden, it
    // leaves no hole among the others.
    for (size_t i = 0; i <= swatches_.size(); ++i) {
        QWidget* swatch = i < swatches_.size() ? swatches_[i] : pictureSwatch_;
        grid->addWidget(swatch, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
    // At its own size the grid cannot be stretched by a wide sidebar, which would pull the
    // swatches apart.
    gridHolder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(gridHolder, 0, Qt::AlignLeft);
    column->addSpacing(10 - SwatchButton::ringOutset);

    auto* custom = new QWidget;
    auto* customColumn = Box::column(custom, 6);
    auto* customLabel = new QLabel(strings[S::custom]);
    customLabel->setFont(Theme::font(Theme::TextStyle::callout));
    customColumn->addWidget(customLabel);
    auto* customRow = new QHBoxLayout;
    customRow->setSpacing(8);
    solidWell_ = new ColorWell;
    solidWell_->setToolTip(strings[S::customColor]);
    solidWell_->setAccessibleName(strings[S::customColor]);
    customRow->addWidget(solidWell_);
    auto* pair = new QWidget;
    auto* pairRow = Box::row(pair, 2);
    gradientA_ = new ColorWell;
    gradientB_ = new ColorWell;
    pair->setToolTip(strings[S::customGradient]);
    pair->setAccessibleName(strings[S::customGradient]);
    for (ColorWell* well : {gradientA_, gradientB_}) {
        well->setToolTip(strings[S::customGradient]);
        well->setAccessibleName(strings[S::customGradient]);
        pairRow->addWidget(well);
    }
    customRow->addWidget(pair);
    customRow->addStretch();
    pictureButton_ = new PushButton;
    pictureButton_->setText(strings[S::customPicture]);
    connect(pictureButton_, &QAbstractButton::clicked, this, &BackgroundSection::pickPicture);
    customRow->addWidget(pictureButton_);
    customColumn->addLayout(customRow);
    column->addWidget(insetRow(custom));

    // A press-drag-release in the colour dialog is one undo step, like a slider drag: the
    // dialog reports a colour for every pointer move, which would otherwise fill the history.
    for (ColorWell* well : {solidWell_, gradientA_, gradientB_}) {
        connect(well, &ColorWell::pickBegan, this, [this] { model_->beginContinuous(); });
        connect(well, &ColorWell::pickEnded, this, [this] { model_->endContinuous(); });
    }
    connect(solidWell_, &ColorWell::colorPicked, this,
            [this](const RGBA& color) { choose(background::Solid{color}); });
    // Either well makes a whole gradient: the picked colour replaces its own end and the other end
    // comes from the remembered colour.
    connect(gradientA_, &ColorWell::colorPicked, this, [this](const RGBA& color) {
        gradientAColor_ = color;
        pickGradient();
    });
    connect(gradientB_, &ColorWell::colorPicked, this, [this](const RGBA& color) {
        gradientBColor_ = color;
        pickGradient();
    });

    // The wells start from the document's gradient, once; its angle is not kept.
    if (const auto* gradient = std::get_if<background::Gradient>(&model_->doc().style.background)) {
        gradientAColor_ = gradient->from;
        gradientBColor_ = gradient->to;
    }
    // refresh() leaves these two wells alone, so a gradient that comes back by undo does not
    // change the colours being mixed here.
    gradientA_->showColor(gradientAColor_);
    gradientB_->showColor(gradientBColor_);

    // Holds just the language and makes its Strings when called, rather than keeping a reference
    // to the model's.
    picker_ = [language = strings.language](QWidget* window) {
        return choosePictureFile(window, Strings(language));
    };

    connect(model_.get(), &EditorModel::changed, this, &BackgroundSection::refresh);
    // The signal reports later changes; the state the section opens with has to be fetched once.
    refresh();
}

void BackgroundSection::addSwatch(const Background& background, const QString& name)
{
    // Made without a parent; adding it to the grid gives it to the grid's holder, so the pointers
    // in swatches_ own nothing.
    auto* swatch = new SwatchButton(model_, background, name);
    // The swatch sets the background itself.
    connect(swatch, &QAbstractButton::clicked, this, [this] { choices_.begin(); });
    swatches_.push_back(swatch);
}

void BackgroundSection::choose(const Background& background)
{
    // Taking a number makes a picture still being checked an outdated choice.
    choices_.begin();
    model_->setBackground(background);
}

void BackgroundSection::pickGradient()
{
    // The angle is fixed, so picking a colour turns a document gradient of, say, 90° into one of
    // 135°.
    choose(background::Gradient{gradientAColor_, gradientBColor_, customGradientAngle});
}

void BackgroundSection::refresh()
{
    const Background& current = model_->doc().style.background;
    for (SwatchButton* swatch : swatches_)
        swatch->showSelected(swatch->background() == current);
    const bool picture = std::holds_alternative<background::Image>(current);
    // The swatch takes over the document's picture before it is shown, so that it paints, and on a
    // click applies, the one in use.
    if (picture)
        pictureSwatch_->setBackground(current);
    pictureSwatch_->showSelected(picture);
    pictureSwatch_->setVisible(picture);

    const auto* solid = std::get_if<background::Solid>(&current);
    // Any background other than a plain colour shows as white in this well.
    solidWell_->showColor(solid ? solid->color : RGBA::white);
    // The model can change while a picture is being checked, and that must not switch the button
    // back on.
    pictureButton_->setEnabled(!importing_);
}

std::optional<QString> BackgroundSection::choosePictureFile(QWidget* parent, const Strings& strings)
{
    const QStringList chosen = OpenDialogs::chooseImages(parent, strings, OpenDialogs::Choice::one);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

void BackgroundSection::pickPicture()
{
    // The button is disabled during an import, but this method is public and can be called without
    // it.
    if (importing_)
        return;
    const auto path = picker_(window());
    if (!path)
        return;
    importing_ = true;
    pictureButton_->setEnabled(false);
    // Numbered after the dialog: cancelling it is no choice, and what was picked before the dialog
    // closed counts as earlier.
    const std::uint64_t choice = choices_.begin();
    // Decoding proves the file is a picture we can open; a large one takes long enough to
    // freeze the window, so it happens on a worker. The pixels are not kept.
    // With this section as the receiver, a window closed meanwhile hears nothing.
    const auto report = deliveryTo<bool>(
        this, [this, file = *path, choice](bool loads) { finishImport(file, loads, choice); });
    const bool started = DetachedWork::start(
        [report, file = *path] { report(SourceImage::load(file).has_value()); });
    // Each import has to reach finishImport(), or importing_ stays set and the button stays off. A
    // worker that did not start is therefore reported like a file that does not load.
    if (!started)
        report(false);
}

void BackgroundSection::finishImport(const QString& path, bool loads, std::uint64_t choice)
{
    // Reset before the check below, so that a dropped picture frees the button too.
    importing_ = false;
    pictureButton_->setEnabled(true);
    // If the user clicked a preset while the file was loading, the preset took a later number: the
    // picture is dropped with no message, even if it failed to load.
    if (!choices_.isLatest(choice))
        return;
    if (loads) {
        // The document refers to the picture by the name the store returns, not by the path the
        // user picked.
        if (const auto name = model_->app().store().importBackground(path)) {
            model_->setBackground(background::Image{*name});
            return;
        }
    }
    // Reached both when the file did not decode and when the store could not import it.
    model_->show(model_->app().strings()[S::customPictureFailed], true);
}

} // namespace omrel
