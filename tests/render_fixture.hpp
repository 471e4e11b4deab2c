#pragma once

#include "core/document/annotation.hpp"
#include "core/document/style.hpp"
#include "core/render/renderer.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace omrel::test {

inline const QColor screenshotBorder(236, 238, 242);

// A screenshot-like picture: a uniform light border around a darker panel that sits towards
// the top left, with a few coloured bars in it.
inline QImage screenshotPixels(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(screenshotBorder);
    QPainter p(&image);
    const QRect panel(width / 8, height / 8, width / 2, height / 2);
    p.fillRect(panel, QColor(40, 44, 52));
    for (int i = 0; i < 4; ++i)
        p.fillRect(QRect(panel.left() + 4, panel.top() + 4 + i * panel.height() / 4,
                         panel.width() / (i + 2), std::max(1, panel.height() / 10)),
                   QColor::fromHsv(i * 80, 200, 230));
    return image;
}

// The default style with any of its amounts changed.
inline BeautifyStyle style(Background background, double padding, double cornerRadius,
                           double shadow, double inset, SizePreset preset = SizePreset::free)
{
    return BeautifyStyle(std::move(background), padding, cornerRadius, shadow, inset, false,
                         preset);
}

inline Annotation mark(Annotation::Shape shape, RGBA color = AnnotationPalette::defaultColor(),
                       StrokeSize size = StrokeSize::medium)
{
    return {newIdentifier(), std::move(shape), color, size};
}

// The largest difference of any channel between two images of the same size.
inline int largestDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (x.size() != y.size())
        return 256;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

} // namespace omrel::test
