/*
 * Paints the coloured icon as vector shapes and rasterises it on request. appIcon() makes a
 * transparent pixmap and hands a painter on it to paintAppIcon(), which stacks a halo, a gradient
 * tile, a sheen and the white mark. Lengths derive from the box's shorter side, so the proportions
 * hold at any size.
 */
#include "app/widgets/app_icon.hpp"

#include "app/widgets/menu_bar_icon.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace omrel {

void paintAppIcon(QPainter& painter, const QRectF& box)
{
    const double side = std::min(box.width(), box.height());
    // Written as a negation so that a side that is NaN is turned away along with zero and negative
    // ones.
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
    // Widest first, the faint layers overlap toward the tile, so the shadow darkens inward: at
    // side 100 they spread 2.4, 1.6 and 0.8, each moved down by 1.5.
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

    // The tray icon's mark, so that both read as the same program.
    const double mark = tile.width() * 0.72;
    const double grid = MenuBarIcon::designSize;
    painter.translate(tile.center().x() - mark / 2, tile.center().y() - mark / 2);
    // From here on lengths are in the mark's design grid, so the pen width of 1.6 grows with the
    // icon.
    painter.scale(mark / grid, mark / grid);
    const QRectF square(0, 0, grid, grid);
    painter.strokePath(MenuBarIcon::brackets(square),
                       QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(MenuBarIcon::centre(square), QColor(255, 255, 255, 235));
    painter.restore();
}

QPixmap appIcon(int size, qreal devicePixelRatio)
{
    // Rounded up so that a fractional ratio cuts nothing off: 17 points at 1.5 make 25.5, thus 26
    // pixels.
    const int pixels = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    // Set before the painter starts, so that it draws in points and the box below fits at any
    // ratio.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&pixmap);
    paintAppIcon(painter, QRectF(0, 0, size, size));
    return pixmap;
}

} // namespace omrel
