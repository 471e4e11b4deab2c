#include "core/document/layout.hpp"
#include "core/render/annotation_renderer.hpp"
#include "core/render/layer.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

using namespace omrel;

namespace {

// The framed output of a full-HD capture at 2×: one layer the size of the frame casting the
// default style's shadow, as the document renderer draws it.
void frameShadow(benchmark::State& state)
{
    const double scale = 2;
    const CanvasLayout layout = Layout::compute({0, 0, 1920, 1080}, BeautifyStyle());
    QImage image(layout.canvasSize.toSize() * scale, QImage::Format_ARGB32_Premultiplied);
    const QRectF frame = layout.frameRect.toQRectF();
    QPainterPath rounded;
    rounded.addRoundedRect(frame, layout.cornerRadius, layout.cornerRadius);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        Layers::draw(painter, scale, DropShadow::from(*layout.shadow), frame, [&](QPainter& p) {
            p.setClipPath(rounded);
            p.fillRect(frame, QColor(40, 60, 90));
        });
    }
    state.counters["pixels"] = double(image.width()) * image.height();
}
BENCHMARK(frameShadow)->Unit(benchmark::kMillisecond);

// The same frame painted without a layer: what the shadow and the layer add.
void frameDirect(benchmark::State& state)
{
    const double scale = 2;
    const CanvasLayout layout = Layout::compute({0, 0, 1920, 1080}, BeautifyStyle());
    QImage image(layout.canvasSize.toSize() * scale, QImage::Format_ARGB32_Premultiplied);
    const QRectF frame = layout.frameRect.toQRectF();
    QPainterPath rounded;
    rounded.addRoundedRect(frame, layout.cornerRadius, layout.cornerRadius);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setClipPath(rounded);
        painter.fillRect(frame, QColor(40, 60, 90));
    }
}
BENCHMARK(frameDirect)->Unit(benchmark::kMillisecond);

// One arrow with its soft shadow at 2×, as the canvas draws the mark being dragged.
void arrowMark(benchmark::State& state)
{
    QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const Annotation arrow{newIdentifier(), shape::Arrow{{100, 100}, {600, 400}},
                           AnnotationPalette::defaultColor(), StrokeSize::large};
    QPainter painter(&image);
    painter.scale(2, 2);
    for (auto _ : state)
        AnnotationRenderer::draw(arrow, painter, 2);
}
BENCHMARK(arrowMark)->Unit(benchmark::kMicrosecond);

} // namespace
