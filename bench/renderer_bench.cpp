/*
 * Measures what the renderer and exporter cost in time and memory. The redraw and PNG benchmarks
 * share one prepared fixture, time a Qt operation in the same loop as a yardstick, and report
 * medians and their ratio. The memory benchmark instead starts this same executable again with an
 * environment variable set. A static initializer notices the variable before main, does one
 * export, prints its figures to a pipe and exits, and the parent parses them.
 */
#include "core/export/exporter.hpp"
#include "core/render/renderer.hpp"

#include "bench_app.hpp"
#include "export_fixture.hpp"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is read below to copy the environment for the
// child.
extern char** environ;

using namespace omrel;

namespace {

using bench::Clock;
using bench::median;
using bench::millisecondsSince;
using bench::PinnedCores;
using bench::resetPeakMemory;
using bench::statusKilobytes;
using bench::syntheticScreenshot;

// One screenshot with its document and the prepared image made from both. The empty source is a
// placeholder until fixture() assigns the real one.
struct Fixture {
    SourceImage source{QImage(), 1};
    OmrelDocument document; // the default style: shadow on
    PreparedImage prepared;
};

const Fixture& fixture()
{
    // Built on first use and not at program start, so the measuring child, which exits during
    // static initialization, never makes it. Preparing here also keeps that step out of the
    // benchmark loops.
    static const Fixture f = [] {
        Fixture made;
        made.source = SourceImage(syntheticScreenshot(), 2);
        made.prepared = *Renderer::prepare(made.source, made.document);
        return made;
    }();
    return f;
}

// The editor's canvas: the framed document at the size it is shown, fitted into a view of
// 1400 × 875 pixels. Against one smooth drawImage of the source into a canvas of that size,
// timed in the same loop. Goal: median ≤ 16 ms and ratio ≤ 4.
void interactiveRedraw(benchmark::State& state)
{
    const Fixture& f = fixture();
    const PinnedCores oneCore(1);
    const CanvasLayout layout = Renderer::layout(f.prepared, f.document.style);
    const double fit = Layout::fitScale(layout.canvasSize, QSizeF(1400, 875));
    // Rounded to whole pixels so that toSize() below changes nothing, and the options and the
    // comparison canvas describe the same size.
    const QSizeF pixels(roundHalfAway(layout.canvasSize.width() * fit),
                        roundHalfAway(layout.canvasSize.height() * fit));
    const RenderOptions options{pixels, 1, false, std::nullopt, {}};
    QImage canvas(pixels.toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    std::vector<double> renders;
    std::vector<double> draws;
    for (auto _ : state) {
        auto start = Clock::now();
        std::optional<QImage> image = Renderer::render(f.prepared, f.document, options);
        benchmark::DoNotOptimize(image);
        const double render = millisecondsSince(start);
        start = Clock::now();
        {
            // The inner scope destroys the painter, and so ends the painting, before the clock is
            // read.
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(canvas.rect()), f.source.image);
        }
        draws.push_back(millisecondsSince(start));
        renders.push_back(render);
        // Manual time is in seconds and covers the render alone; the drawImage yardstick is left
        // out of it.
        state.SetIterationTime(render / 1000);
    }
    const double render = median(renders);
    const double draw = median(draws);
    state.counters["render_ms"] = render;
    state.counters["drawImage_ms"] = draw;
    state.counters["ratio"] = render / draw;
    state.counters["width"] = pixels.width();
    state.counters["height"] = pixels.height();
    std::printf("interactive redraw %gx%g: median %.2f ms, smooth drawImage %.2f ms, ratio %.2f "
                "(goals: 16 ms, 4)\n",
                pixels.width(), pixels.height(), render, draw, render / draw);
}
// The three seconds are counted in manual time: at 10 ms a render that is about 300 iterations,
// and the run lasts longer on the clock because of the yardstick.
BENCHMARK(interactiveRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// Writes to memory, so no disk access enters the comparison, and sets no compression, which leaves
// Qt's default.
QByteArray qtPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

// A 2× PNG export: render, then encode, against QImageWriter's default PNG of the same image
// in the same loop. Goal: encoding at least 2× as fast, the file at most 1.15× the size.
void exportPng2x(benchmark::State& state)
{
    const Fixture& f = fixture();
    const PinnedCores oneCore(1);
    std::vector<double> renders;
    std::vector<double> encodes;
    std::vector<double> qtEncodes;
    qsizetype ours = 0;
    qsizetype qt = 0;
    QSize size;
    for (auto _ : state) {
        auto start = Clock::now();
        const std::optional<QImage> image =
            Exporter::render(f.prepared, f.document, ExportFormat::png, ExportScale::x2, {});
        renders.push_back(millisecondsSince(start));
        start = Clock::now();
        const std::optional<QByteArray> data =
            Exporter::encode(*image, ExportFormat::png, 2, Exporter::jpegQuality);
        const double encode = millisecondsSince(start);
        encodes.push_back(encode);
        start = Clock::now();
        const QByteArray reference = qtPng(*image);
        qtEncodes.push_back(millisecondsSince(start));
        // The sizes are overwritten on each pass, so the figures printed after the loop are those
        // of the last one.
        ours = data ? data->size() : 0;
        qt = reference.size();
        size = image->size();
        // An export is the render plus our encoding; Qt's encoding is not part of it.
        state.SetIterationTime((renders.back() + encode) / 1000);
    }
    // Qt's time is on top, so higher is better: 300 ms against 100 ms gives 3. The size ratio
    // below has ours on top, so lower is better.
    const double speedup = median(qtEncodes) / median(encodes);
    const double sizeRatio = double(ours) / double(qt);
    state.counters["render_ms"] = median(renders);
    state.counters["encode_ms"] = median(encodes);
    state.counters["qt_encode_ms"] = median(qtEncodes);
    state.counters["speedup"] = speedup;
    state.counters["size_ratio"] = sizeRatio;
    std::printf(
        "2x PNG export %dx%d: render %.1f ms, encode %.1f ms (%lld bytes), Qt's PNG %.1f ms "
        "(%lld bytes): %.2fx as fast, %.3fx the size (goals: 2, 1.15)\n",
        size.width(), size.height(), median(renders), median(encodes), static_cast<long long>(ours),
        median(qtEncodes), static_cast<long long>(qt), speedup, sizeRatio);
}
BENCHMARK(exportPng2x)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// --- Peak memory of one export, measured in a process of its own so that nothing the
// allocator kept from earlier work hides what the export takes.

constexpr const char* peakChildVariable = "OMREL_BENCH_PEAK_CHILD";

// In the child: the resident memory before the source exists, then the peak of making the
// source and exporting it once at 2× as PNG.
[[maybe_unused]] const int peakChild = [] {
    // In an ordinary run the variable is unset and the program goes on to main. In the child this
    // function never returns, so no benchmark runs there and no further child is started.
    if (qEnvironmentVariableIsEmpty(peakChildVariable))
        return 0;
    ensureApplication();
    // Read after the application exists, so that its start-up memory is not charged to the export.
    const long before = statusKilobytes("VmRSS:");
    const SourceImage source(syntheticScreenshot(), 2);
    // Drawing the fixture leaves glyph caches behind; the peak counts from here on.
    resetPeakMemory();
    const OmrelDocument document;
    const std::optional<PreparedImage> prepared = Renderer::prepare(source, document);
    const std::optional<QImage> image =
        Exporter::render(*prepared, document, ExportFormat::png, ExportScale::x2, {});
    const std::optional<QByteArray> data =
        Exporter::encode(*image, ExportFormat::png, 2, Exporter::jpegQuality);
    const long peak = statusKilobytes("VmHWM:");
    // The four numbers must keep the order and count that exportPeakMemory scans. The status
    // values are in kilobytes, hence the 1024: a rise of 50,000 kB is printed as 51,200,000.
    std::printf("%ld %lld %lld %lld\n", (peak - before) * 1024,
                static_cast<long long>(source.image.width()) * source.image.height(),
                static_cast<long long>(image->width()) * image->height(),
                static_cast<long long>(data->size()));
    // _exit does not flush stdio, and output to a pipe is buffered, so without this the line would
    // be lost.
    std::fflush(stdout);
    _exit(0);
}();

// Goal: the peak stays under 4 bytes × (source pixels + 3 × output pixels).
void exportPeakMemory(benchmark::State& state)
{
    long long peak = 0, sourcePixels = 0, outputPixels = 0, bytes = 0;
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, so its printf reaches the
        // parent.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        std::vector<std::string> variables{std::string(peakChildVariable) + "=1"};
        for (char** e = environ; *e; ++e)
            variables.emplace_back(*e);
        std::vector<char*> envp;
        // Pointers are taken once the list is complete; adding a string later could move the
        // others and leave these dangling.
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        // Names the running executable, wherever it was started from. It is an array because argv
        // needs writable char pointers.
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        pid_t child = 0;
        const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end, or the read loop below would never see the end
        // of the stream.
        close(pipeEnds[1]);
        std::string output;
        char buffer[256];
        // Reads until the child has exited and its end is closed. Waiting for the child first
        // could block both sides if the pipe filled up.
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, size_t(n));
        close(pipeEnds[0]);
        int status = 0;
        // The order matters: after a failed spawn there is no process to wait for, so waitpid is
        // skipped. Fewer than four numbers means the child ended before its report.
        if (spawned != 0 || waitpid(child, &status, 0) != child ||
            std::sscanf(output.c_str(), "%lld %lld %lld %lld", &peak, &sourcePixels, &outputPixels,
                        &bytes) != 4) {
            state.SkipWithError("the measuring process failed");
            return;
        }
    }
    // Four bytes a pixel: a source of 5 million pixels and an output of 10 million give 4 × 35
    // million, a bound of 140 MB.
    const double limit = 4.0 * double(sourcePixels + 3 * outputPixels);
    state.counters["peak_MB"] = double(peak) / 1e6;
    state.counters["limit_MB"] = limit / 1e6;
    state.counters["ratio"] = double(peak) / limit;
    std::printf("2x PNG export peak memory: %.1f MB of a %.1f MB bound (%.2f; source %lld px, "
                "output %lld px)\n",
                double(peak) / 1e6, limit / 1e6, double(peak) / limit, sourcePixels, outputPixels);
}
// One child gives the figure, so one iteration is enough. The time shown beside it is that of the
// child's whole run, start-up and drawing included, not of the export.
BENCHMARK(exportPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
