#pragma once

#include "core/document/color.hpp"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

namespace omrel::TextMetrics {

// The one place where text is measured and broken into lines, so that a label measures the
// same on the canvas, in exports and in the inline editor. Sizes are points laid out at
// 72 dpi, so a point is a pixel at scale 1.

// One laid-out line, never wrapped.
struct Line {
    std::shared_ptr<const QTextLayout> layout;
    double width = 0; // typographic width in points; 0 for an empty line
};

struct Block {
    std::vector<Line> lines; // top to bottom, never empty
    double ascent = 0;
    double descent = 0;
    double lineHeight = 0;
    QSizeF size; // whole points
};

// The interface font at `size` points. `weight` is a weight trait in −1…1: 0 is regular,
// 0.3 semibold, 0.4 bold, 0.62 black.
QFont font(double size, double weight);

// CSS weight (100…900) for a weight trait.
int cssWeight(double weightTrait);

// Lays `text` out line by line at the line feeds. Line i has its baseline at
// ascent + i · lineHeight below the top of the block.
Block layout(const QString& text, double fontSize, std::optional<RGBA> color, double weight);

// Horizontal (width) and vertical (height) padding on each side of a text label.
QSizeF labelPadding(double fontSize);

// The box of a text label whose top-left corner is `origin`.
QRectF boxRect(QPointF origin, const QString& string, double fontSize);

} // namespace omrel::TextMetrics
