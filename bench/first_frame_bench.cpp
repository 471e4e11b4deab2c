// From a 2880 × 1800 screenshot to an editor's first painted frame, and the parts of that frame:
// the screenshot averaged onto the canvas's pixels and the canvas's whole picture. Each against
// the way it was made before, in the same loop.
#include "app/editor/canvas_view.hpp"
#include "app/editor/editor_model.hpp"
#include "app/editor/editor_window.hpp"
#include "app/shared/app_model.hpp"
#include "core/base/work_pool.hpp"
#include "core/document/layout.hpp"
#include "core/image/image_memory.hpp"
#include "core/render/image_scaling.hpp"
#include "core/render/renderer.hpp"

#include "bench_app.hpp"
#include "export_fixture.hpp"
#include "work_pool_limit.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QExposeEvent>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace omrel;

namespace {

using bench::Clock;
using bench::median;
using bench::millisecondsSince;

// The screenshot of a 2880 × 1800 screen at a pixel a point, as the virtual display gives it.
const SourceImage& screenshot()
{
    static const SourceImage source(bench::syntheticScreenshot(), 1);
    return source;
}

// Lets a window paint its first exposure and notes when that was done.
class FirstExposure final : public QObject {
public:
    std::optional<Clock::time_point> painted;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (painted || event->type() != QEvent::Expose || !window || !window->isExposed())
            return false;
        window->removeEventFilter(this);
        QCoreApplication::sendEvent(window, event);
        painted = Clock::now();
        return true;
    }
};

struct Times {
    double build = 0;   // the model, the window and its views
    double prepare = 0; // the first frame made before showing
    double shown = 0;   // from show() to the first exposure painted
    double total() const { return build + prepare + shown; }
};

class Program {
public:
    Program()
    {
        app_ = std::make_unique<AppModel>(
            Store(temp_.path() + QStringLiteral("/data")), AppLanguage::en,
            std::make_unique<XdgAutostart>(temp_.path() + QStringLiteral("/config"),
                                           QStringLiteral("/usr/bin/omrel")));
    }

    // Opens an editor of the screenshot as the program does on a 2880 × 1800 screen, shows it
    // and waits for its first frame; with `prepared` the frame is made before showing.
    Times open(bool prepared)
    {
        Times times;
        const auto start = Clock::now();
        auto controller = std::make_unique<EditorWindowController>(
            EditorModel::create(screenshot(), *app_, QDateTime::currentDateTime()));
        EditorWindow& window = controller->window();
        const QSize content =
            EditorWindowController::initialSize(controller->model(), QSizeF(2880, 1800));
        window.resize(content.width(), content.height() + window.menuBar()->sizeHint().height());
        times.build = millisecondsSince(start);
        const auto before = Clock::now();
        if (prepared)
            controller->prepareFirstFrame();
        times.prepare = millisecondsSince(before);

        window.winId();
        FirstExposure exposure;
        window.windowHandle()->installEventFilter(&exposure);
        const auto showing = Clock::now();
        window.show();
        while (!exposure.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        times.shown = std::chrono::duration<double, std::milli>(*exposure.painted - showing).count();
        baseRenders_ = controller->canvas().baseRenderCount();
        controller.reset();
        QCoreApplication::processEvents();
        return times;
    }

    int baseRenders() const { return baseRenders_; }

private:
    QTemporaryDir temp_;
    std::unique_ptr<AppModel> app_;
    int baseRenders_ = 0;
};

// Goal (with the screenshot command's ~40 ms and the load's ~10 ms before it, within 150 ms of
// the hot key): the first frame made and shown well within 100 ms, and showing it only copying.
void firstFrameOfAnEditor(benchmark::State& state)
{
    ensureApplication();
    Program program;
    program.open(true); // fonts, icons and the pool's threads
    std::vector<double> build, prepare, shown, total, plainBuild, plainShown, plainTotal;
    for (auto _ : state) {
        const Times made = program.open(true);
        if (program.baseRenders() != 1)
            state.SkipWithError("the prepared picture was rendered again when shown");
        const Times plain = program.open(false);
        build.push_back(made.build);
        prepare.push_back(made.prepare);
        shown.push_back(made.shown);
        total.push_back(made.total());
        plainBuild.push_back(plain.build);
        plainShown.push_back(plain.shown);
        plainTotal.push_back(plain.total());
        state.SetIterationTime(made.total() / 1000);
    }
    state.counters["build_ms"] = median(build);
    state.counters["prepare_ms"] = median(prepare);
    state.counters["shown_ms"] = median(shown);
    state.counters["total_ms"] = median(total);
    state.counters["unprepared_total_ms"] = median(plainTotal);
    std::printf("editor of a 2880x1800 screenshot to its first frame, %d threads: build %.1f ms, "
                "frame made %.1f ms, show to painted %.1f ms, total %.1f ms; made while showing: "
                "build %.1f ms, show to painted %.1f ms, total %.1f ms; ratio %.2f\n",
                WorkPool::threadCount(), median(build), median(prepare), median(shown),
                median(total), median(plainBuild), median(plainShown), median(plainTotal),
                median(total) / median(plainTotal));
}
BENCHMARK(firstFrameOfAnEditor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);

// What the canvas's picture of the screenshot above is drawn at in that window.
struct Canvas {
    PreparedImage prepared;
    OmrelDocument document;
    RenderOptions options;
    QRectF image; // where the screenshot lands, in the picture's pixels
};

const Canvas& canvas()
{
    static const Canvas c = [] {
        ensureApplication();
        Canvas made;
        made.prepared = *Renderer::prepare(screenshot(), made.document);
        const CanvasLayout layout = Renderer::layout(made.prepared, made.document.style);
        // The view of a 2592-point-wide window less the sidebar, the toolbar and the margins.
        const double fit =
            std::min(1.0, Layout::fitScale(layout.canvasSize, QSizeF(2259, 1511)));
        const QSizeF pixels(roundHalfAway(layout.canvasSize.width() * fit),
                            roundHalfAway(layout.canvasSize.height() * fit));
        made.options = RenderOptions{pixels, 2, false, std::nullopt, {}};
        const double sx = pixels.width() / layout.canvasSize.width();
        const double sy = pixels.height() / layout.canvasSize.height();
        made.image = QTransform::fromScale(sx, sy).mapRect(layout.imageRect.toQRectF());
        return made;
    }();
    return c;
}

// The screenshot averaged onto the picture's pixels: straight into the picture in strips on the
// work pool, against an image of its own made on one thread, as it was.
void screenshotAveragedInStrips(benchmark::State& state)
{
    const Canvas& c = canvas();
    const ImageScaling::Reductions levels(c.prepared.image);
    const QSize size = c.options.pixelSize->toSize();
    const QRect inside = c.image.toAlignedRect().adjusted(1, 1, -1, -1);
    std::vector<double> strips, alone;
    for (auto _ : state) {
        QImage picture = ImageMemory::transparent(size);
        auto start = Clock::now();
        ImageScaling::averagedInto(levels, c.image, picture, inside);
        strips.push_back(millisecondsSince(start));
        picture = QImage();
        {
            // One thread, as everything was made on the main thread.
            const test::ThreadLimit one(1);
            start = Clock::now();
            ImageScaling::Placed placed =
                ImageScaling::averagedOnto(levels, c.image, QRect(QPoint(), size));
            benchmark::DoNotOptimize(placed);
            placed = {};
            alone.push_back(millisecondsSince(start));
        }
        state.SetIterationTime(strips.back() / 1000);
    }
    state.counters["strips_ms"] = median(strips);
    state.counters["alone_ms"] = median(alone);
    std::printf("screenshot averaged onto %dx%d pixels: in strips into the picture %.2f ms, one "
                "thread into an image of its own %.2f ms, ratio %.2f\n",
                inside.width(), inside.height(), median(strips), median(alone),
                median(strips) / median(alone));
}
BENCHMARK(screenshotAveragedInStrips)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The canvas's whole picture (background, shadow, screenshot), as the editor renders it, against
// the same drawn through a painter that clips on one thread, which draws everything as it was
// drawn.
void canvasPicture(benchmark::State& state)
{
    const Canvas& c = canvas();
    const CanvasLayout layout = Renderer::layout(c.prepared, c.document.style);
    std::vector<double> now, before;
    for (auto _ : state) {
        auto start = Clock::now();
        std::optional<QImage> image = Renderer::render(c.prepared, c.document, c.options);
        benchmark::DoNotOptimize(image);
        image.reset();
        now.push_back(millisecondsSince(start));
        {
            // One thread, as everything was made on the main thread.
            const test::ThreadLimit one(1);
            start = Clock::now();
            QImage drawn = ImageMemory::transparent(c.options.pixelSize->toSize());
            QPainter painter(&drawn);
            painter.setClipRect(drawn.rect());
            const double sx = drawn.width() / layout.canvasSize.width();
            painter.setTransform(
                QTransform::fromScale(sx, drawn.height() / layout.canvasSize.height()));
            Renderer::draw(c.prepared, c.document, layout, c.options, painter, sx);
            painter.end();
            benchmark::DoNotOptimize(drawn);
            drawn = QImage();
            before.push_back(millisecondsSince(start));
        }
        state.SetIterationTime(now.back() / 1000);
    }
    state.counters["render_ms"] = median(now);
    state.counters["painter_one_thread_ms"] = median(before);
    std::printf("canvas picture %gx%g: %.2f ms, through a clipping painter on one thread %.2f ms, "
                "ratio %.2f\n",
                c.options.pixelSize->width(), c.options.pixelSize->height(), median(now),
                median(before), median(now) / median(before));
}
BENCHMARK(canvasPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
