/*
 * Holds a PNG reader for stored, uncompressed image data against Qt's own reader. Helpers build
 * files step by step: pixel rows, a zlib stream of stored blocks, then the chunks around it, with
 * bytes changed where a case needs it. Whatever StoredPngReader returns has to equal Qt's image,
 * and an empty result means the file is left to Qt. The first test uses files laid out as the
 * program writes them, the second named cases for the limits of what is taken, the third random
 * damage with the checksums made right again.
 */
#include "core/image/stored_png_reader.hpp"

#include "core/export/png_writer.hpp"
#include "core/export/stored_png.hpp"
#include "core/image/png_chunks.hpp"
#include "core/image/source_image.hpp"

#include "image_files.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace omrel;
using namespace image_files;

namespace {

void expectSame(const QImage& image, const QImage& qt, const std::string& what)
{
    ASSERT_FALSE(qt.isNull()) << what;
    EXPECT_EQ(image.format(), qt.format()) << what;
    EXPECT_EQ(image.size(), qt.size()) << what;
    EXPECT_EQ(image.dotsPerMeterX(), qt.dotsPerMeterX()) << what;
    EXPECT_EQ(image.dotsPerMeterY(), qt.dotsPerMeterY()) << what;
    EXPECT_EQ(image.colorSpace(), qt.colorSpace()) << what;
    EXPECT_EQ(image.textKeys(), qt.textKeys()) << what;
    EXPECT_TRUE(image == qt) << what;
}

// Rows of PNG bytes, each with filter type None, in which every byte value occurs.
QByteArray rows(int width, int height, int channels, int seed = 0)
{
    // Each row takes width * channels + 1 bytes: 150 RGB pixels give 451, and 90 such rows 40590.
    QByteArray raw;
    for (int y = 0; y < height; ++y) {
        raw.append('\0');
        for (int i = 0; i < width * channels; ++i)
            raw.append(char((i * 7 + y * 31 + seed + i * y) & 0xFF));
    }
    return raw;
}

// Two sums modulo 65521, the largest prime below 65536: a adds the bytes starting from 1, b adds
// up each a. The single byte 97 gives a = b = 98, so the result is 0x00620062. The cast keeps
// bytes above 127 from being added as negative numbers.
std::uint32_t adler32(const QByteArray& bytes)
{
    std::uint32_t a = 1, b = 0;
    for (const char c : bytes) {
        a = (a + std::uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// A zlib stream of `raw` in stored blocks of at most `blockSize` bytes, after `emptyBlocks`
// empty ones.
QByteArray storedStream(const QByteArray& raw, qsizetype blockSize, int emptyBlocks = 0)
{
    // Deflate with a 32 KiB window; zlib wants the two bytes, read as one number, to be a multiple
    // of 31, and 0x7801 is 31 * 991.
    QByteArray stream("\x78\x01", 2);
    // A stored block starts with a final flag and two zero type bits, filled up to a byte, then
    // the length and its complement in two little-endian bytes each. A length of 4000, or 0x0FA0,
    // is written A0 0F 5F F0. Two bytes hold at most 65535, so blockSize may not exceed that.
    auto block = [&](const QByteArray& data, bool last) {
        stream.append(char(last ? 1 : 0));
        appendLittleEndian(stream, std::uint32_t(data.size()), 2);
        appendLittleEndian(stream, std::uint32_t(~data.size() & 0xFFFF), 2);
        stream += data;
    };
    for (int i = 0; i < emptyBlocks; ++i)
        block({}, false);
    // The block that reaches the end carries the final flag: 40590 bytes in blocks of 4000 make
    // ten full ones and a last one of 590.
    for (qsizetype at = 0; at < raw.size(); at += blockSize)
        block(raw.mid(at, blockSize), at + blockSize >= raw.size());
    appendBigEndian(stream, adler32(raw), 4);
    return stream;
}

// The file as the screenshot command lays it out.
QByteArray capturePng(int width, int height, int dotsPerMeter)
{
    const auto png = StoredPng::plan(width, height, false,
                                     PngChunks::start(width, height, false) +
                                         PngChunks::physicalSize(dotsPerMeter));
    const QByteArray raw = rows(width, height, 3);
    // The writer asks for a row without its filter byte, so the copy steps by the full row length
    // and starts one byte in.
    const auto rowLength = qsizetype(png->rowBytes()) + 1;
    const auto file = png->encode([&](int y, std::uint8_t* out) {
        std::memcpy(out, raw.constData() + y * rowLength + 1, png->rowBytes());
        return true;
    });
    return file.value_or(QByteArray());
}

QImage pattern(int width, int height, QImage::Format format, bool translucent)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int a = translucent ? (x * 3 + y) % 256 : 255;
            // setPixel stores the value unchanged in a premultiplied image, so the colour is
            // multiplied first; with alpha 255 that changes nothing.
            image.setPixel(x, y, qPremultiply(qRgba(x % 256, (y * 5) % 256, (x ^ y) % 256, a)));
        }
    }
    return image;
}

// The file with every chunk's CRC made right again, and the Adler-32 of a stream of stored
// blocks, as far as its blocks can be walked: damage beneath the checksums.
QByteArray repaired(const QByteArray& png)
{
    // Works in two passes: the first joins the IDAT bodies and walks the blocks to compute the new
    // Adler-32, the second deals the stream out again in the same portions and computes each CRC.
    QList<QByteArray> chunks = pngChunks(png);
    QByteArray stream;
    for (const QByteArray& chunk : chunks) {
        if (chunk.mid(4, 4) == "IDAT")
            stream += chunk.mid(8, chunk.size() - 12);
    }
    QByteArray data;
    qsizetype at = 2;
    // Each header takes five bytes. The length is believed without a look at its complement; if it
    // runs past the end, mid cuts the data short and at lands beyond the stream, so the Adler-32
    // below is left alone.
    for (bool last = false; !last && at + 5 <= stream.size();) {
        last = (stream[at] & 1) != 0;
        const qsizetype length = std::uint8_t(stream[at + 1]) | std::uint8_t(stream[at + 2]) << 8;
        data += stream.mid(at + 5, length);
        at += 5 + length;
    }
    if (at + 4 <= stream.size()) {
        QByteArray sum;
        appendBigEndian(sum, adler32(data), 4);
        stream.replace(at, 4, sum);
    }
    QByteArray out = pngSignature();
    for (const QByteArray& chunk : chunks) {
        const QByteArray type = chunk.mid(4, 4);
        QByteArray body = chunk.mid(8, chunk.size() - 12);
        if (type == "IDAT") {
            body = stream.left(body.size());
            stream.remove(0, body.size());
        }
        QByteArray whole = chunk.left(4) + type + body;
        appendBigEndian(whole, crc32(type + body), 4);
        out += whole;
    }
    // Chunks keep their sizes, so out ends where the split ended, and whatever followed there is
    // passed on unchanged.
    return out + png.mid(out.size());
}

QByteArray withByte(QByteArray bytes, qsizetype at, char value)
{
    bytes[at] = value;
    return bytes;
}

// The header's byte `at` (0: the width's first) changed, its CRC made right.
QByteArray withHeaderByte(const QByteArray& png, int at, char value)
{
    // The signature takes 8 bytes, then come the chunk's length and type, so the 13 header bytes
    // start at 16 and their CRC ends at 33.
    QByteArray data = png.mid(16, 13);
    data[at] = value;
    return png.left(8) + pngChunk("IHDR", data) + png.mid(33);
}

QByteArray withChunkAfterHeader(const QByteArray& png, const QByteArray& chunk)
{
    return png.left(33) + chunk + png.mid(33);
}

// Files as the screenshot command and the export write them read as Qt reads them; one that
// carries a colour profile goes to Qt.
TEST(StoredPngReaderTest, ReadsCapturesAndHandOverFilesAsQtDoes)
{
    struct Case {
        const char* name;
        QByteArray png;
        bool fast;
    };
    QImage profiled = pattern(40, 30, QImage::Format_RGB32, false);
    profiled.setColorSpace(QColorSpace::DisplayP3);
    const QList<Case> cases = {
        // Many strips, chunks and blocks; a width whose last pixels are no group of four.
        {"capture", capturePng(701, 400, 5669), true},
        {"one-pixel capture", capturePng(1, 1, 5669), true},
        {"opaque hand-over",
         *PngWriter::encode(pattern(333, 210, QImage::Format_RGB32, false), 5669,
                            PngWriter::Compression::none),
         true},
        {"translucent hand-over",
         *PngWriter::encode(pattern(333, 210, QImage::Format_ARGB32_Premultiplied, true), 5669,
                            PngWriter::Compression::none),
         true},
        {"hand-over with a colour profile",
         *PngWriter::encode(profiled, 5669, PngWriter::Compression::none), false},
    };
    for (const Case& c : cases) {
        const auto fast = ownPng(c.png, StoredPngReader::read);
        EXPECT_EQ(fast.has_value(), c.fast) << c.name;
        if (fast)
            expectSame(*fast, qtPng(c.png), c.name);
        // Loading may take either road, so a file the reader refuses must still match Qt.
        const auto loaded = SourceImage::load(c.png);
        ASSERT_TRUE(loaded) << c.name;
        expectSame(loaded->image, qtPng(c.png), c.name);
        // 5669 dots per metre are 144 per inch, twice 72.
        EXPECT_EQ(loaded->scale, 2) << c.name;
    }

    // From a file, read in strips side by side; a file cut short gives the usual error.
    QTemporaryDir dir;
    const QByteArray png = cases.front().png;
    const QString path = dir.filePath(QStringLiteral("capture.png"));
    const QString cut = dir.filePath(QStringLiteral("cut.png"));
    QFile whole(path), part(cut);
    ASSERT_TRUE(whole.open(QIODevice::WriteOnly) && whole.write(png) == png.size());
    ASSERT_TRUE(part.open(QIODevice::WriteOnly) && part.write(png.left(png.size() / 2)) > 0);
    whole.close();
    part.close();
    const auto loaded = SourceImage::load(path);
    ASSERT_TRUE(loaded);
    expectSame(loaded->image, qtPng(png), "file");
    EXPECT_EQ(loaded->scale, 2);
    EXPECT_EQ(SourceImage::load(cut).error(), SourceImage::LoadError::unreadable);
}

// Whatever the reader takes it reads as Qt does; everything it does not fully understand,
// damaged or merely unusual, it leaves to Qt.
TEST(StoredPngReaderTest, TakesOnlyWhatItFullyUnderstands)
{
    // Qt logs complaints about damaged files. The handler is process-wide and is put back at the
    // end, which is reached because no ASSERT stands in this body.
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    constexpr int w = 150, h = 90;
    const QByteArray raw = rows(w, h, 3);
    const QByteArray phys = pngPhys(5669, 1);
    const QByteArray stream = storedStream(raw, 4000);
    // Blocks whose headers straddle chunks.
    const QByteArray base = pngOfStream(w, h, 8, 2, stream, 7000, phys);
    // Offsets in base: 8 bytes of signature and 25 of header make 33, the pHYs chunk adds 21, and
    // the closing IEND chunk takes 12.
    const qsizetype firstIdat = 33 + phys.size();
    const qsizetype iend = base.size() - 12;

    QByteArray filtered = raw;
    filtered[5 * (w * 3 + 1)] = 1; // Sub
    // Length and complement will still agree, so the damage shows only when the next block header
    // is read one byte early.
    QByteArray wrongLength = stream;
    wrongLength[3] = char(0x9F); // 3999 in the first block's length and its complement
    wrongLength[5] = char(0x60);
    QByteArray disagreeing = stream;
    disagreeing[5] = 0;
    QByteArray wrongSum = stream;
    wrongSum[wrongSum.size() - 1] = char(wrongSum.back() ^ 1);
    const QByteArray overlong = storedStream(raw + "x", 4000);
    // qCompress puts four bytes of length before the zlib stream; dropping them leaves what PNG
    // expects.
    const QByteArray deflated = qCompress(raw, 6).mid(4);
    const QByteArray emptyChunk = pngChunk("IDAT", {});
    const QByteArray wideRaw(70'000 * 3 + 1, '\0');
    QByteArray hugeLength = base;
    // A length of 0x7FFFFFF0 is within what PNG allows, so it takes the file's size to refute it.
    hugeLength.replace(firstIdat, 4, QByteArray("\x7F\xFF\xFF\xF0", 4));

    struct Case {
        const char* name;
        QByteArray png;
        bool fast;
    };
    // The accepted cases come first. Where a refusal is about the pixel type, the data still fits:
    // 75 pixels of 16-bit RGB and 450 of grey or palette also take 451 bytes a row. The counts
    // have bounds: three empty blocks pass and 92 do not; the 40651-byte stream passes in 41
    // chunks of 997 bytes but not in 2541 of 16.
    const QList<Case> cases = {
        {"stored rows", base, true},
        {"largest blocks in one chunk",
         pngOfStream(w, h, 8, 2, storedStream(raw, 65535), 1 << 20, phys), true},
        {"small chunks", pngOfStream(w, h, 8, 2, stream, 997, phys), true},
        {"empty blocks first", pngOfStream(w, h, 8, 2, storedStream(raw, 4000, 3), 7000, phys),
         true},
        {"empty chunks between",
         base.left(firstIdat) + emptyChunk + base.mid(firstIdat, iend - firstIdat) + emptyChunk +
             base.mid(iend),
         true},
        {"no resolution", pngOfStream(w, h, 8, 2, stream, 7000), true},
        {"resolutions differing by axis",
         pngOfStream(w, h, 8, 2, stream, 7000,
                     pngChunk("pHYs", QByteArray("\0\0\x16\x25\0\0\x0B\x12\x01", 9))),
         true},
        {"RGBA", pngOfStream(w, h, 8, 6, storedStream(rows(w, h, 4), 4000), 7000, phys), true},

        {"cut in the header", base.left(20), false},
        {"cut in the image data", base.left(base.size() / 2), false},
        {"no IEND", base.left(iend), false},
        {"one byte short", base.left(base.size() - 1), false},
        {"bytes after IEND", base + "x", false},
        {"bad header CRC", withByte(base, 30, char(base[30] ^ 1)), false},
        {"bad pHYs CRC", withByte(base, firstIdat - 1, char(base[firstIdat - 1] ^ 1)), false},
        {"bad image data CRC", withByte(base, firstIdat + 100, char(base[firstIdat + 100] ^ 1)),
         false},
        {"bad IEND CRC", withByte(base, base.size() - 1, char(base.back() ^ 1)), false},
        {"bad Adler-32", pngOfStream(w, h, 8, 2, wrongSum, 7000, phys), false},
        {"block length off by one", pngOfStream(w, h, 8, 2, wrongLength, 7000, phys), false},
        {"block length and complement disagree", pngOfStream(w, h, 8, 2, disagreeing, 7000, phys),
         false},
        {"a byte beyond the rows", pngOfStream(w, h, 8, 2, overlong, 7000, phys), false},
        {"chunk length beyond the file", hugeLength, false},
        {"too many empty blocks for the rows",
         pngOfStream(w, h, 8, 2, storedStream(raw, 65535, h + 2), 1 << 20, phys), false},
        {"too many chunks", pngOfStream(w, h, 8, 2, stream, 16, phys), false},
        {"deflated", pngOfStream(w, h, 8, 2, deflated, 7000, phys), false},
        {"a row filtered", pngOfStream(w, h, 8, 2, storedStream(filtered, 4000), 7000, phys),
         false},
        {"preset dictionary",
         pngOfStream(w, h, 8, 2, QByteArray("\x78\x20\0\0\0\0", 6) + stream.mid(2), 7000, phys),
         false},
        {"window above 32 KiB",
         pngOfStream(w, h, 8, 2, QByteArray("\x88\x1C", 2) + stream.mid(2), 7000, phys), false},
        {"interlaced", withHeaderByte(base, 12, 1), false},
        {"16 bits", pngOfStream(w / 2, h, 16, 2, storedStream(raw, 4000), 7000, phys), false},
        {"grey", pngOfStream(w * 3, h, 8, 0, storedStream(raw, 4000), 7000, phys), false},
        {"palette",
         pngOfStream(w * 3, h, 8, 3, storedStream(raw, 4000), 7000,
                     phys + pngChunk("PLTE", QByteArray(768, '\x40'))),
         false},
        {"gamma", withChunkAfterHeader(base, pngChunk("gAMA", QByteArray("\0\0\xAF\xC8", 4))),
         false},
        {"sRGB", withChunkAfterHeader(base, pngChunk("sRGB", QByteArray(1, '\0'))), false},
        {"transparent colour", withChunkAfterHeader(base, pngChunk("tRNS", QByteArray(6, '\0'))),
         false},
        {"text", withChunkAfterHeader(base, pngChunk("tEXt", QByteArray("Title\0Shot", 10))),
         false},
        {"resolution in no unit", pngOfStream(w, h, 8, 2, stream, 7000, pngPhys(5669, 0)), false},
        {"two resolutions", pngOfStream(w, h, 8, 2, stream, 7000, phys + phys), false},
        {"resolution after the image data",
         base.left(firstIdat - phys.size()) + base.mid(firstIdat, iend - firstIdat) + phys +
             base.mid(iend),
         false},
        {"no image data", base.left(firstIdat) + base.mid(iend), false},
        {"wider than 65535", pngOfStream(70'000, 1, 8, 2, storedStream(wideRaw, 65535), 1 << 20),
         false},
        {"recorded beyond the pixel limit", withPngSize(base, 20'000, 20'000), false},
    };
    for (const Case& c : cases) {
        const auto fast = ownPng(c.png, StoredPngReader::read);
        EXPECT_EQ(fast.has_value(), c.fast) << c.name;
        if (fast)
            expectSame(*fast, qtPng(c.png), c.name);
        // Qt's reading of what is refused is not asked for: a huge record would have it
        // allocate the image.
        const auto loaded = SourceImage::load(c.png);
        // A file the reader takes must load; a refused one may fail to load, but if it loads it
        // has to match Qt.
        EXPECT_TRUE(loaded || !fast) << c.name;
        if (loaded)
            expectSame(loaded->image, qtPng(c.png), c.name);
    }
    // Judged by the recorded size: 400 million pixels are over the limit, although the file holds
    // 150 by 90.
    EXPECT_EQ(SourceImage::load(withPngSize(base, 20'000, 20'000)).error(),
              SourceImage::LoadError::tooLarge);
    qInstallMessageHandler(previous);
}

// Damage beneath the checksums, anywhere in a small capture: what the reader takes, Qt reads
// the same.
TEST(StoredPngReaderTest, DamagedFilesReadAsQtReadsThemOrAreLeftToIt)
{
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    constexpr int w = 40, h = 12;
    // Small enough for damage to hit the structure often: 1452 bytes of rows in five blocks, and a
    // stream of 1483 bytes in three chunks.
    const QByteArray original =
        pngOfStream(w, h, 8, 2, storedStream(rows(w, h, 3), 300), 500, pngPhys(5669, 1));
    // The fixed seed lets a failing mutation number come up again on the next run.
    std::mt19937 random(1789);
    auto pick = [&](qsizetype n) {
        return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random));
    };
    int taken = 0;
    for (int i = 0; i < 600; ++i) {
        QByteArray png = original;
        // One to three edits a file: flip one bit, set a byte to a random value, or remove up to
        // four bytes.
        for (int k = 0, n = 1 + int(pick(3)); k < n; ++k) {
            const qsizetype at = pick(png.size());
            switch (pick(3)) {
            case 0: png[at] = char(png[at] ^ (1 << pick(8))); break;
            case 1: png[at] = char(pick(256)); break;
            default: png.remove(at, 1 + pick(4)); break;
            }
        }
        // Without this a checksum would stop nearly every file, and the checks behind it would go
        // untried.
        png = repaired(png);
        const auto fast = ownPng(png, StoredPngReader::read);
        if (!fast)
            continue;
        ++taken;
        expectSame(*fast, qtPng(png), "mutation " + std::to_string(i));
    }
    qInstallMessageHandler(previous);
    // Damage to the pixels and the resolution is read; the rest reached the checks.
    EXPECT_GT(taken, 100);
    // At least 51 files must be refused, or the damage hardly reached the structure.
    EXPECT_LT(taken, 550);
}

} // namespace
