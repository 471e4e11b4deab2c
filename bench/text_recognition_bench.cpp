// Text recognition of a full screenshot from a 2x display: 2880 x 1800 pixels holding 40 lines
// of English and Dutch interface text at 14 to 18 pixels, with icons and coloured panels,
// engine start-up included, against the engine's own command on the same picture.
//
//     build/plain/bench/omrel_bench --benchmark_filter=TextRecognition
//     taskset -c 0,1 build/plain/bench/omrel_bench --benchmark_filter=TextRecognition

#include "core/ocr_image.hpp"
#include "core/text_metrics.hpp"
#include "core/text_recognition.hpp"

#include "bench_app.hpp"
#include "text_screenshot.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace omrel;

namespace {

const QImage& sample()
{
    ensureApplication();
    static const QImage image = bench::textScreenshot();
    return image;
}

const QStringList languages = {"en-US", "nl-NL"};

// --- Peak memory of one recognition, measured in a process of its own so that nothing the
// allocator kept from earlier work hides what the recognition takes.

constexpr const char* peakChildVariable = "OMREL_BENCH_OCR_PEAK_CHILD";

long statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

[[maybe_unused]] const int peakChild = [] {
    if (qEnvironmentVariableIsEmpty(peakChildVariable))
        return 0;
    const QImage& image = sample();
    const long before = statusKilobytes("VmRSS:");
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    const auto text = TextRecognition::recognize(image, languages);
    const long peak = statusKilobytes("VmHWM:");
    std::printf("%ld %ld %d\n", (peak - before) * 1024, peak * 1024, text ? 1 : 0);
    std::fflush(stdout);
    _exit(0);
}();

void TextRecognitionPeakMemory(benchmark::State& state)
{
    double peak = 0;
    double processPeak = 0;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(peakChildVariable, "1");
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral("/proc/self/exe"), {});
        const bool finished = child.waitForFinished(120'000);
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (!finished || fields.size() != 3 || fields[2] != "1") {
            state.SkipWithError(("the measuring process failed: " + child.errorString() + " " +
                                 child.readAllStandardError())
                                    .toStdString()
                                    .c_str());
            return;
        }
        peak = fields[0].toDouble();
        processPeak = fields[1].toDouble();
    }
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["process_peak_MB"] = processPeak / 1e6;
    std::printf("text recognition peak memory: %.1f MB over the process before it, %.1f MB the "
                "whole process\n",
                peak / 1e6, processPeak / 1e6);
}
BENCHMARK(TextRecognitionPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

static void TextRecognitionScreenshot(benchmark::State& state)
{
    const QImage& image = sample();
    qsizetype lines = 0;
    for (auto _ : state) {
        const auto text = TextRecognition::recognize(image, languages);
        if (!text) {
            state.SkipWithError("recognition failed");
            return;
        }
        lines = text->count(QLatin1Char('\n')) + 1;
        benchmark::DoNotOptimize(text);
    }
    state.counters["rows"] = static_cast<double>(lines);
}
BENCHMARK(TextRecognitionScreenshot)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

// The share of the above spent preparing the pixels for the engine.
static void TextRecognitionPreparation(benchmark::State& state)
{
    const QImage& image = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(OcrImage::prepared(image));
}
BENCHMARK(TextRecognitionPreparation)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
