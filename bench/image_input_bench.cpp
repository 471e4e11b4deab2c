#include "core/source_image.hpp"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>

#include <zlib.h>

using namespace omrel;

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

} // namespace

BENCHMARK(openPaddedJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(openPngOfManyChunks)->Unit(benchmark::kMillisecond);
