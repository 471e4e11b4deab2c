/*
 * Draws the interface's symbols from code and wraps them as QIcons. A name leads through one table
 * to a drawing function; paint() scales the painter first, so that this function can work on a
 * fixed grid through a Canvas. icon() hands out a SymbolEngine, which keeps only a name and a tint
 * and goes through paint() again for each size and mode Qt asks for. The table and the list of
 * names are built on first use and do not change afterwards.
 */
#include "app/widgets/icons.hpp"

#include "app/widgets/painting.hpp"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace omrel::Icons {

namespace {

// Every symbol is drawn on a 24 × 24 grid with strokes 2 units wide (a medium weight at the
// sizes the interface uses) and round ends, then scaled into the box asked for.
constexpr double grid = 24;
constexpr double stroke = 2;

// What one drawing works with. The painter is held by reference, so a Canvas must not outlive the
// paint() call that made it, and the drawings rely on that painter being scaled to the grid
// already.
struct Canvas {
    QPainter& painter;
    QColor color;

    void line(const QPainterPath& path) const { painter.strokePath(path, pen()); }
    void line(std::initializer_list<QPointF> points) const { line(polyline(points)); }
    void fill(const QPainterPath& path) const { painter.fillPath(path, color); }
    void dot(QPointF centre, double radius) const
    {
        QPainterPath path;
        path.addEllipse(centre, radius, radius);
        fill(path);
    }
    // Widths are in grid units and scale with the symbol: the default 2 comes out as 2 pixels in a
    // 24-pixel box and as 4 in a 48-pixel one.
    QPen pen(double width = stroke) const
    {
        return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }
    // Joins the points with straight lines and leaves the path open; a drawing that needs a closed
    // outline calls closeSubpath() itself. An empty list gives an empty path.
    static QPainterPath polyline(std::initializer_list<QPointF> points)
    {
        QPainterPath path;
        bool first = true;
        for (const QPointF& p : points) {
            if (first)
                path.moveTo(p);
            else
                path.lineTo(p);
            first = false;
        }
        return path;
    }
};

QPainterPath circle(QPointF centre, double radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// The outline of a stroke, to cut a gap into a filled shape.
QPainterPath outline(const QPainterPath& path, double width)
{
    // The width counts across the line, half to each side: 5 reaches 2.5 out from the path.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

void drawCursorArrow(const Canvas& c)
{
    QPainterPath path = Canvas::polyline(
        {{7, 3}, {7, 19.5}, {11, 15.8}, {13.7, 21.3}, {16.2, 20.1}, {13.5, 14.6}, {18.8, 14.6}});
    // The closing edge runs from (18.8, 14.6) back to the tip at (7, 3), which gives the tip a
    // proper join instead of two loose ends.
    path.closeSubpath();
    c.painter.strokePath(path, c.pen(1.8));
}

void drawArrowUpRight(const Canvas& c)
{
    // The shaft ends at (18, 6), exactly on the corner of the head drawn next.
    c.line({{6, 18}, {18, 6}});
    c.line({{9, 6}, {18, 6}, {18, 15}});
}

void drawRectangle(const Canvas& c)
{
    c.line(roundedRect({3, 6, 18, 12}, 2.5));
}

void drawRectangleDashed(const Canvas& c)
{
    QPen pen = c.pen();
    // Round caps would lengthen each dash by half the pen width at both ends. The pattern counts
    // in pen widths, so at 2 units the dashes are 3.2 long and the gaps 2.4; round caps would
    // leave only 0.4 of each gap.
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern({1.6, 1.2});
    c.painter.strokePath(roundedRect({3, 6, 18, 12}, 2.5), pen);
}

void drawHighlighter(const Canvas& c)
{
    c.painter.save();
    // The pen is drawn upright around its own origin and turned 45 degrees clockwise, which sends
    // the tip to the lower left: a point 6 below the origin lands near (9.3, 14.7).
    c.painter.translate(13.5, 10.5);
    c.painter.rotate(45);
    c.line(roundedRect({-3.5, -10, 7, 10.5}, 1.5));
    c.line(Canvas::polyline({{-3.5, 0.5}, {-3.5, 3.5}, {3.5, 3.5}, {3.5, 0.5}}));
    QPainterPath tip = Canvas::polyline({{-2, 3.5}, {-2, 7.5}, {2, 6}, {2, 3.5}});
    c.line(tip);
    c.painter.restore();
    // Drawn after the restore, so that this line stays level while the pen is tilted.
    c.line({{3, 21}, {9, 21}});
}

void drawTextFormat(const Canvas& c)
{
    c.line({{2.5, 19}, {7.75, 5}, {13, 19}});
    c.line({{4.5, 14.5}, {11, 14.5}});
    // The bowl reaches x = 17.3 + 3.3 = 20.6, just where the stem stands, so the two meet.
    c.line(circle({17.3, 15.6}, 3.3));
    c.line({{20.6, 11.5}, {20.6, 19}});
}

void drawNumberCircle(const Canvas& c)
{
    c.line(circle({12, 12}, 9.5));
    c.line({{10, 9}, {12.6, 7}, {12.6, 17}});
    c.line({{10, 17}, {15, 17}});
}

void drawEyeSlash(const Canvas& c)
{
    QPainterPath slash;
    slash.moveTo(4, 4);
    slash.lineTo(20, 20);
    QPainterPath keep;
    keep.addRect(0, 0, grid, grid);
    c.painter.save();
    // The eye may paint anywhere on the grid but in a band 5 wide around the slash. The slash
    // itself takes 2 of that, which leaves a gap of 1.5 on either side.
    c.painter.setClipPath(keep.subtracted(outline(slash, 5)));
    QPainterPath eye;
    eye.moveTo(2, 12);
    eye.cubicTo(4.5, 7.5, 8, 5.5, 12, 5.5);
    eye.cubicTo(16, 5.5, 19.5, 7.5, 22, 12);
    eye.cubicTo(19.5, 16.5, 16, 18.5, 12, 18.5);
    eye.cubicTo(8, 18.5, 4.5, 16.5, 2, 12);
    c.line(eye);
    c.line(circle({12, 12}, 3));
    c.painter.restore();
    // The slash comes after the clip is lifted, or it would vanish in its own gap.
    c.line(slash);
}

void drawCrop(const Canvas& c)
{
    // Two right angles that cross at (6.5, 6.5) and (17.5, 17.5), with their ends running 4 units
    // past the crossings.
    c.line({{6.5, 2.5}, {6.5, 17.5}, {21.5, 17.5}});
    c.line({{2.5, 6.5}, {17.5, 6.5}, {17.5, 21.5}});
}

// Also what paint() falls back on for a name the table does not have.
void drawQuestionMark(const Canvas& c)
{
    QPainterPath path;
    path.moveTo(8, 8.5);
    path.cubicTo(8, 5.5, 9.8, 3.8, 12.2, 3.8);
    path.cubicTo(14.7, 3.8, 16.4, 5.6, 16.4, 7.8);
    path.cubicTo(16.4, 10.8, 12.2, 11.4, 12.2, 14.8);
    c.line(path);
    c.dot({12.2, 19.4}, 1.5);
}

// The shaft with its bend is one subpath and the arrowhead a second, both meeting at the tip (4,
// 9). The coordinates describe the backward arrow; the forward one is derived from them, so a
// change here alters both.
QPainterPath uturn(bool backward)
{
    QPainterPath path;
    path.moveTo(4, 9);
    path.lineTo(14.5, 9);
    path.cubicTo(18, 9, 20.5, 11.5, 20.5, 14.5);
    path.cubicTo(20.5, 17.5, 18, 20, 14.5, 20);
    path.lineTo(11, 20);
    path.moveTo(8.5, 4.5);
    path.lineTo(4, 9);
    path.lineTo(8.5, 13.5);
    if (backward)
        return path;
    // Mirrors the path about the grid's middle: x becomes 24 - x, so the tip moves from (4, 9) to
    // (20, 9).
    return QTransform(-1, 0, 0, 1, grid, 0).map(path);
}

void drawUndo(const Canvas& c)
{
    c.line(uturn(true));
}

void drawRedo(const Canvas& c)
{
    c.line(uturn(false));
}

QPainterPath checkPath()
{
    return Canvas::polyline({{5, 12.5}, {10, 17.5}, {19, 6.5}});
}

void drawCheckmark(const Canvas& c)
{
    c.painter.strokePath(checkPath(), c.pen(2.4));
}

// Four open right angles with arms of 5 units, which leave 8 units free in the middle of each
// side.
void drawCorners(const Canvas& c)
{
    c.line({{3, 8}, {3, 3}, {8, 3}});
    c.line({{16, 3}, {21, 3}, {21, 8}});
    c.line({{21, 16}, {21, 21}, {16, 21}});
    c.line({{8, 21}, {3, 21}, {3, 16}});
}

void drawTextViewfinder(const Canvas& c)
{
    drawCorners(c);
    // The lines lie 3.5 apart, so this thinner pen keeps 1.8 units clear between them.
    const QPen pen = c.pen(1.7);
    c.painter.strokePath(Canvas::polyline({{7.5, 8.5}, {16.5, 8.5}}), pen);
    c.painter.strokePath(Canvas::polyline({{7.5, 12}, {16.5, 12}}), pen);
    c.painter.strokePath(Canvas::polyline({{7.5, 15.5}, {13, 15.5}}), pen);
}

void drawDocOnDoc(const Canvas& c)
{
    const QRectF front(4.5, 7.5, 11, 14);
    const QRectF back(9, 2.5, 11, 14);
    QPainterPath keep;
    keep.addRect(0, 0, grid, grid);
    c.painter.save();
    // The back sheet is kept out of the front one's rectangle grown by 2 on each side. The front's
    // stroke takes 1 of these, so a gap of 1 separates the sheets.
    c.painter.setClipPath(keep.subtracted(roundedRect(front.adjusted(-2, -2, 2, 2), 4)));
    c.line(roundedRect(back, 2.5));
    c.painter.restore();
    // The clip has to be gone by now, since the whole front outline lies inside the area it shuts
    // out.
    c.line(roundedRect(front, 2.5));
}

void drawSquareAndArrowDown(const Canvas& c)
{
    // The tray stays open at the top between x = 8.5 and 15.5, so that the arrow can pass into it.
    c.line({{8.5, 9.5}, {5, 9.5}, {5, 21}, {19, 21}, {19, 9.5}, {15.5, 9.5}});
    c.line({{12, 2.5}, {12, 15.5}});
    c.line({{8.5, 12}, {12, 15.5}, {15.5, 12}});
}

void drawHandDraw(const Canvas& c)
{
    // The fingers are single strokes 3 units apart, so a pen of 1.8 leaves 1.2 between them; the
    // default of 2 would leave 1.
    const QPen finger = c.pen(1.8);
    QPainterPath palm;
    palm.moveTo(7, 12);
    palm.lineTo(7, 15.5);
    palm.cubicTo(7, 19.2, 9.6, 21.5, 13, 21.5);
    palm.cubicTo(16.6, 21.5, 19, 19, 19, 15.5);
    palm.lineTo(19, 9.5);
    c.painter.strokePath(palm, finger);
    c.painter.strokePath(Canvas::polyline({{10, 12.5}, {10, 4.5}}), finger);
    c.painter.strokePath(Canvas::polyline({{13, 12}, {13, 3}}), finger);
    c.painter.strokePath(Canvas::polyline({{16, 12.5}, {16, 4.5}}), finger);
    c.painter.strokePath(Canvas::polyline({{19, 12.5}, {19, 8}}), finger);
    c.painter.strokePath(Canvas::polyline({{7, 15.5}, {4.6, 12.8}}), finger);
    // The stroke the hand draws.
    QPainterPath squiggle;
    squiggle.moveTo(1.5, 21);
    squiggle.cubicTo(3, 18.5, 4, 23, 5.5, 20.5);
    c.painter.strokePath(squiggle, c.pen(1.5));
}

void drawMacWindow(const Canvas& c)
{
    c.line(roundedRect({3, 4, 18, 16}, 2.5));
    c.line({{3, 8.5}, {21, 8.5}});
}

void drawDisplay(const Canvas& c)
{
    c.line(roundedRect({2.5, 3.5, 19, 13}, 2));
    c.line({{12, 16.5}, {12, 20}});
    c.line({{8.5, 20.5}, {15.5, 20.5}});
}

void drawPhoto(const Canvas& c)
{
    c.line(roundedRect({3, 4.5, 18, 15}, 2.5));
    c.line({{3.5, 17}, {9, 11.5}, {13, 15.5}, {15.5, 13}, {20.5, 18}});
    c.dot({15.5, 9}, 1.8);
}

void drawDocOnClipboard(const Canvas& c)
{
    c.line(roundedRect({5, 4.5, 14, 17}, 2.5));
    // Filled rather than outlined, and laid across the board's top edge at y = 4.5, which it spans
    // from 2 to 6.5.
    c.fill(roundedRect({8.5, 2, 7, 4.5}, 1.5));
    const QPen pen = c.pen(1.7);
    c.painter.strokePath(Canvas::polyline({{8.5, 11}, {15.5, 11}}), pen);
    c.painter.strokePath(Canvas::polyline({{8.5, 14.5}, {15.5, 14.5}}), pen);
    c.painter.strokePath(Canvas::polyline({{8.5, 18}, {12.5, 18}}), pen);
}

void drawGearShape(const Canvas& c)
{
    constexpr int teeth = 8;
    constexpr double outer = 10, inner = 7.6;
    QPainterPath gear;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: rise, top, fall, root, each a quarter of the tooth's angle.
        const double angle = (i - 0.5) * std::numbers::pi / (teeth * 2);
        // Points 0 and 1 of each four lie on the outer circle, 2 and 3 on the inner one. The half
        // step above centres the first tooth on the horizontal axis: its points are at -5.6 and
        // 5.6 degrees with radius 10, followed by 16.9 and 28.1 degrees with radius 7.6.
        const double radius = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
        const QPointF p(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
        if (i == 0)
            gear.moveTo(p);
        else
            gear.lineTo(p);
    }
    // Adds the last root-to-tooth edge, from point 31 back to point 0.
    gear.closeSubpath();
    c.painter.strokePath(gear, c.pen(1.8));
    c.line(circle({12, 12}, 3));
}

void drawKeyboard(const Canvas& c)
{
    c.line(roundedRect({2.5, 5.5, 19, 13}, 2.5));
    for (const double x : {6.0, 9.0, 12.0, 15.0, 18.0})
        c.dot({x, 9.5}, 1.1);
    // Shifted by 1.5, half the spacing of the keys above, so that each dot sits between two of
    // theirs.
    for (const double x : {7.5, 10.5, 13.5, 16.5})
        c.dot({x, 12.5}, 1.1);
    c.painter.strokePath(Canvas::polyline({{8.5, 15.5}, {15.5, 15.5}}), c.pen(1.6));
}

void drawInfoCircle(const Canvas& c)
{
    c.line(circle({12, 12}, 9.5));
    c.dot({12, 7.6}, 1.4);
    c.line({{12, 11}, {12, 17}});
}

void drawExclamationCircle(const Canvas& c)
{
    // The info circle's arrangement upside down: the stroke above, the dot below.
    c.line(circle({12, 12}, 9.5));
    c.line({{12, 6.8}, {12, 13.2}});
    c.dot({12, 16.9}, 1.4);
}

void drawCheckmarkCircleFill(const Canvas& c)
{
    QPainterPath check = Canvas::polyline({{7.5, 12.3}, {10.7, 15.5}, {16.5, 8.5}});
    // The mark is cut out of the disc, not painted over it, so whatever lies behind shows through
    // and a single colour is enough.
    c.fill(circle({12, 12}, 10.5).subtracted(outline(check, 2.4)));
}

void drawXmarkCircleFill(const Canvas& c)
{
    QPainterPath cross;
    cross.moveTo(8.5, 8.5);
    cross.lineTo(15.5, 15.5);
    // Starts a second subpath; without the move the two diagonals would be joined by an extra
    // edge.
    cross.moveTo(15.5, 8.5);
    cross.lineTo(8.5, 15.5);
    c.fill(circle({12, 12}, 10.5).subtracted(outline(cross, 2.4)));
}

using Drawing = std::function<void(const Canvas&)>;

// Maps each symbol name to its drawing. A new symbol needs a function and a row here; names(),
// has() and paint() then pick it up by themselves. The table lives until the program ends, so
// references into it stay valid while drawing.
const std::map<QString, Drawing>& drawings()
{
    static const std::map<QString, Drawing> table{
        // The editor's toolbar.
        {QStringLiteral("cursorarrow"), drawCursorArrow},
        {QStringLiteral("arrow.up.right"), drawArrowUpRight},
        {QStringLiteral("rectangle"), drawRectangle},
        {QStringLiteral("highlighter"), drawHighlighter},
        {QStringLiteral("textformat"), drawTextFormat},
        {QStringLiteral("1.circle"), drawNumberCircle},
        {QStringLiteral("eye.slash"), drawEyeSlash},
        {QStringLiteral("crop"), drawCrop},
        {QStringLiteral("questionmark"), drawQuestionMark},
        {QStringLiteral("arrow.uturn.backward"), drawUndo},
        {QStringLiteral("arrow.uturn.forward"), drawRedo},
        // The sidebar, the export section and the drag-out tile.
        {QStringLiteral("checkmark"), drawCheckmark},
        {QStringLiteral("text.viewfinder"), drawTextViewfinder},
        {QStringLiteral("doc.on.doc"), drawDocOnDoc},
        {QStringLiteral("square.and.arrow.down"), drawSquareAndArrowDown},
        {QStringLiteral("hand.draw"), drawHandDraw},
        // The menus.
        {QStringLiteral("rectangle.dashed"), drawRectangleDashed},
        {QStringLiteral("macwindow"), drawMacWindow},
        {QStringLiteral("display"), drawDisplay},
        {QStringLiteral("photo"), drawPhoto},
        {QStringLiteral("doc.on.clipboard"), drawDocOnClipboard},
        // The settings window.
        {QStringLiteral("gearshape"), drawGearShape},
        {QStringLiteral("keyboard"), drawKeyboard},
        {QStringLiteral("info.circle"), drawInfoCircle},
        {QStringLiteral("checkmark.circle.fill"), drawCheckmarkCircleFill},
        {QStringLiteral("exclamationmark.circle"), drawExclamationCircle},
        {QStringLiteral("xmark.circle.fill"), drawXmarkCircleFill},
    };
    return table;
}

// Lets a QIcon draw its symbol afresh at the size asked for instead of scaling a bitmap. The mode
// chooses the colour from the tint; the on/off state makes no difference.
class SymbolEngine final : public QIconEngine {
public:
    SymbolEngine(QString name, Tint tint) : name_(std::move(name)), tint_(std::move(tint)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Qualified because the member paint() hides the free function of the same name.
        Icons::paint(*painter, name_, rect, colorFor(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // At a scale of 1 points and pixels are the same, so the size passes through unchanged.
        return scaledPixmap(size, mode, state, 1);
    }

    // `size` is in device pixels already; the symbol is drawn at them, never scaled up.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(scale);
        QPainter painter(&pixmap);
        // With the ratio set the painter works in points, so the rectangle is the size divided by
        // the scale: 48 pixels at scale 2 are drawn as a 24-point square.
        paint(&painter, QRect(QPoint(), (QSizeF(size) / scale).toSize()), mode, state);
        return pixmap;
    }

    // A vector symbol can be drawn at any size, so the one asked for is granted as it is.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The caller owns the copy; the name and the tint are all the state there is to carry over.
    QIconEngine* clone() const override { return new SymbolEngine(name_, tint_); }
    // Tells the kind of engine, not the symbol: engines for different names return the same key.
    QString key() const override { return QStringLiteral("omrel.symbol"); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        switch (mode) {
        case QIcon::Disabled: return tint_.disabled;
        // Menus draw the highlighted row's icon in the active mode.
        case QIcon::Active:
        case QIcon::Selected: return tint_.selected;
        default: return tint_.normal;
        }
    }

    QString name_;
    Tint tint_;
};

} // namespace

// The names come in the map's key order, not in the order of the table's rows, so "1.circle"
// stands first.
const QStringList& names()
{
    static const QStringList list = [] {
        QStringList result;
        for (const auto& [name, drawing] : drawings())
            result.push_back(name);
        return result;
    }();
    return list;
}

// The way to tell a real symbol from the question mark, as paint() accepts any name without
// complaint.
bool has(const QString& name)
{
    return drawings().contains(name);
}

void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color)
{
    const double side = std::min(box.width(), box.height());
    // Also catches NaN. A zero side would otherwise scale the painter to nothing.
    if (!(side > 0))
        return;
    const auto found = drawings().find(name);
    // The reference binds to the table's own entry, so nothing is copied. The fallback row must
    // stay in the table: without it at() would throw for an unknown name.
    const Drawing& drawing =
        found != drawings().end() ? found->second : drawings().at(QStringLiteral("questionmark"));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the largest square in the box: a box 32 by 16 gets a side of 16, starting 8 from its
    // left edge.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    drawing(Canvas{painter, color});
    painter.restore();
}

QIcon icon(const QString& name, const Tint& tint)
{
    // QIcon takes ownership of the engine and deletes it with its last copy.
    return QIcon(new SymbolEngine(name, tint));
}

} // namespace omrel::Icons
