#include "core/base/work_pool.hpp"
#include "core/export/exporter.hpp"
#include "core/export/png_writer.hpp"
#include "core/render/renderer.hpp"

#include "export_fixture.hpp"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <optional>
#include <vector>

using namespace omrel;
using bench::Clock;
using bench::median;
using bench::millisecondsSince;
using bench::PinnedCores;

namespace {

// The machine's state, to read each figure against.
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct Export {
    SourceImage source{QImage(), 1};
    OmrelDocument document; // the default style
    QImage png;             // the 2× export as rendered for PNG
    QImage jpeg;            // and for JPEG, on white
};

const Export& fixture()
{
    static const Export e = [] {
        Export made;
        made.source = SourceImage(bench::syntheticScreenshot(), 2);
        const std::optional<PreparedImage> prepared = Renderer::prepare(made.source, made.document);
        made.png = *Exporter::render(*prepared, made.document, ExportFormat::png, ExportScale::x2,
                                     std::nullopt);
        made.jpeg = *Exporter::render(*prepared, made.document, ExportFormat::jpeg, ExportScale::x2,
                                      std::nullopt);
        return made;
    }();
    return e;
}

double zlibLevel1(const QImage& image)
{
    const auto start = Clock::now();
    uLongf size = compressBound(uLong(image.sizeInBytes()));
    std::vector<Bytef> out(size);
    compress2(out.data(), &size, image.constBits(), uLong(image.sizeInBytes()), 1);
    benchmark::DoNotOptimize(out.data());
    return millisecondsSince(start);
}

// The bytes of all IDAT chunks of a PNG.
qsizetype imageDataBytes(const QByteArray& png)
{
    qsizetype total = 0;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(png.constData() + at);
        const qsizetype length = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (png.mid(at + 4, 4) == "IDAT")
            total += length;
        at += length + 12;
    }
    return total;
}

// The image data as one zlib stream in one thread, rows filtered Up, at the writer's level:
// the size the PNG had before it was compressed in strips.
qsizetype oneStreamBytes(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const std::size_t row = std::size_t(rgb.width()) * 3;
    std::vector<Bytef> filtered;
    filtered.reserve((row + 1) * std::size_t(rgb.height()));
    std::vector<std::uint8_t> zero(row, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const std::uint8_t* above = y > 0 ? rgb.constScanLine(y - 1) : zero.data();
        const std::uint8_t* current = rgb.constScanLine(y);
        filtered.push_back(2);
        for (std::size_t i = 0; i < row; ++i)
            filtered.push_back(std::uint8_t(current[i] - above[i]));
    }
    z_stream stream{};
    deflateInit2(&stream, 3, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    std::vector<Bytef> out(deflateBound(&stream, uLong(filtered.size())));
    stream.next_in = filtered.data();
    stream.avail_in = uInt(filtered.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    const auto bytes = qsizetype(stream.total_out);
    deflateEnd(&stream);
    return bytes;
}

// PNG encoding of the 2× export (3336 × 2256) on every core and on two, against one thread of
// plain zlib at level 1 over the image's pixel bytes, in the same loop. Goals: at most 0.5 of
// zlib's time on all cores (8 here), at most 1.0 on two; the image data at most 1.02 times
// the size of one stream in one thread.
void pngEncode(benchmark::State& state)
{
    const QImage& image = fixture().png;
    const int perMeter = Exporter::dotsPerMeter(2);
    std::vector<double> zlib, all, two;
    qsizetype bytes = 0;
    for (auto _ : state) {
        {
            const PinnedCores oneCore(1);
            zlib.push_back(zlibLevel1(image));
        }
        auto start = Clock::now();
        const std::optional<QByteArray> png = PngWriter::encode(image, perMeter);
        all.push_back(millisecondsSince(start));
        bytes = png ? imageDataBytes(*png) : 0;
        {
            const PinnedCores twoCores(2);
            WorkPool::setThreadLimit(2);
            start = Clock::now();
            benchmark::DoNotOptimize(PngWriter::encode(image, perMeter));
            two.push_back(millisecondsSince(start));
            WorkPool::setThreadLimit(0);
        }
        state.SetIterationTime(all.back() / 1000);
    }
    const qsizetype reference = oneStreamBytes(image);
    const double ratioAll = median(all) / median(zlib);
    const double ratioTwo = median(two) / median(zlib);
    const double size = double(bytes) / double(reference);
    state.counters["encode_ms"] = median(all);
    state.counters["two_cores_ms"] = median(two);
    state.counters["zlib1_ms"] = median(zlib);
    state.counters["ratio"] = ratioAll;
    state.counters["ratio_two_cores"] = ratioTwo;
    state.counters["size_ratio"] = size;
    std::printf("PNG encode %dx%d on %d threads: median %.1f ms, on 2: %.1f ms; zlib level 1 in "
                "one thread %.1f ms: %.2fx and %.2fx (goals 0.5, 1.0); image data %lld bytes, "
                "%.3fx one stream (goal 1.02); load %.1f\n",
                image.width(), image.height(), WorkPool::threadCount(), median(all), median(two),
                median(zlib), ratioAll, ratioTwo, static_cast<long long>(bytes), size,
                loadAverage());
}
BENCHMARK(pngEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);

// A 2× PNG export as the editor makes it, from a screenshot not prepared before: prepare,
// render, encode, on every core. Goal: median ≤ 100 ms.
void pngExportPipeline(benchmark::State& state)
{
    const Export& e = fixture();
    std::vector<double> prepares, renders, encodes, totals;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::optional<PreparedImage> prepared = Renderer::prepare(e.source, e.document);
        prepares.push_back(millisecondsSince(start));
        auto step = Clock::now();
        const std::optional<QImage> image =
            Exporter::render(*prepared, e.document, ExportFormat::png, ExportScale::x2, {});
        renders.push_back(millisecondsSince(step));
        step = Clock::now();
        benchmark::DoNotOptimize(
            Exporter::encode(*image, ExportFormat::png, 2, Exporter::jpegQuality));
        encodes.push_back(millisecondsSince(step));
        totals.push_back(millisecondsSince(start));
        state.SetIterationTime(totals.back() / 1000);
    }
    state.counters["total_ms"] = median(totals);
    state.counters["prepare_ms"] = median(prepares);
    state.counters["render_ms"] = median(renders);
    state.counters["encode_ms"] = median(encodes);
    std::printf("2x PNG export pipeline on %d threads: median %.1f ms (prepare %.1f, render "
                "%.1f, encode %.1f) (goal 100 ms); load %.1f\n",
                WorkPool::threadCount(), median(totals), median(prepares), median(renders),
                median(encodes), loadAverage());
}
BENCHMARK(pngExportPipeline)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);

// A fresh preparation of the uncropped 2880 × 1800 screenshot, balance off (the default) and
// on. Goal: median ≤ 10 ms.
void freshPreparation(benchmark::State& state)
{
    const Export& e = fixture();
    OmrelDocument document = e.document;
    document.style.balance = state.range(0) != 0;
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(Renderer::prepare(e.source, document));
        times.push_back(millisecondsSince(start));
        state.SetIterationTime(times.back() / 1000);
    }
    state.counters["median_ms"] = median(times);
    std::printf("fresh preparation 2880x1800, balance %s: median %.2f ms (goal 10 ms); load "
                "%.1f\n",
                document.style.balance ? "on" : "off", median(times), loadAverage());
}
BENCHMARK(freshPreparation)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// JPEG encoding of the 2× export (3336 × 2256, on white) at the export quality, no chroma
// subsampling, on every core. Goal: median ≤ 40 ms.
void jpegEncode(benchmark::State& state)
{
    const QImage& image = fixture().jpeg;
    std::vector<double> times;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::optional<QByteArray> jpeg =
            Exporter::encode(image, ExportFormat::jpeg, 2, Exporter::jpegQuality);
        times.push_back(millisecondsSince(start));
        bytes = jpeg ? jpeg->size() : 0;
        state.SetIterationTime(times.back() / 1000);
    }
    state.counters["median_ms"] = median(times);
    std::printf("JPEG 4:4:4 encode %dx%d on %d threads: median %.1f ms, %lld bytes (goal 40 ms); "
                "load %.1f\n",
                image.width(), image.height(), WorkPool::threadCount(), median(times),
                static_cast<long long>(bytes), loadAverage());
}
BENCHMARK(jpegEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
