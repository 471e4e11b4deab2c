/*
 * Draws the tray symbol as vector paths and wraps it in a QIcon that renders on request. icon()
 * picks the ink for a panel and hands it to an engine, whose drawing calls all end in the free
 * paint(). That function maps the design grid onto the target square, strokes brackets() and fills
 * centre(). The ink is fixed when the icon is built, so a change of panel needs a new icon.
 */
#include "app/widgets/menu_bar_icon.hpp"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace omrel::MenuBarIcon {

namespace {

// The stroke is centred on its path, so 2.25 less half of the 1.6 line width leaves 1.45 units
// clear at the grid's edge.
constexpr double inset = 2.25;
constexpr double arm = 4.5;
constexpr double bend = 1.8;
constexpr double lineWidth = 1.6;

class TrayIconEngine final : public QIconEngine {
public:
    explicit TrayIconEngine(QColor ink) : ink_(ink) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // The qualifier is required: a plain paint would find the member function and hide the
        // free one.
        MenuBarIcon::paint(*painter, rect, ink_);
    }

    // QIcon asks for the pixels of a high-density pixmap here as well and records the ratio
    // itself, so drawing at exactly `size` keeps every variant sharp.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap holds undefined pixels, and the symbol leaves most of the square uncovered.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        QPixmap result = pixmap(size, mode, state);
        // Set only after drawing: a painter opened on a pixmap of ratio 2 would scale everything
        // by 2 and push much of the symbol off it.
        result.setDevicePixelRatio(scale);
        return result;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return traySizes(); }
    QIconEngine* clone() const override { return new TrayIconEngine(ink_); }
    QString key() const override { return QStringLiteral("omrel.tray"); }

private:
    QColor ink_;
};

} // namespace

QPainterPath brackets(const QRectF& rect)
{
    const double l = rect.left() + inset, t = rect.top() + inset, r = rect.right() - inset,
                 b = rect.bottom() - inset;
    QPainterPath path;
    path.moveTo(l, t + arm);
    path.lineTo(l, t + bend);
    // Both control points lie on the corner itself, so the curve leaves along one side and arrives
    // along the other, passing 0.225 units inside the corner on each axis.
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

QPainterPath centre(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect.center().x() - 3.4, rect.center().y() - 2.8, 6.8, 5.6), 1.4,
                        1.4);
    return path;
}

void paint(QPainter& painter, const QRectF& box, const QColor& ink)
{
    const double side = std::min(box.width(), box.height());
    // An empty or inverted box stops here, before a scale of zero or less reaches the painter.
    if (!(side > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Translating before scaling keeps the offset in the caller's units. A 32 by 24 box at the
    // origin gives side 24, a shift of 4 to the right and a scale of 1.33.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / designSize, side / designSize);
    const QRectF grid(0, 0, designSize, designSize);
    painter.strokePath(brackets(grid),
                       QPen(ink, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(centre(grid), ink);
    painter.restore();
}

QColor ink(Panel panel)
{
    return panel == Panel::dark ? QColor(Qt::white) : QColor(Qt::black);
}

Panel panelFor(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Panel::dark : Panel::light;
}

const QList<QSize>& traySizes()
{
    static const QList<QSize> sizes{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}};
    return sizes;
}

QIcon icon(Panel panel)
{
    // QIcon takes ownership of the engine.
    return QIcon(new TrayIconEngine(ink(panel)));
}

} // namespace omrel::MenuBarIcon
