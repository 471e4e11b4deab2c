/*
 * Puts a CanvasView on top of a real EditorModel and lets a test paint it into an image and send
 * it mouse events. A test first calls open or openScreenshot, since the model and the canvas are
 * null until then. After that, annotations go in through the model, while mouse positions are
 * given in document points and converted by the canvas itself, so they hold at whatever scale it
 * shows.
 */
#pragma once

#include "app/editor/canvas_view.hpp"
#include "app/editor/editor_model.hpp"

#include "app_fixture.hpp"
#include "render_fixture.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <memory>

namespace omrel::test {

inline const RGBA red = AnnotationPalette::colors()[0];
inline const RGBA blue = AnnotationPalette::colors()[4];

// A desktop window as a screenshot shows one: title bar, sidebar with a selected row, lines of
// text, a row of coloured buttons and a photo-like panel.
inline QImage screenshot(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 251));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The layout is laid out for a width of 1440 and scaled from there: at 2880, u is 2 and the 60
    // high title bar takes 120 pixels. Only the width counts, so another aspect ratio cuts off the
    // bottom or leaves it empty.
    const double u = width / 1440.0;
    p.fillRect(QRectF(0, 0, width, 60 * u), QColor(232, 233, 237));
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor::fromHsv(i * 40, 180, 240));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF((30 + i * 34) * u, 30 * u), 10 * u, 10 * u);
    }
    p.fillRect(QRectF(0, 60 * u, 360 * u, height), QColor(240, 241, 244));
    p.fillRect(QRectF(12 * u, 150 * u, 336 * u, 40 * u), QColor(47, 124, 246));
    // Qt substitutes another font where this one is not installed, so the exact pixels of the text
    // can differ between machines.
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(int(20 * u));
    p.setFont(font);
    for (int i = 0; i < 14; ++i) {
        p.setPen(i == 2 ? Qt::white : QColor(40, 42, 48));
        p.drawText(QPointF(36 * u, (105 + i * 45) * u), QStringLiteral("Folder %1").arg(i + 1));
    }
    p.setPen(QColor(40, 42, 48));
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor::fromHsv(i * 55, 160, 220));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF((400 + i * 150) * u, 90 * u, 130 * u, 44 * u), 9 * u, 9 * u);
    }
    // The buttons were drawn with no pen, and text drawn that way would not show.
    p.setPen(QColor(40, 42, 48));
    for (int i = 0; i < 13; ++i)
        p.drawText(QPointF(400 * u, (190 + i * 34) * u),
                   QStringLiteral("Sphinx of black quartz, judge my vow. Line %1.").arg(i + 1));
    // The gradient is placed in image coordinates, not in the panel's: the panel starts at 640, 80
    // of 300 into it, and its last 10 units keep the end colour.
    QLinearGradient sky(QPointF(0, 560 * u), QPointF(0, 860 * u));
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(250, 190, 120));
    p.fillRect(QRectF(400 * u, 640 * u, 1000 * u, 230 * u), sky);
    return image;
}

class CanvasViewTest : public AppFixture {
protected:
    // Declared before the canvas, so the canvas is destroyed first, and both go before the base
    // fixture's members.
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<CanvasView> canvas;

    // A screenshot of w × h points at `scale` pixels a point, without padding, corners, shadow
    // or inset unless a style is given: the canvas is then the screenshot.
    void open(double w, double h, int scale = 1,
              BeautifyStyle framing = style(BeautifyStyle().background, 0, 0, 0, 0))
    {
        // Has to come before create, which is given no style and takes the framing from the app.
        app.rememberStyle(framing);
        model = EditorModel::create(
            SourceImage(screenshotPixels(int(w * scale), int(h * scale)), scale), app, opened);
        canvas = std::make_unique<CanvasView>(model);
    }

    void openScreenshot(QSize view, double backing)
    {
        app.rememberStyle(BeautifyStyle());
        model = EditorModel::create(SourceImage(screenshot(2880, 1800), 2), app, opened);
        canvas = std::make_unique<CanvasView>(model);
        canvas->resize(view);
        canvas->setForcedBackingScale(backing);
    }

    // What the canvas paints, at the given device pixels per point.
    QImage paint(double ratio = 1)
    {
        // A canvas of 400 × 300 at ratio 2 needs 800 × 600 pixels. The ratio set on the image then
        // makes the canvas draw in points.
        QImage image((QSizeF(canvas->size()) * ratio).toSize(),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(QColor(236, 236, 236));
        canvas->render(&image);
        return image;
    }

    void mouse(QEvent::Type type, Point document, Qt::KeyboardModifiers modifiers = {})
    {
        const QPointF at = canvas->viewPoint(document);
        // Qt reports the buttons still held after the event, so a release of the only button has
        // none.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton, held, modifiers);
        QCoreApplication::sendEvent(canvas.get(), &event);
    }

    // Returns the annotation as it was added, with its new identifier, for finding or comparing it
    // later.
    Annotation added(Annotation::Shape shape, RGBA color = red,
                     StrokeSize size = StrokeSize::medium)
    {
        const Annotation a{newIdentifier(), std::move(shape), color, size};
        model->add(a);
        return a;
    }
};

} // namespace omrel::test
