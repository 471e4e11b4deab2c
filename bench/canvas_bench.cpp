/*
 * Measures how quickly the editor's canvas answers while marks are edited. A screenshot with marks
 * is prepared once and shared: the first benchmark hands it straight to the renderer, the other
 * two build a real canvas widget around it. Each benchmark warms its cache before the loop, times
 * its steps with its own clock and reports the median of them. The two canvas benchmarks also
 * compare the count of base renders before and after the loop, so a figure that includes such a
 * render is marked as an error.
 */
#include "app/editor/canvas_view.hpp"
#include "app/editor/editor_model.hpp"
#include "app/shared/app_model.hpp"
#include "core/render/render_cache.hpp"
#include "core/render/renderer.hpp"

#include "bench_app.hpp"
#include "export_fixture.hpp"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QRegion>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace omrel;

namespace {

using bench::Clock;
using bench::median;
using bench::millisecondsSince;
using bench::syntheticScreenshot;

// The new identifier is what later lets a render leave out this one mark.
Annotation mark(Annotation::Shape shape, const RGBA& color, StrokeSize size)
{
    return Annotation{newIdentifier(), std::move(shape), color, size};
}

// Twenty marks of every kind spread over a 1440 × 900-point screenshot.
std::vector<Annotation> twentyMarks()
{
    const auto& palette = AnnotationPalette::colors();
    std::vector<Annotation> marks;
    // The first arrow runs from (100, 120) to (180, 300). The drag benchmark presses on its
    // middle, so moving this arrow means moving that point too.
    for (int i = 0; i < 6; ++i)
        marks.push_back(mark(shape::Arrow{Point(100 + i * 200, 120), Point(180 + i * 200, 300)},
                             palette[size_t(i) % palette.size()], StrokeSize::medium));
    for (int i = 0; i < 4; ++i)
        marks.push_back(mark(shape::Rectangle{Rect(80 + i * 320, 380, 220, 120)},
                             palette[size_t(i + 1) % palette.size()], StrokeSize::small));
    for (int i = 0; i < 3; ++i) {
        std::vector<Point> points;
        // 41 points, 5 apart, make a stroke 200 points wide whose height wobbles between 560 and
        // 566.
        for (int k = 0; k <= 40; ++k)
            points.emplace_back(300 + i * 300 + k * 5, 560 + (k % 7));
        marks.push_back(
            mark(shape::Highlighter{points}, AnnotationPalette::highlighter(), StrokeSize::medium));
    }
    for (int i = 0; i < 3; ++i)
        marks.push_back(
            mark(shape::Text{Point(120 + i * 420, 640), QStringLiteral("Look here"), i % 2 == 0},
                 palette[size_t(i)], StrokeSize::medium));
    for (int i = 0; i < 4; ++i)
        marks.push_back(
            mark(shape::Step{Point(200 + i * 300, 800), i + 1}, palette[0], StrokeSize::medium));
    // 6 + 4 + 3 + 3 + 4 = 20; the base render benchmark indexes the marks modulo 20 and relies on
    // this count.
    return marks;
}

struct Shot {
    SourceImage source{QImage(), 1};
    OmrelDocument document;
    PreparedImage prepared;
    QSizeF pixels; // the base image of a 1400 × 875 view at backing scale 2
};

const Shot& shot()
{
    // Built on the first call and kept, so the marks have the same identifiers in every benchmark.
    // Drawing the screenshot also creates the QApplication, which the widgets made later need.
    static const Shot s = [] {
        Shot made;
        made.source = SourceImage(syntheticScreenshot(), 2);
        made.document.annotations = twentyMarks();
        made.prepared = *Renderer::prepare(made.source, made.document);
        const CanvasLayout layout = Renderer::layout(made.prepared, made.document.style);
        // The view less 56 points each way: 1400 − 56 = 1344 and 875 − 56 = 819. The cap at 1
        // keeps a small canvas from being enlarged.
        const double scale = std::min(1.0, Layout::fitScale(layout.canvasSize, QSizeF(1344, 819)));
        // Rounded to whole points first and only then doubled, so the pixel size is always even:
        // 1233.6 points become 1234 and then 2468 pixels, where doubling first would give 2467.
        made.pixels = QSizeF(roundHalfAway(roundHalfAway(layout.canvasSize.width() * scale) * 2),
                             roundHalfAway(roundHalfAway(layout.canvasSize.height() * scale) * 2));
        return made;
    }();
    return s;
}

// The start of every move: the base image rendered again without the mark picked up. Against a
// whole render of the same image in the same loop. Goal: median ≤ 8 ms.
void baseRenderWithoutMovedMark(benchmark::State& state)
{
    const Shot& s = shot();
    RenderCache cache;
    RenderOptions options{s.pixels, 2, false, std::nullopt, {}};
    // Fills the cache with nothing hidden, outside the timed loop, so the cost of a cold cache
    // stays out of the figures.
    benchmark::DoNotOptimize(cache.render(s.prepared, s.document, options));
    std::vector<double> cached;
    std::vector<double> whole;
    size_t k = 0;
    for (auto _ : state) {
        // Hides one mark at a time and goes round all twenty, so the median covers every kind of
        // mark and not just a cheap one.
        options.hiddenAnnotationIDs = {s.document.annotations[k++ % 20].id};
        auto start = Clock::now();
        std::optional<QImage> image = cache.render(s.prepared, s.document, options);
        benchmark::DoNotOptimize(image);
        // Freed before the clock is read, so both sides pay for releasing their picture and the
        // two are never held at once.
        image.reset();
        cached.push_back(millisecondsSince(start));
        start = Clock::now();
        image = Renderer::render(s.prepared, s.document, options);
        benchmark::DoNotOptimize(image);
        image.reset();
        whole.push_back(millisecondsSince(start));
        // The library takes seconds. Only the cached render counts as the iteration's time; the
        // whole render is reported as a counter.
        state.SetIterationTime(cached.back() / 1000);
    }
    state.counters["render_ms"] = median(cached);
    state.counters["whole_render_ms"] = median(whole);
    std::printf("base image without a moved mark %gx%g: median %.2f ms, whole render %.2f ms "
                "(goal: 8 ms)\n",
                s.pixels.width(), s.pixels.height(), median(cached), median(whole));
}
// Manual time is needed because the loop body also runs the render it is compared with.
BENCHMARK(baseRenderWithoutMovedMark)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// An editor of the shot in a 1400 × 875 view at backing scale 2, over a data folder of its own.
struct Editor {
    // Members are destroyed in reverse order: the canvas goes before the model, the model's handle
    // before the app, and the folder last, after whatever used it.
    QTemporaryDir temp;
    std::unique_ptr<AppModel> app;
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<CanvasView> canvas;
    QImage target{QSize(2800, 1750), QImage::Format_ARGB32_Premultiplied};

    Editor()
    {
        // Must come first: it makes sure a QApplication exists before the canvas widget is
        // created.
        const Shot& s = shot();
        app = std::make_unique<AppModel>(
            Store(temp.path() + QStringLiteral("/data")), AppLanguage::en,
            std::make_unique<XdgAutostart>(temp.path() + QStringLiteral("/config"),
                                           QStringLiteral("/usr/bin/omrel")));
        model = EditorModel::create(s.source, *app, QDateTime::currentDateTime());
        model->edit([&](OmrelDocument& doc) { doc.annotations = s.document.annotations; });
        canvas = std::make_unique<CanvasView>(model);
        canvas->resize(1400, 875);
        canvas->setForcedBackingScale(2);
        // With a ratio of 2 the 2800 × 1750 pixels count as 1400 × 875 points, the size of the
        // canvas.
        target.setDevicePixelRatio(2);
        target.fill(Qt::white);
    }

    // One paint of the canvas itself (its parent paints what lies around it).
    double paint()
    {
        const auto start = Clock::now();
        // An empty region stands for the whole widget.
        canvas->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        return millisecondsSince(start);
    }
};

// A whole paint with the base image cached, against a plain copy of the base image's pixels
// (what any paint of the whole view must at least do) in the same loop. Goal: median ≤ 3 ms.
void paintWithCachedBase(benchmark::State& state)
{
    Editor editor;
    // Makes the base image, so the count and the image read next are those the loop works with.
    editor.paint();
    const int renders = editor.canvas->baseRenderCount();
    const QImage& base = editor.canvas->baseImage();
    // Same size and format, hence the same row length, which the row by row copy below depends on.
    QImage copy(base.size(), base.format());
    std::vector<double> paints;
    std::vector<double> copies;
    for (auto _ : state) {
        paints.push_back(editor.paint());
        const auto start = Clock::now();
        for (int y = 0; y < base.height(); ++y)
            std::memcpy(copy.scanLine(y), base.constScanLine(y), size_t(base.bytesPerLine()));
        copies.push_back(millisecondsSince(start));
        state.SetIterationTime(paints.back() / 1000);
    }
    if (editor.canvas->baseRenderCount() != renders)
        state.SkipWithError("the base image was rendered again");
    state.counters["paint_ms"] = median(paints);
    state.counters["copy_ms"] = median(copies);
    std::printf("canvas paint with the base image cached, %dx%d pixels: median %.2f ms, a copy of "
                "its pixels %.2f ms, ratio %.2f (goal: 3 ms)\n",
                base.width(), base.height(), median(paints), median(copies),
                median(paints) / median(copies));
}
BENCHMARK(paintWithCachedBase)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// A pointer move during a drag and the paint it asks for: the arrow picked up moves by a few
// points and the canvas repaints where it was and where it is. Goal (a paint with the base image
// cached): median ≤ 3 ms.
void paintDuringADrag(benchmark::State& state)
{
    Editor editor;
    CanvasView& canvas = *editor.canvas;
    editor.model->setTool(Tool::select);
    // Takes a point of the document and converts it to the view. sendEvent returns only after the
    // canvas has handled the event, so its work falls inside the timed span. On release the left
    // button is the cause but no longer among those held.
    const auto send = [&](QEvent::Type type, Point at) {
        const QPointF view = canvas.viewPoint(at);
        QMouseEvent event(type, view, canvas.mapToGlobal(view), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &event);
    };
    // The middle of that arrow: (100 + 180) / 2 = 140 and (120 + 300) / 2 = 210.
    const Point start(140, 210); // on the first arrow
    send(QEvent::MouseButtonPress, start);
    // Painted once with the arrow picked up, so that a base render this calls for happens before
    // the count is taken.
    editor.paint();
    const int renders = canvas.baseRenderCount();
    std::vector<double> moves;
    int i = 0;
    for (auto _ : state) {
        const auto clock = Clock::now();
        const CanvasView::Geometry g = canvas.canvasGeometry();
        // Copied before the move is sent, because afterwards the canvas holds only the new
        // position. It has a value only while a mark is picked up, so the press must have hit one.
        const std::optional<Annotation> before = canvas.input().live();
        // Steps of (4, 2) points up to (196, 98), then back to the start: every fiftieth move is a
        // long jump, whose two areas lie far apart.
        send(QEvent::MouseMove, {start.x + (i % 50) * 4, start.y + (i % 50) * 2});
        const QRegion area = CanvasView::liveArea(g, *before)
                                 .united(CanvasView::liveArea(g, *canvas.input().live()));
        canvas.render(&editor.target, QPoint(), area, QWidget::DrawChildren);
        moves.push_back(millisecondsSince(clock));
        state.SetIterationTime(moves.back() / 1000);
        ++i;
    }
    send(QEvent::MouseButtonRelease, start);
    if (canvas.baseRenderCount() != renders)
        state.SkipWithError("the base image was rendered during the drag");
    state.counters["move_ms"] = median(moves);
    std::printf("pointer move and repaint during a drag: median %.2f ms (goal: 3 ms)\n",
                median(moves));
}
BENCHMARK(paintDuringADrag)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
