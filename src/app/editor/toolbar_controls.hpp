#pragma once

#include "core/document/annotation.hpp"
#include "core/document/color.hpp"

#include <QAbstractButton>
#include <QString>

#include <memory>
#include <vector>

namespace omrel {

class ColorWell;
class EditorModel;
class Popover;

// A symbol in a 30 × 26 frame, on the accent colour while it is on. Clicks are reported; the
// on state is the model's to set.
class ToolButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToolButton(const QString& symbol, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void showOn(bool on);
    // Sets the tooltip and the name assistive technology reads.
    void setHelp(const QString& help);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QString symbol_;
};

// One stroke size: a dot in a 26 × 26 square.
class StrokeSizeButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit StrokeSizeButton(StrokeSize size, QWidget* parent = nullptr);

    StrokeSize size() const { return size_; }
    void showOn(bool on);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    StrokeSize size_;
};

// One colour of the annotation palette: a 24-point circle with the accent ring around it
// while it is the current colour. The ring lies outside the circle, so the button is 30
// square.
class PaletteSwatch final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 30;

    explicit PaletteSwatch(const RGBA& color, QWidget* parent = nullptr);

    const RGBA& color() const { return color_; }
    void showRing(bool ring);
    bool hasRing() const { return ring_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RGBA color_;
    bool ring_ = false;
};

// The current annotation colour as a circle; a click opens the palette below it.
class ColorButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ColorButton(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    void refresh();
    bool isOpen() const;
    Popover* popover() const { return popover_; }
    const std::vector<PaletteSwatch*>& swatches() const { return swatches_; }
    ColorWell* customWell() const { return well_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();

    std::shared_ptr<EditorModel> model_;
    RGBA shown_;
    Popover* popover_;
    std::vector<PaletteSwatch*> swatches_;
    ColorWell* well_;
};

} // namespace omrel
