#include "core/base/work_pool.hpp"
#include "core/export/png_writer.hpp"
#include "core/image/png_reader.hpp"
#include "core/image/source_image.hpp"

#include "export_fixture.hpp"
#include "image_files.hpp"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <malloc.h>
#include <zlib.h>

using namespace omrel;
using bench::Clock;
using bench::median;
using bench::millisecondsSince;

namespace {

void appendBigEndian(QByteArray& out, std::uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    appendBigEndian(
        chunk, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                                static_cast<uInt>(body.size()))));
    return chunk;
}

QByteArray encoded(const char* format)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// Files that are small images behind a large header region: a JPEG with 5 MB of fill bytes
// before its frame, a PNG with 24 MB of empty chunks before its image data.
QByteArray paddedJpeg()
{
    const QByteArray jpeg = encoded("jpeg");
    return jpeg.left(2) + QByteArray(5 << 20, '\xFF') + jpeg.mid(2);
}

QByteArray pngOfManyChunks()
{
    const QByteArray png = encoded("png");
    const QByteArray empty = pngChunk("prVt", {});
    QByteArray chunks;
    chunks.reserve(24 << 20);
    while (chunks.size() < (24 << 20))
        chunks += empty;
    // After the signature and the 25 bytes of the header chunk.
    return png.left(33) + chunks + png.mid(33);
}

void openFromPath(benchmark::State& state, const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    for (auto _ : state) {
        auto loaded = SourceImage::load(path);
        if (!loaded)
            state.SkipWithError("the image did not open");
        benchmark::DoNotOptimize(loaded);
    }
}

void openPaddedJpeg(benchmark::State& state)
{
    openFromPath(state, paddedJpeg());
}

void openPngOfManyChunks(benchmark::State& state)
{
    openFromPath(state, pngOfManyChunks());
}

// The machine's state, to read each figure against.
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// A 2880 × 1800 screenshot as people open them: the document window of the export benchmarks
// (flat panels, text, buttons, a gradient) with a photo of fine detail pasted in.
QImage photoScreenshot()
{
    QImage image = bench::syntheticScreenshot();
    QRandomGenerator random(1234);
    for (int y = 180; y < 780; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 1900; x < 2700; ++x) {
            const int grain = int(random.bounded(24));
            row[x] = qRgb(60 + (y - 180) / 4 + grain, 90 + (x - 1900) / 8 + grain / 2,
                          140 - (y - 180) / 6 + grain);
        }
    }
    return image;
}

// The screenshot as Qt's writer writes it at its default level, and as ours does.
const QByteArray& screenshotPng(bool ours)
{
    static const QByteArray qt = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(photoScreenshot());
        return bytes;
    }();
    static const QByteArray own = *PngWriter::encode(photoScreenshot(), 5669);
    return ours ? own : qt;
}

// The 2880 × 1800 screenshot PNG decoded by the new reader and by Qt's, in the same loop.
// First argument 0: written by Qt's writer at its default level; 1: by ours. Second 1: memory
// given back to the system before each decode, as in a process's first read. Third 1: the new
// reader on one thread. Goal: Qt's median at least 2.5 times the new reader's, pixels identical.
void decodeScreenshot(benchmark::State& state)
{
    ensureApplication();
    const bool ours = state.range(0) == 1;
    const bool fresh = state.range(1) == 1;
    const bool oneThread = state.range(2) == 1;
    const QByteArray& png = screenshotPng(ours);
    std::vector<double> qt, fast;
    for (auto _ : state) {
        if (fresh)
            malloc_trim(0);
        auto start = Clock::now();
        const QImage reference = image_files::qtPng(png);
        qt.push_back(millisecondsSince(start));
        if (fresh)
            malloc_trim(0);
        if (oneThread)
            WorkPool::setThreadLimit(1);
        start = Clock::now();
        const std::optional<QImage> image = image_files::ownPng(png, PngReader::read);
        fast.push_back(millisecondsSince(start));
        WorkPool::setThreadLimit(0);
        if (!image || *image != reference || image->format() != reference.format())
            state.SkipWithError("the new reader did not make Qt's image");
        state.SetIterationTime(fast.back() / 1000);
    }
    const double ratio = median(qt) / median(fast);
    state.counters["reader_ms"] = median(fast);
    state.counters["qt_ms"] = median(qt);
    state.counters["ratio"] = ratio;
    std::printf("PNG decode 2880x1800 (%s writer, %lld bytes%s) on %d threads: median %.1f ms, "
                "Qt's reader %.1f ms: %.2fx (goal 2.5); load %.1f\n",
                ours ? "our" : "Qt's", static_cast<long long>(png.size()),
                fresh ? ", fresh memory" : "", oneThread ? 1 : WorkPool::threadCount(),
                median(fast), median(qt), ratio, loadAverage());
}

// The whole SourceImage::load of that file from disk (opening, header, decoding, resolution)
// against Qt's reader of the same file, in the same loop.
void loadScreenshotFile(benchmark::State& state)
{
    ensureApplication();
    const QByteArray& png = screenshotPng(false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screenshot.png"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(png);
    file.close();
    std::vector<double> qt, load;
    for (auto _ : state) {
        auto start = Clock::now();
        const QImage reference = QImageReader(path).read();
        qt.push_back(millisecondsSince(start));
        start = Clock::now();
        const auto loaded = SourceImage::load(path);
        load.push_back(millisecondsSince(start));
        if (!loaded || loaded->image != reference)
            state.SkipWithError("the loader did not make Qt's image");
        state.SetIterationTime(load.back() / 1000);
    }
    const double ratio = median(qt) / median(load);
    state.counters["load_ms"] = median(load);
    state.counters["qt_ms"] = median(qt);
    state.counters["ratio"] = ratio;
    std::printf("SourceImage::load of a 2880x1800 PNG file on %d threads: median %.1f ms, Qt's "
                "reader of the file %.1f ms: %.2fx; load %.1f\n",
                WorkPool::threadCount(), median(load), median(qt), ratio, loadAverage());
}

} // namespace

BENCHMARK(decodeScreenshot)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);
BENCHMARK(loadScreenshotFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(openPaddedJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(openPngOfManyChunks)->Unit(benchmark::kMillisecond);
