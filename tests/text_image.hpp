#pragma once

// Pictures of interface text for the recognition tests, drawn with the program's own text
// layout.

#include "core/text_metrics.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace omrel::testing {

struct TextImage {
    QImage image;
    QString text; // the lines from top to bottom, joined by line feeds
};

struct Panel {
    QStringList lines;
    QColor ink;
    QColor background;
    double weight = 0;
};

// The panels stacked from top to bottom, each its lines at `size` pixels, left-aligned.
inline TextImage drawPanels(const std::vector<Panel>& panels, double size)
{
    const double lineStep = std::ceil(size * 1.9);
    const double margin = std::ceil(size * 1.5);
    double width = 0;
    for (const Panel& panel : panels)
        for (const QString& line : panel.lines)
            width = std::max(
                width, TextMetrics::layout(line, size, std::nullopt, panel.weight).size.width());
    double height = 0;
    for (const Panel& panel : panels)
        height += 2 * margin + static_cast<double>(panel.lines.size()) * lineStep;

    TextImage result;
    result.image = QImage(static_cast<int>(width + 2 * margin), static_cast<int>(height),
                          QImage::Format_ARGB32_Premultiplied);
    result.image.fill(Qt::transparent);
    QPainter painter(&result.image);
    QStringList all;
    double top = 0;
    for (const Panel& panel : panels) {
        const double panelHeight = 2 * margin + static_cast<double>(panel.lines.size()) * lineStep;
        painter.fillRect(QRectF(0, top, result.image.width(), panelHeight), panel.background);
        painter.setPen(panel.ink);
        double y = top + margin;
        for (const QString& line : panel.lines) {
            TextMetrics::layout(line, size, std::nullopt, panel.weight)
                .lines[0]
                .layout->draw(&painter, QPointF(margin, y));
            y += lineStep;
            all << line;
        }
        top += panelHeight;
    }
    result.text = all.join(QLatin1Char('\n'));
    return result;
}

// Edit distance in UTF-16 code units (every letter the tests use is one).
inline int editDistance(const QString& a, const QString& b)
{
    std::vector<int> previous(static_cast<size_t>(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const auto u = static_cast<size_t>(j);
            current[u] = std::min({previous[u] + 1, current[u - 1] + 1,
                                   previous[u - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

} // namespace omrel::testing
