#include "app/widgets/app_icon.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace omrel {

namespace {

// The tray icon's drawing on its 18-point grid, so that both read as the same mark.
constexpr double grid = 18;
constexpr double bracketInset = 2.25;
constexpr double arm = 4.5;
constexpr double bend = 1.8;
constexpr double lineWidth = 1.6;

QPainterPath brackets(double side)
{
    const double l = bracketInset, t = bracketInset, r = side - bracketInset,
                 b = side - bracketInset;
    QPainterPath path;
    path.moveTo(l, t + arm);
    path.lineTo(l, t + bend);
    path.cubicTo(l, t, l, t, l + bend, t);
    path.lineTo(l + arm, t);

    path.moveTo(r - arm, t);
    path.lineTo(r - bend, t);
    path.cubicTo(r, t, r, t, r, t + bend);
    path.lineTo(r, t + arm);

    path.moveTo(r, b - arm);
    path.lineTo(r, b - bend);
    path.cubicTo(r, b, r, b, r - bend, b);
    path.lineTo(r - arm, b);

    path.moveTo(l + arm, b);
    path.lineTo(l + bend, b);
    path.cubicTo(l, b, l, b, l, b - bend);
    path.lineTo(l, b - arm);
    return path;
}

} // namespace

void paintAppIcon(QPainter& painter, const QRectF& box)
{
    const double side = std::min(box.width(), box.height());
    if (!(side > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);

    // The tile leaves a little room at the edges for its shadow, as desktop icons do.
    const QRectF tile(side * 0.06, side * 0.05, side * 0.88, side * 0.88);
    const double radius = tile.width() * 0.225;
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, radius, radius);
    painter.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {
        const double spread = side * 0.008 * i;
        QPainterPath halo;
        halo.addRoundedRect(
            tile.adjusted(-spread, -spread + side * 0.015, spread, spread + side * 0.015),
            radius + spread, radius + spread);
        painter.fillPath(halo, QColor(20, 20, 60, 14));
    }
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, QColor(0x3d, 0x8b, 0xff));
    fill.setColorAt(1, QColor(0x7a, 0x4c, 0xf5));
    painter.fillPath(tilePath, fill);
    // A soft light from above gives the tile some depth.
    QLinearGradient sheen(tile.topLeft(), tile.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 46));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    painter.fillPath(tilePath, sheen);

    const double mark = tile.width() * 0.72;
    painter.translate(tile.center().x() - mark / 2, tile.center().y() - mark / 2);
    painter.scale(mark / grid, mark / grid);
    painter.setPen(QPen(Qt::white, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(brackets(grid));
    QPainterPath centre;
    centre.addRoundedRect(QRectF(grid / 2 - 3.4, grid / 2 - 2.8, 6.8, 5.6), 1.4, 1.4);
    painter.fillPath(centre, QColor(255, 255, 255, 235));
    painter.restore();
}

QPixmap appIcon(int size, qreal devicePixelRatio)
{
    const int pixels = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&pixmap);
    paintAppIcon(painter, QRectF(0, 0, size, size));
    return pixmap;
}

} // namespace omrel
