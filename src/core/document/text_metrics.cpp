#include "core/document/text_metrics.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace omrel::TextMetrics {

namespace {

// Bundled with every Debian install through fonts-inter; it has all nine weights, so the
// weights labels and badges ask for render as real faces rather than synthesised bold.
const QString interfaceFamily = QStringLiteral("Inter");

// A paint device at 72 dpi: fonts resolved against it measure one point as one pixel.
const QPaintDevice* device72dpi()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835); // 72.009 dpi, which Qt rounds to 72
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

// Lays one piece out as a single unwrapped line and returns its advance. Qt ends a line at
// U+2028 even without wrapping, so the parts it makes are put side by side.
double layoutPiece(QTextLayout& layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);

    double x = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(1e7);
        line.setPosition(QPointF(x, 0));
        x += line.horizontalAdvance();
    }
    layout.endLayout();
    return x;
}

} // namespace

int cssWeight(double weightTrait)
{
    static constexpr std::array<std::pair<double, double>, 9> anchors = {{
        {-0.8, 100},
        {-0.6, 200},
        {-0.4, 300},
        {0.0, 400},
        {0.23, 500},
        {0.3, 600},
        {0.4, 700},
        {0.56, 800},
        {0.62, 900},
    }};
    if (!std::isfinite(weightTrait))
        return 400;
    if (weightTrait <= anchors.front().first)
        return 100;
    if (weightTrait >= anchors.back().first)
        return 900;
    for (size_t i = 1; i < anchors.size(); ++i) {
        const auto [t1, w1] = anchors[i];
        if (weightTrait <= t1) {
            const auto [t0, w0] = anchors[i - 1];
            return static_cast<int>(std::round(w0 + (weightTrait - t0) / (t1 - t0) * (w1 - w0)));
        }
    }
    return 900;
}

QFont font(double size, double weight)
{
    QFont base(interfaceFamily);
    base.setStyleHint(QFont::SansSerif);
    base.setPointSizeF(size > 0 ? size : 1);
    base.setWeight(static_cast<QFont::Weight>(cssWeight(weight)));
    // Unhinted outlines keep widths proportional to the size, so a label measures the same
    // at every pixel scale.
    base.setHintingPreference(QFont::PreferNoHinting);
    base.setKerning(true);
    return QFont(base, device72dpi());
}

Block layout(const QString& text, double fontSize, std::optional<RGBA> color, double weight)
{
    const QFont f = font(fontSize, weight);
    const QFontMetricsF metrics(f, device72dpi());

    QList<QTextLayout::FormatRange> formats;
    if (color) {
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = INT_MAX / 2;
        range.format.setForeground(color->toQColor());
        formats.append(range);
    }

    const QStringList pieces =
        text.isEmpty() ? QStringList{QStringLiteral(" ")} : text.split(u'\n', Qt::KeepEmptyParts);
    Block block;
    double widest = 0;
    for (const QString& piece : pieces) {
        auto laidOut = std::make_shared<QTextLayout>(piece.isEmpty() ? QStringLiteral(" ") : piece,
                                                     f, device72dpi());
        laidOut->setFormats(formats);
        const double advance = layoutPiece(*laidOut);
        const double width = piece.isEmpty() ? 0.0 : advance;
        widest = std::max(widest, width);
        block.lines.push_back({std::move(laidOut), width});
    }

    block.ascent = metrics.ascent();
    block.descent = metrics.descent();
    block.lineHeight = std::ceil(block.ascent + block.descent + metrics.leading());
    const double n = static_cast<double>(block.lines.size());
    block.size = QSizeF(std::ceil(widest),
                        std::ceil((n - 1) * block.lineHeight + block.ascent + block.descent));
    return block;
}

QSizeF labelPadding(double fontSize)
{
    return {std::round(0.5 * fontSize), std::round(0.28 * fontSize)};
}

QRectF boxRect(QPointF origin, const QString& string, double fontSize)
{
    const Block block = layout(string, fontSize, std::nullopt, 0.3);
    const QSizeF pad = labelPadding(fontSize);
    return {origin,
            QSizeF(block.size.width() + 2 * pad.width(), block.size.height() + 2 * pad.height())};
}

} // namespace omrel::TextMetrics
