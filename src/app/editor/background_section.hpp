#pragma once

#include "app/shared/latest_request.hpp"
#include "core/document/color.hpp"
#include "core/document/style.hpp"

#include <QAbstractButton>
#include <QImage>
#include <QLineF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace omrel {

class ColorWell;
class EditorModel;
class PushButton;
struct Strings;

// Where a linear gradient at `angle` degrees runs within a square: through its centre, from
// (0.5 − cos/2, 0.5 − sin/2) to (0.5 + cos/2, 0.5 + sin/2) of the side, y growing downward.
QLineF gradientLine(double angle, const QRectF& square);

// A background as a small rounded square: a preset's colours, a colour, a gradient, a picture
// filling the square, or the checkerboard. An unknown preset shows only the border; a picture
// that did not load shows grey.
void paintBackgroundSwatch(QPainter& painter, const QRectF& square, const Background& background,
                           const std::optional<QImage>& picture, const QColor& ink);

// One background to choose: the swatch with the selection ring 3 around it.
class SwatchButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int swatchSide = 34;
    static constexpr int ringOutset = 3;
    static constexpr int side = swatchSide + 2 * ringOutset;

    SwatchButton(std::shared_ptr<EditorModel> model, Background background, const QString& name,
                 QWidget* parent = nullptr);

    const Background& background() const { return background_; }
    void setBackground(const Background& background)
    {
        background_ = background;
        update();
    }
    void showSelected(bool selected);
    bool isSelected() const { return isChecked(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    std::shared_ptr<EditorModel> model_;
    Background background_;
};

// The background of the framed screenshot: the presets, transparency, the picture in use, and
// a colour, gradient or picture of the user's own.
class BackgroundSection final : public QWidget {
    Q_OBJECT

public:
    // Asks for a picture file; none when the user cancels.
    using PicturePicker = std::function<std::optional<QString>(QWidget* parent)>;

    static const RGBA startGradientA;
    static const RGBA startGradientB;
    static constexpr double customGradientAngle = 135;

    explicit BackgroundSection(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    void refresh();
    void setPicturePicker(PicturePicker picker) { picker_ = std::move(picker); }
    // Asks for a picture, proves it is an image we can open (off the main thread), copies it
    // into the data folder and makes it the background. A picture that cannot be used leaves
    // the document alone and says so in the status line. A background chosen here while the
    // picture is being checked is the later choice and stays: the picture is then dropped
    // without being copied.
    void pickPicture();
    // Whether a picked picture is still being checked.
    bool isImporting() const { return importing_; }

    const std::vector<SwatchButton*>& swatches() const { return swatches_; }
    SwatchButton* pictureSwatch() const { return pictureSwatch_; }
    ColorWell* solidWell() const { return solidWell_; }
    ColorWell* gradientWellA() const { return gradientA_; }
    ColorWell* gradientWellB() const { return gradientB_; }
    PushButton* pictureButton() const { return pictureButton_; }

    // The desktop's open dialog for one image, in the interface language.
    static std::optional<QString> choosePictureFile(QWidget* parent, const Strings& strings);

private:
    void addSwatch(const Background& background, const QString& name);
    void finishImport(const QString& path, bool loads, std::uint64_t choice);
    void choose(const Background& background);
    void pickGradient();

    std::shared_ptr<EditorModel> model_;
    std::vector<SwatchButton*> swatches_; // presets and transparent
    SwatchButton* pictureSwatch_;
    ColorWell* solidWell_;
    ColorWell* gradientA_;
    ColorWell* gradientB_;
    PushButton* pictureButton_;
    // The colours of the gradient being made; this window's own, never stored.
    RGBA gradientAColor_ = startGradientA;
    RGBA gradientBColor_ = startGradientB;
    PicturePicker picker_;
    bool importing_ = false;
    // Every background chosen in the section, a picture when its pick starts; only the latest
    // may become the document's.
    LatestRequest choices_;
};

} // namespace omrel
