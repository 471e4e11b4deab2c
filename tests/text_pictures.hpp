#pragma once

// Pictures that sit between the text of a screenshot, for the recognition tests and the
// benchmark: photographs, noise, charts, gradients, avatars with initials, badges and icons.
// Everything is drawn from fixed seeds, so a page is the same picture on every run.

#include "core/document/text_metrics.hpp"
#include "core/text/text_recognition.hpp"

#include "text_image.hpp"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace omrel::testing {

// A stream of pseudo-random numbers that is the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}

    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    double between(double low, double high) { return low + (high - low) * uniform(); }

private:
    uint64_t m_state;
};

// Smooth random structure at every scale from `coarsest` pixels down to two: the texture of
// foliage, rock and clouds. About 0…1.
class FractalNoise {
public:
    FractalNoise(uint64_t seed, double coarsest) : m_seed(seed), m_coarsest(coarsest) {}

    double at(double x, double y) const
    {
        double sum = 0;
        double weight = 0.5;
        double total = 0;
        for (double cell = m_coarsest; cell >= 2; cell /= 2) {
            sum += weight * lattice(x / cell, y / cell, static_cast<uint64_t>(cell));
            total += weight;
            weight *= 0.6;
        }
        return sum / total;
    }

private:
    double corner(int64_t x, int64_t y, uint64_t octave) const
    {
        Random random(m_seed ^ (static_cast<uint64_t>(x) * 0x9E3779B1ull) ^
                      (static_cast<uint64_t>(y) * 0x85EBCA77ull) ^ (octave << 40));
        return random.uniform();
    }

    double lattice(double x, double y, uint64_t octave) const
    {
        const double fx = std::floor(x);
        const double fy = std::floor(y);
        const auto ix = static_cast<int64_t>(fx);
        const auto iy = static_cast<int64_t>(fy);
        const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
        const double tx = smooth(x - fx);
        const double ty = smooth(y - fy);
        const double top = corner(ix, iy, octave) * (1 - tx) + corner(ix + 1, iy, octave) * tx;
        const double bottom =
            corner(ix, iy + 1, octave) * (1 - tx) + corner(ix + 1, iy + 1, octave) * tx;
        return top * (1 - ty) + bottom * ty;
    }

    uint64_t m_seed;
    double m_coarsest;
};

// The pixels of ink of a prepared page (Format_Grayscale8, dark on white) inside `rect`: darker
// than page preparation's line between ink and background.
inline int inkIn(const QImage& grey, const QRect& rect)
{
    int count = 0;
    const QRect r = rect & grey.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += grey.constScanLine(y)[x] < 208;
    return count;
}

inline QRgb mix(QColor a, QColor b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return qRgb(static_cast<int>(a.red() + (b.red() - a.red()) * t),
                static_cast<int>(a.green() + (b.green() - a.green()) * t),
                static_cast<int>(a.blue() + (b.blue() - a.blue()) * t));
}

inline QRgb grain(QRgb colour, Random& random, int amount)
{
    const int d = static_cast<int>(random.between(-amount, amount));
    return qRgb(std::clamp(qRed(colour) + d, 0, 255), std::clamp(qGreen(colour) + d, 0, 255),
                std::clamp(qBlue(colour) + d, 0, 255));
}

enum class Photo {
    landscape, // sky, ridges of mountains, a field with trees
    night,     // a city at night: dark blocks with rows of lit windows
    foliage,   // leaves close up: texture everywhere
};

// A photograph of `size` pixels, with the grain of a camera.
inline QImage photo(Photo kind, QSize size, uint64_t seed)
{
    QImage image(size, QImage::Format_RGB32);
    Random random(seed);
    const FractalNoise texture(seed + 1, std::max(8.0, size.width() / 6.0));
    const FractalNoise fine(seed + 2, 12);
    const int w = size.width();
    const int h = size.height();
    switch (kind) {
    case Photo::landscape: {
        const FractalNoise ridge(seed + 3, w / 3.0);
        const FractalNoise nearRidge(seed + 4, w / 5.0);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const double far = h * (0.25 + 0.3 * ridge.at(x, 0));
                const double near = h * (0.55 + 0.2 * nearRidge.at(x, 7));
                QRgb colour;
                if (y < far)
                    colour = mix(QColor(70, 120, 200), QColor(200, 220, 240),
                                 y / far + 0.15 * (texture.at(x, y) - 0.5));
                else if (y < near)
                    colour = mix(QColor(90, 90, 110), QColor(150, 140, 130),
                                 texture.at(x, y) * 1.4 - 0.2 + 0.3 * fine.at(x, y));
                else
                    colour = mix(QColor(40, 90, 30), QColor(140, 170, 60),
                                 texture.at(x, y) + 0.5 * (fine.at(x, y) - 0.5));
                line[x] = grain(colour, random, 10);
            }
        }
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 7; ++i) {
            const double x = random.between(0, w);
            const double y = random.between(h * 0.6, h * 0.9);
            const double r = random.between(h * 0.05, h * 0.12);
            painter.setBrush(QColor(20 + i * 3, 60 + i * 5, 25));
            painter.drawEllipse(QPointF(x, y), r * 0.7, r);
        }
        painter.setBrush(QColor(255, 240, 200));
        painter.drawEllipse(QPointF(w * 0.78, h * 0.16), h * 0.06, h * 0.06);
        break;
    }
    case Photo::night: {
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = grain(mix(QColor(10, 14, 40), QColor(40, 30, 70),
                                    y / static_cast<double>(h) + 0.3 * (texture.at(x, y) - 0.5)),
                                random, 6);
        }
        QPainter painter(&image);
        for (double x = random.between(-10, 0); x < w;) {
            const double bw = random.between(w * 0.07, w * 0.16);
            const double top = random.between(h * 0.15, h * 0.6);
            painter.fillRect(QRectF(x, top, bw - 3, h - top), QColor(22, 24, 32));
            const double cell = std::max(4.0, bw / 7);
            for (double wy = top + cell; wy < h - cell; wy += cell * 1.4)
                for (double wx = x + cell * 0.6; wx < x + bw - cell; wx += cell)
                    if (random.uniform() < 0.45)
                        painter.fillRect(QRectF(wx, wy, cell * 0.55, cell * 0.7),
                                         QColor(250, 210, 120));
            x += bw;
        }
        break;
    }
    case Photo::foliage: {
        const FractalNoise veins(seed + 5, 20);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const double t = texture.at(x, y) * 0.6 + veins.at(x, y) * 0.8 - 0.35;
                line[x] =
                    grain(t > 0.45 ? mix(QColor(30, 70, 20), QColor(170, 200, 80), (t - 0.45) * 2.5)
                                   : mix(QColor(10, 25, 10), QColor(60, 90, 40), t * 2),
                          random, 14);
            }
        }
        break;
    }
    }
    return image;
}

// Television static: every pixel its own grey, or its own colour.
inline QImage noise(QSize size, uint64_t seed, bool colour)
{
    QImage image(size, QImage::Format_RGB32);
    Random random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const auto v = static_cast<int>(random.next() & 0xFFFFFF);
            line[x] = colour ? qRgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF)
                             : qRgb(v & 0xFF, v & 0xFF, v & 0xFF);
        }
    }
    return image;
}

// Bars on a base line over faint grid lines, without labels.
inline void barChart(QPainter& painter, const QRectF& area, int bars, uint64_t seed, QColor colour,
                     QColor second, QColor axis, QColor grid)
{
    Random random(seed);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i <= 4; ++i) {
        const double y = area.top() + area.height() * i / 4;
        painter.fillRect(QRectF(area.left(), y, area.width(), 1), grid);
    }
    const double slot = area.width() / bars;
    for (int i = 0; i < bars; ++i) {
        const double left = area.left() + slot * i + slot * 0.18;
        const double width = slot * 0.3;
        for (int series = 0; series < 2; ++series) {
            const double height = area.height() * random.between(0.15, 0.95);
            painter.fillRect(
                QRectF(left + series * width, area.bottom() - height, width - 1, height),
                series ? second : colour);
        }
    }
    painter.fillRect(QRectF(area.left(), area.bottom(), area.width(), 2), axis);
    painter.restore();
}

// A line through `points` random values with dots on them and the area below tinted, over
// faint grid lines.
inline void lineChart(QPainter& painter, const QRectF& area, int points, uint64_t seed,
                      QColor colour, QColor grid, double stroke)
{
    Random random(seed);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i <= 3; ++i)
        painter.fillRect(QRectF(area.left(), area.top() + area.height() * i / 3, area.width(), 1),
                         grid);
    QPolygonF line;
    for (int i = 0; i < points; ++i)
        line << QPointF(area.left() + area.width() * i / (points - 1),
                        area.top() + area.height() * random.between(0.1, 0.9));
    QPolygonF fill = line;
    fill << area.bottomRight() << area.bottomLeft();
    QColor tint = colour;
    tint.setAlpha(60);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawPolygon(fill);
    painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const QPointF& point : line)
        painter.drawEllipse(point, stroke * 1.6, stroke * 1.6);
    painter.restore();
}

// A rounded card filled with a diagonal gradient.
inline void gradientPanel(QPainter& painter, const QRectF& area, QColor from, QColor to,
                          double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(area, radius, radius);
    painter.restore();
}

// A filled disc with a smooth edge: an avatar's, a badge's, a round button's.
inline void disc(QPainter& painter, QPointF centre, double diameter, QColor colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
    painter.restore();
}

// An avatar: a disc with a person's initials, which belong to the picture, not to the text.
inline void avatar(QPainter& painter, QPointF centre, double diameter, QColor colour,
                   const QString& initials)
{
    disc(painter, centre, diameter, colour);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double size = diameter * 0.4;
    const auto block = TextMetrics::layout(initials, size, std::nullopt, 0.4);
    const double width = block.lines[0].width;
    painter.setPen(Qt::white);
    block.lines[0].layout->draw(
        &painter, centre - QPointF(width / 2, (block.ascent + block.descent) / 2 - size * 0.04));
    painter.restore();
}

// A large icon: a rounded square with a gradient and a white symbol.
inline void appIcon(QPainter& painter, const QRectF& area, QColor from, QColor to, Icon icon)
{
    gradientPanel(painter, area, from, to, area.width() * 0.22);
    drawIcon(painter, icon,
             area.adjusted(area.width() * 0.2, area.height() * 0.2, -area.width() * 0.2,
                           -area.height() * 0.2),
             Qt::white);
}

// A round button: a disc with a symbol.
inline void roundIcon(QPainter& painter, QPointF centre, double diameter, QColor ground,
                      QColor symbol, Icon icon)
{
    disc(painter, centre, diameter, ground);
    const double s = diameter * 0.5;
    drawIcon(painter, icon, QRectF(centre.x() - s / 2, centre.y() - s / 2, s, s), symbol);
}

// A page of text between pictures, and the text on it: every piece of text drawn through
// `text` is recorded with the box of its ink.
class Page {
public:
    struct Drawn {
        QString text;
        QRectF ink;
    };

    explicit Page(QSize size, QColor background) : image(size, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(background);
    }

    // Draws `text` with the top of its line at `at`; returns where its ink lies.
    QRectF text(QPainter& painter, const QString& text, QPointF at, double size, QColor colour,
                double weight = 0)
    {
        const auto block = TextMetrics::layout(text, size, std::nullopt, weight);
        painter.setPen(colour);
        block.lines[0].layout->draw(&painter, at);
        // The ink, found by drawing the text once more alone.
        const int pad = static_cast<int>(std::ceil(size));
        QImage alone(static_cast<int>(std::ceil(block.lines[0].width)) + 2 * pad,
                     static_cast<int>(std::ceil(block.ascent + block.descent)) + 2 * pad,
                     QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::transparent);
        const QPointF fraction(at.x() - std::floor(at.x()), at.y() - std::floor(at.y()));
        {
            QPainter p(&alone);
            p.setPen(Qt::black);
            block.lines[0].layout->draw(&p, QPointF(pad, pad) + fraction);
        }
        QRect ink;
        for (int y = 0; y < alone.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(alone.constScanLine(y));
            for (int x = 0; x < alone.width(); ++x)
                if (qAlpha(line[x]) >= 64)
                    ink |= QRect(x, y, 1, 1);
        }
        const QRectF box =
            QRectF(ink).translated(std::floor(at.x()) - pad, std::floor(at.y()) - pad);
        drawn.push_back({text, box});
        return box;
    }

    // The page's text as recognition is to give it: its pieces of text put in reading order.
    QString expected() const
    {
        std::vector<TextRecognition::Line> lines;
        for (const Drawn& d : drawn)
            lines.push_back({d.text, box(d.ink)});
        return TextRecognition::arrange(std::move(lines));
    }

    // Pieces of text whose rows are hard to tell: their centres lie so near half the smaller
    // height apart that a box a pixel off would put them in another row than `expected`.
    QStringList ambiguousRows() const
    {
        QStringList pairs;
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                const QRectF& a = drawn[i].ink;
                const QRectF& b = drawn[j].ink;
                const double apart = std::abs(a.center().y() - b.center().y());
                const double limit = 0.5 * std::min(a.height(), b.height());
                if (std::abs(apart - limit) < 1.5 + 0.1 * limit)
                    pairs << drawn[i].text + QStringLiteral(" | ") + drawn[j].text +
                                 QStringLiteral(" (%1 vs %2)").arg(apart).arg(limit);
            }
        return pairs;
    }

    Rect box(const QRectF& ink) const
    {
        return Rect(ink.x() / image.width(), ink.y() / image.height(), ink.width() / image.width(),
                    ink.height() / image.height());
    }

    QImage image;
    std::vector<Drawn> drawn;
};

} // namespace omrel::testing
