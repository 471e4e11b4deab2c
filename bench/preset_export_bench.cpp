#include "core/export/exporter.hpp"
#include "core/render/renderer.hpp"

#include "bench_app.hpp"
#include "export_fixture.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace omrel;

namespace {

using bench::Clock;
using bench::median;
using bench::millisecondsSince;
using bench::resetPeakMemory;
using bench::statusKilobytes;

constexpr std::array<SizePreset, 5> fixedPresets = {SizePreset::widescreen, SizePreset::x,
                                                    SizePreset::linkedIn, SizePreset::square,
                                                    SizePreset::portrait};

// The marks a user may put on a screenshot of one pixel; each is drawn thousands of times its
// size at a fixed preset, and so is its shadow.
Annotation mark(int kind)
{
    const RGBA red = AnnotationPalette::defaultColor();
    switch (kind) {
    case 0: return {newIdentifier(), shape::Arrow{{0, 0}, {1, 1}}, red, StrokeSize::medium};
    case 1: return {newIdentifier(), shape::Step{{0.5, 0.5}, 1}, red, StrokeSize::medium};
    default:
        return {newIdentifier(), shape::Text{{0, 0}, QStringLiteral("Hi"), false}, red,
                StrokeSize::medium};
    }
}

const char* markName(int kind)
{
    return kind == 0 ? "arrow" : kind == 1 ? "step" : "text";
}

struct Case {
    SourceImage source{QImage(), 1};
    OmrelDocument document;
};

Case onePixel(SizePreset preset, int kind)
{
    ensureApplication();
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(QColor(40, 60, 90));
    Case made{SourceImage(pixel, 1), {}};
    made.document.style.sizePreset = preset;
    made.document.annotations.push_back(mark(kind));
    return made;
}

// The full-HD screenshot of the other benchmarks at the same preset, without marks: what an
// export at that size takes when nothing is magnified.
Case screenshot(SizePreset preset)
{
    Case made{SourceImage(bench::syntheticScreenshot(), 2), {}};
    made.document.style.sizePreset = preset;
    return made;
}

std::optional<QImage> exportOnce(const Case& c)
{
    const std::optional<PreparedImage> prepared = Renderer::prepare(c.source, c.document);
    if (!prepared)
        return std::nullopt;
    return Exporter::render(*prepared, c.document, ExportFormat::png, ExportScale::x2,
                            std::nullopt);
}

// --- Peak memory, each export in a process of its own so that nothing the allocator kept
// from earlier work hides what it takes.

constexpr const char* childVariable = "OMREL_BENCH_PRESET_CHILD";

// In the child: "<preset> <mark>" from the variable; prints the bytes the export added to the
// resident memory at its peak, and the output's pixels.
[[maybe_unused]] const int presetChild = [] {
    const QByteArray which = qgetenv(childVariable);
    if (which.isEmpty())
        return 0;
    const QList<QByteArray> parts = which.split(' ');
    const Case c = onePixel(fixedPresets[size_t(parts.value(0).toInt())], parts.value(1).toInt());
    const long before = statusKilobytes("VmRSS:");
    resetPeakMemory();
    const std::optional<QImage> image = exportOnce(c);
    const long peak = statusKilobytes("VmHWM:");
    std::printf("%ld %lld\n", (peak - before) * 1024,
                image ? static_cast<long long>(image->width()) * image->height() : 0LL);
    std::fflush(stdout);
    _exit(0);
}();

// Bytes and output pixels of one export in a child; none when the child failed.
std::optional<std::pair<long long, long long>> peakInChild(int preset, int kind)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> variables{std::string(childVariable) + "=" + std::to_string(preset) +
                                       " " + std::to_string(kind)};
    for (char** e = environ; *e; ++e)
        variables.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    long long peak = 0, pixels = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child ||
        std::sscanf(output.c_str(), "%lld %lld", &peak, &pixels) != 2 || pixels == 0)
        return std::nullopt;
    return std::pair{peak, pixels};
}

// A screenshot of one pixel with one mark, exported as PNG at 2× at each fixed size preset,
// against the full-HD screenshot exported at the same preset in the same loop: both make an
// output of the same size. Goals: at most four times the screenshot's time (the mark adds a
// layer and a shadow the size of the output), and a peak of at most 4 bytes × 3 × the output's
// pixels.
void onePixelAtPreset(benchmark::State& state)
{
    const int preset = int(state.range(0));
    const int kind = int(state.range(1));
    const Case marked = onePixel(fixedPresets[size_t(preset)], kind);
    const Case reference = screenshot(fixedPresets[size_t(preset)]);
    std::vector<double> times, references;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(exportOnce(marked));
        times.push_back(millisecondsSince(start));
        start = Clock::now();
        benchmark::DoNotOptimize(exportOnce(reference));
        references.push_back(millisecondsSince(start));
        state.SetIterationTime(times.back() / 1000);
    }
    const auto peak = peakInChild(preset, kind);
    if (!peak) {
        state.SkipWithError("the measuring process failed");
        return;
    }
    const double ratio = median(times) / median(references);
    const double limit = 4.0 * 3 * double(peak->second);
    state.counters["export_ms"] = median(times);
    state.counters["screenshot_ms"] = median(references);
    state.counters["ratio"] = ratio;
    state.counters["peak_MB"] = double(peak->first) / 1e6;
    state.counters["peak_ratio"] = double(peak->first) / limit;
    std::printf("1x1 with %s at %s 2x (%lld px): median %.1f ms, the screenshot %.1f ms: %.2fx "
                "(goal 4); peak %.1f MB of a %.1f MB bound (%.2f)\n",
                markName(kind), qPrintable(toString(fixedPresets[size_t(preset)])), peak->second,
                median(times), median(references), ratio, double(peak->first) / 1e6, limit / 1e6,
                double(peak->first) / limit);
}
BENCHMARK(onePixelAtPreset)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

} // namespace
