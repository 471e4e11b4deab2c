/*
 * Builds small pictures whose text is known, and measures how far two strings differ. A caller
 * describes coloured panels of lines; drawPanels measures them first, sizes the image from that,
 * then paints them and gathers the same lines into the returned string. drawIcon paints a symbol
 * with a painter the caller already holds and leaves that painter's state as it was. editDistance
 * works on strings alone. Nothing is shared between calls.
 */
#pragma once

// Pictures of interface text for the recognition tests, drawn with the program's own text
// layout.

#include "core/document/text_metrics.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace omrel::testing {

struct TextImage {
    QImage image;
    QString text; // the lines from top to bottom, joined by line feeds
};

// The weight is the trait TextMetrics takes, not a CSS number: 0 is regular (400) and 0.3 semibold
// (600).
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
    // The widest line of all panels sets the width. Measuring has to use the same size and weight
    // as the drawing below, or a line could run past the right edge.
    double width = 0;
    for (const Panel& panel : panels)
        for (const QString& line : panel.lines)
            width = std::max(
                width, TextMetrics::layout(line, size, std::nullopt, panel.weight).size.width());
    // Has to add up the same heights as panelHeight below; otherwise the last panel is cut off or
    // transparent rows remain under it.
    double height = 0;
    for (const Panel& panel : panels)
        height += 2 * margin + static_cast<double>(panel.lines.size()) * lineStep;

    TextImage result;
    result.image = QImage(static_cast<int>(width + 2 * margin), static_cast<int>(height),
                          QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is cleared before anything is painted.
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
            // Only the first line of the layout is drawn, so an entry must hold no line feed: the
            // part after it would be in the text but not in the picture. An empty entry is fine,
            // as its layout still has one line.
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

// The kinds of small pictures that sit beside interface text.
enum class Icon { gear, envelope, folder, magnifier, star, check, menu, trash, bell, avatar };
// Kept by hand in step with the enum: a new icon that is not added here is missed by loops over
// this array.
inline constexpr Icon allIcons[] = {Icon::gear, Icon::envelope, Icon::folder, Icon::magnifier,
                                    Icon::star, Icon::check,    Icon::menu,   Icon::trash,
                                    Icon::bell, Icon::avatar};

// One icon filling `box`, drawn in `colour` with antialiasing, as toolbars and sidebars have.
inline void drawIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // All proportions come from the width, so the box is expected to be square.
    const double s = box.width();
    // A box 20 wide gets a stroke of 2; below 10 the stroke stays at 1 so that thin lines do not
    // fade.
    const double stroke = std::max(1.0, s / 10);
    painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // A pen paints half its width on either side of the path, so this inset keeps outlines along
    // the edge inside the box.
    const QRectF inner = box.adjusted(stroke, stroke, -stroke, -stroke);
    const QPointF c = box.center();
    switch (icon) {
    case Icon::gear: {
        QPainterPath teeth;
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            // Each tooth starts on the outer ring, at radius 0.3 s, and the eight stand 45 degrees
            // apart.
            teeth.moveTo(c + QPointF(std::cos(a), std::sin(a)) * s * 0.3);
            teeth.lineTo(c + QPointF(std::cos(a), std::sin(a)) * s * 0.48);
        }
        painter.drawPath(teeth);
        painter.drawEllipse(c, s * 0.3, s * 0.3);
        painter.drawEllipse(c, s * 0.1, s * 0.1);
        break;
    }
    case Icon::envelope:
        painter.drawRect(inner.adjusted(0, s * 0.12, 0, -s * 0.12));
        // The flap uses the same 0.12 s offset as the rectangle, so its ends meet the upper
        // corners.
        painter.drawPolyline(QPolygonF(
            {inner.topLeft() + QPointF(0, s * 0.12), c, inner.topRight() + QPointF(0, s * 0.12)}));
        break;
    case Icon::folder: {
        painter.setBrush(colour);
        QPainterPath path;
        path.moveTo(inner.left(), inner.top() + s * 0.1);
        path.lineTo(inner.left() + s * 0.35, inner.top() + s * 0.1);
        path.lineTo(inner.left() + s * 0.45, inner.top() + s * 0.22);
        path.lineTo(inner.right(), inner.top() + s * 0.22);
        path.lineTo(inner.right(), inner.bottom() - s * 0.08);
        path.lineTo(inner.left(), inner.bottom() - s * 0.08);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case Icon::magnifier:
        painter.drawEllipse(box.topLeft() + QPointF(s * 0.42, s * 0.42), s * 0.28, s * 0.28);
        // Along the diagonal the ring ends near 0.42 + 0.28 * 0.71 = 0.62 of the box, so a handle
        // from 0.64 touches it without entering the lens.
        painter.drawLine(box.topLeft() + QPointF(s * 0.64, s * 0.64), inner.bottomRight());
        break;
    case Icon::star: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Starts straight up, as y grows downwards, and turns 36 degrees a step; even steps
            // are tips at 0.48 s, odd ones notches at 0.2 s.
            const double a = -M_PI / 2 + i * M_PI / 5;
            const double r = (i % 2 ? 0.2 : 0.48) * s;
            star << c + QPointF(std::cos(a), std::sin(a)) * r;
        }
        painter.setBrush(colour);
        painter.drawPolygon(star);
        break;
    }
    case Icon::check:
        painter.drawEllipse(inner);
        painter.drawPolyline(QPolygonF({c + QPointF(-s * 0.2, 0), c + QPointF(-s * 0.05, s * 0.15),
                                        c + QPointF(s * 0.22, -s * 0.15)}));
        break;
    case Icon::menu:
        for (const double y : {0.25, 0.5, 0.75})
            painter.drawLine(QPointF(inner.left(), box.top() + y * s),
                             QPointF(inner.right(), box.top() + y * s));
        break;
    case Icon::trash:
        painter.drawLine(QPointF(inner.left(), inner.top() + s * 0.12),
                         QPointF(inner.right(), inner.top() + s * 0.12));
        painter.drawRect(QRectF(inner.left() + s * 0.1, inner.top() + s * 0.12,
                                inner.width() - s * 0.2, inner.height() - s * 0.12));
        painter.drawLine(QPointF(c.x(), inner.top() + s * 0.3),
                         QPointF(c.x(), inner.bottom() - s * 0.1));
        break;
    case Icon::bell: {
        QPainterPath bell;
        bell.moveTo(inner.left(), inner.bottom() - s * 0.15);
        bell.cubicTo(inner.left() + s * 0.2, inner.bottom() - s * 0.3, inner.left() + s * 0.1,
                     inner.top(), c.x(), inner.top());
        // Mirrors the first curve about the centre line, so a change to one side has to be made to
        // both.
        bell.cubicTo(inner.right() - s * 0.1, inner.top(), inner.right() - s * 0.2,
                     inner.bottom() - s * 0.3, inner.right(), inner.bottom() - s * 0.15);
        bell.closeSubpath();
        painter.setBrush(colour);
        painter.drawPath(bell);
        painter.drawEllipse(QPointF(c.x(), inner.bottom() - s * 0.05), s * 0.08, s * 0.08);
        break;
    }
    case Icon::avatar:
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(c.x(), box.top() + s * 0.33), s * 0.2, s * 0.2);
        // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse.
        // The rectangle reaches below the box, but the half drawn ends at its middle, 0.95 s.
        painter.drawPie(QRectF(inner.left(), box.top() + s * 0.6, inner.width(), s * 0.7), 0,
                        180 * 16);
        break;
    }
    painter.restore();
}

// Edit distance in UTF-16 code units (every letter the tests use is one).
inline int editDistance(const QString& a, const QString& b)
{
    // Two rows of the table are enough: previous[j] is the distance from the part of `a` handled
    // so far to the first j units of `b`.
    std::vector<int> previous(static_cast<size_t>(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const auto u = static_cast<size_t>(j);
            // The cheapest of dropping a unit of `a`, inserting one of `b`, or pairing the two,
            // which is free when they match. For "ab" and "b" the rows are 0 1, then 1 1, then 2
            // 1, so the distance is 1.
            current[u] = std::min({previous[u] + 1, current[u - 1] + 1,
                                   previous[u - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
        // The finished row becomes previous, which is why the result is read from there; the old
        // values left in current are overwritten before they are read. With `a` empty the first
        // row stands and gives the length of `b`.
        std::swap(previous, current);
    }
    return previous.back();
}

} // namespace omrel::testing
