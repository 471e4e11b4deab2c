#include "core/export/png_writer.hpp"

#include "core/base/work_pool.hpp"
#include "core/export/stored_png.hpp"
#include "core/image/image_memory.hpp"
#include "core/image/png_chunks.hpp"

#include <QColorSpace>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace omrel::PngWriter {

namespace {

using PngChunks::appendBigEndian;
using PngChunks::appendChunk;

// Level 3 deflates a filtered screenshot in about a third of the default level 6's time, for
// a file about a sixth larger; levels 1 and 2 are hardly quicker on such rows.
constexpr int compressionLevel = 3;
// IDAT chunks of this size at most; decoders take any.
constexpr std::size_t chunkSize = std::size_t(1) << 17;

// One row as PNG bytes, red first.
void packRow(const QRgb* in, int width, bool alpha, std::uint8_t* out)
{
    if (!alpha) {
        packRgb(in, width, out);
        return;
    }
    for (int x = 0; x < width; ++x) {
        const QRgb p = in[x];
        out[0] = std::uint8_t(qRed(p));
        out[1] = std::uint8_t(qGreen(p));
        out[2] = std::uint8_t(qBlue(p));
        out[3] = std::uint8_t(qAlpha(p));
        out += 4;
    }
}

// Rows are deflated in strips of about this many bytes, each on its own; the strips are
// joined into one zlib stream. Small enough for eight cores to share a screenshot evenly,
// large enough that what each strip costs the compression stays in the noise.
constexpr std::size_t stripSize = std::size_t(1) << 19;
// Deflate looks back this far. A strip starts with the end of the one before as its
// dictionary, so it compresses as if the stream had never been cut.
constexpr std::size_t window = std::size_t(1) << 15;

// The zlib stream's first two bytes: deflate with a 32 KiB window, the level's speed class,
// and the check bits that make the pair a multiple of 31.
std::array<char, 2> zlibHeader(int level)
{
    const int speedClass = level < 2 ? 0 : level < 6 ? 1 : 2;
    unsigned header = (0x78u << 8) | unsigned(speedClass << 6);
    header += 31 - header % 31;
    return {char(header >> 8), char(header & 0xFF)};
}

// The image's rows as PNG bytes, and filtered with Up (each byte less the one above it).
class RowSource {
public:
    RowSource(const QImage& image, bool alpha)
        : m_image(image), m_alpha(alpha), m_rowBytes(std::size_t(image.width()) * (alpha ? 4 : 3))
    {
    }

    std::size_t rowBytes() const { return m_rowBytes; }
    std::size_t filteredBytes() const { return m_rowBytes + 1; }

    // Row y unfiltered into `out` (rowBytes); zeros for the row above the first.
    bool pack(int y, std::uint8_t* out) const
    {
        if (y < 0) {
            std::fill_n(out, m_rowBytes, std::uint8_t(0));
            return true;
        }
        const int width = m_image.width();
        const auto* row = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
        QImage straight;
        if (m_alpha) {
            // Unpremultiplied by Qt's own conversion, so that the file holds what Qt's writer
            // would put there.
            straight =
                QImage(m_image.constScanLine(y), width, 1, m_image.bytesPerLine(), m_image.format())
                    .convertToFormat(QImage::Format_ARGB32);
            if (straight.isNull())
                return false;
            row = reinterpret_cast<const QRgb*>(straight.constScanLine(0));
        }
        packRow(row, width, m_alpha, out);
        return true;
    }

    // `current` filtered against `above` into `out` (filteredBytes).
    void filter(const std::uint8_t* above, const std::uint8_t* current, std::uint8_t* out) const
    {
        out[0] = 2; // Up
        ++out;
        // Sixteen bytes at a time: the compiler does not risk that on its own, for the
        // pointers might overlap.
        using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
        std::size_t i = 0;
        for (; i + 16 <= m_rowBytes; i += 16) {
            Bytes16 a, c;
            std::memcpy(&a, above + i, 16);
            std::memcpy(&c, current + i, 16);
            const Bytes16 d = c - a;
            std::memcpy(out + i, &d, 16);
        }
        for (; i < m_rowBytes; ++i)
            out[i] = std::uint8_t(current[i] - above[i]);
    }

private:
    const QImage& m_image;
    bool m_alpha;
    std::size_t m_rowBytes;
};

// A raw deflate stream whose output is cut into IDAT chunks as it fills.
class IdatStream {
public:
    explicit IdatStream(int level) : m_buffer(chunkSize)
    {
        m_ok = deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~IdatStream() { deflateEnd(&m_stream); }
    IdatStream(const IdatStream&) = delete;
    IdatStream& operator=(const IdatStream&) = delete;

    bool setDictionary(const std::uint8_t* data, std::size_t size)
    {
        m_ok = m_ok && deflateSetDictionary(&m_stream, data, uInt(size)) == Z_OK;
        return m_ok;
    }
    // Bytes that go into the data ahead of the compressed ones (the zlib header).
    void prefix(const char* data, std::size_t size)
    {
        std::copy_n(reinterpret_cast<const Bytef*>(data), size, m_buffer.data() + m_used);
        m_used += size;
    }
    bool write(const std::uint8_t* data, std::size_t size) { return run(data, size, Z_NO_FLUSH); }
    // The end of a strip that others follow: a sync flush leaves the stream on a byte
    // boundary with its last block not marked final, so that the next strip's compressed
    // bytes continue it.
    bool endStrip()
    {
        if (!run(nullptr, 0, Z_SYNC_FLUSH))
            return false;
        flushChunk();
        return true;
    }
    // The end of the last strip. The end of its data stays out of the chunks (see `rest`),
    // for the checksum of the whole stream to join.
    bool finish() { return run(nullptr, 0, Z_FINISH); }

    QByteArray& chunks() { return m_chunks; }
    QByteArray rest() const
    {
        return QByteArray(reinterpret_cast<const char*>(m_buffer.data()), qsizetype(m_used));
    }

private:
    void flushChunk()
    {
        if (m_used == 0)
            return;
        appendChunk(m_chunks, "IDAT", reinterpret_cast<const char*>(m_buffer.data()), m_used);
        m_used = 0;
    }

    bool run(const std::uint8_t* data, std::size_t size, int flush)
    {
        if (!m_ok)
            return false;
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = uInt(size);
        for (;;) {
            m_stream.next_out = m_buffer.data() + m_used;
            m_stream.avail_out = uInt(m_buffer.size() - m_used);
            const int result = deflate(&m_stream, flush);
            if (result == Z_STREAM_ERROR) {
                m_ok = false;
                return false;
            }
            m_used = m_buffer.size() - m_stream.avail_out;
            if (result == Z_STREAM_END)
                return true;
            if (m_used == m_buffer.size()) {
                flushChunk();
                continue;
            }
            // Room left over and nothing left to take in: done, unless finishing (which goes
            // on until the stream's end).
            if (flush != Z_FINISH && m_stream.avail_in == 0)
                return true;
        }
    }

    std::vector<Bytef> m_buffer;
    std::size_t m_used = 0;
    QByteArray m_chunks;
    z_stream m_stream{};
    bool m_ok = false;
};

struct Strip {
    int firstRow = 0;
    int endRow = 0;
    QByteArray chunks;
    QByteArray rest; // the last strip only
    uLong adler = adler32(0, nullptr, 0);
    std::size_t length = 0; // uncompressed bytes
    bool ok = false;
};

void compressStrip(const RowSource& rows, Strip& strip, bool first, bool last)
{
    const std::size_t rowBytes = rows.rowBytes();
    const std::size_t filteredBytes = rows.filteredBytes();
    std::vector<std::uint8_t> above(rowBytes);
    std::vector<std::uint8_t> current(rowBytes);
    std::vector<std::uint8_t> filtered(filteredBytes);
    IdatStream stream(compressionLevel);
    if (first) {
        const std::array<char, 2> header = zlibHeader(compressionLevel);
        stream.prefix(header.data(), header.size());
    }
    // The strip before, as far back as deflate can see, filtered as it was written there.
    const int back = first ? 0
                           : int(std::min<std::size_t>((window + filteredBytes - 1) / filteredBytes,
                                                       std::size_t(strip.firstRow)));
    if (!rows.pack(strip.firstRow - back - 1, above.data()))
        return;
    std::vector<std::uint8_t> dictionary;
    dictionary.reserve(std::size_t(back) * filteredBytes);
    for (int y = strip.firstRow - back; y < strip.firstRow; ++y) {
        if (!rows.pack(y, current.data()))
            return;
        rows.filter(above.data(), current.data(), filtered.data());
        dictionary.insert(dictionary.end(), filtered.begin(), filtered.end());
        std::swap(above, current);
    }
    if (!dictionary.empty()) {
        const std::size_t size = std::min(window, dictionary.size());
        if (!stream.setDictionary(dictionary.data() + dictionary.size() - size, size))
            return;
    }
    for (int y = strip.firstRow; y < strip.endRow; ++y) {
        if (!rows.pack(y, current.data()))
            return;
        rows.filter(above.data(), current.data(), filtered.data());
        strip.adler = adler32(strip.adler, filtered.data(), uInt(filteredBytes));
        if (!stream.write(filtered.data(), filteredBytes))
            return;
        std::swap(above, current);
    }
    strip.length = std::size_t(strip.endRow - strip.firstRow) * filteredBytes;
    if (last) {
        if (!stream.finish())
            return;
        strip.rest = stream.rest();
    } else if (!stream.endStrip()) {
        return;
    }
    strip.chunks = std::move(stream.chunks());
    strip.ok = true;
}

// All of the image's IDAT chunks: the rows in strips deflated side by side, each strip but the
// last ending with a sync flush, joined in order into one zlib stream whose checksum is put
// together from theirs.
bool appendImageData(QByteArray& out, const QImage& image, bool alpha)
{
    const RowSource rows(image, alpha);
    const int height = image.height();
    const std::size_t total = rows.filteredBytes() * std::size_t(height);
    const int count = int(std::clamp<std::size_t>(total / stripSize, 1, std::size_t(height)));
    std::vector<Strip> strips(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        strips[std::size_t(i)].firstRow = int(std::int64_t(height) * i / count);
        strips[std::size_t(i)].endRow = int(std::int64_t(height) * (i + 1) / count);
    }
    WorkPool::forEach(
        count, [&](int i) { compressStrip(rows, strips[std::size_t(i)], i == 0, i == count - 1); });

    uLong adler = adler32(0, nullptr, 0);
    qsizetype size = out.size();
    for (const Strip& strip : strips) {
        if (!strip.ok)
            return false;
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.length));
        size += strip.chunks.size();
    }
    QByteArray rest = strips.back().rest;
    appendBigEndian(rest, std::uint32_t(adler));
    out.reserve(size + rest.size() + 12 * 2);
    for (Strip& strip : strips) {
        out.append(strip.chunks);
        strip.chunks = QByteArray();
    }
    appendChunk(out, "IDAT", rest);
    return true;
}

} // namespace

std::optional<QByteArray> encode(const QImage& source, int dotsPerMeter, Compression compression)
{
    if (source.isNull())
        return std::nullopt;
    const QImage image =
        source.format() == QImage::Format_ARGB32_Premultiplied ||
                source.format() == QImage::Format_RGB32
            ? source
            : source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    const bool alpha = !ImageMemory::everyPixelOpaque(image);
    const int width = image.width();
    const int height = image.height();

    QByteArray out = PngChunks::start(width, height, alpha);
    const QColorSpace space = image.colorSpace();
    if (space.isValid()) {
        QByteArray name = space.description().toLatin1().left(79);
        if (name.isEmpty())
            name = "ICC profile";
        const QByteArray profile = space.iccProfile();
        uLongf packedSize = compressBound(uLong(profile.size()));
        QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
        if (!profile.isEmpty() && compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                                            reinterpret_cast<const Bytef*>(profile.constData()),
                                            uLong(profile.size()), Z_BEST_COMPRESSION) == Z_OK) {
            // Name, its terminator, then the compression method (deflate).
            appendChunk(out, "iCCP",
                        name + QByteArray(2, '\0') + packed.left(qsizetype(packedSize)));
        }
    }
    out += PngChunks::physicalSize(dotsPerMeter);

    if (compression == Compression::none) {
        const auto stored = StoredPng::plan(width, height, alpha, std::move(out));
        if (!stored)
            return std::nullopt;
        const RowSource rows(image, alpha);
        return stored->encode([&](int y, std::uint8_t* row) { return rows.pack(y, row); });
    }
    try {
        if (!appendImageData(out, image, alpha))
            return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace omrel::PngWriter
