/*
 * Builds PNG files in memory, reads each with PngReader::read and with Qt's decoder, and demands
 * the same image from both or, for forms outside its scope, that the reader declines. Samples are
 * generated, filtered row by row, deflated and wrapped in chunks, so a test can alter one stage
 * and keep those around it valid. Two tables of named cases drive the first two tests, which also
 * go through SourceImage::load; the others use files on disk, random rows and damaged chunks. The
 * random generators have fixed seeds. Two tests replace Qt's message handler for the whole process
 * and have to put it back before they end.
 */
#include "core/image/png_reader.hpp"

#include "core/base/files.hpp"
#include "core/export/png_writer.hpp"
#include "core/image/source_image.hpp"

#include "image_files.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include <zlib.h>

using namespace omrel;
using namespace image_files;

namespace {

// Everything of an image that Qt's decoder sets, the bytes of its rows included.
void expectSame(const QImage& image, const QImage& qt, const std::string& what)
{
    // An ASSERT here returns from this function only, so the calling test goes on with its next
    // case. Format and size have to match before the rows are compared below, because the row
    // length and count are taken from Qt's image and used to read the other one.
    ASSERT_FALSE(qt.isNull()) << what;
    ASSERT_EQ(image.format(), qt.format()) << what;
    ASSERT_EQ(image.size(), qt.size()) << what;
    EXPECT_EQ(image.colorTable(), qt.colorTable()) << what;
    EXPECT_EQ(image.hasAlphaChannel(), qt.hasAlphaChannel()) << what;
    EXPECT_EQ(image.dotsPerMeterX(), qt.dotsPerMeterX()) << what;
    EXPECT_EQ(image.dotsPerMeterY(), qt.dotsPerMeterY()) << what;
    EXPECT_EQ(image.offset(), qt.offset()) << what;
    EXPECT_EQ(image.devicePixelRatio(), qt.devicePixelRatio()) << what;
    EXPECT_EQ(image.colorSpace(), qt.colorSpace()) << what;
    EXPECT_EQ(image.colorSpace().description(), qt.colorSpace().description()) << what;
    EXPECT_EQ(image.textKeys(), qt.textKeys()) << what;
    for (const QString& key : qt.textKeys())
        EXPECT_EQ(image.text(key), qt.text(key)) << what << " " << key.toStdString();
    // Equality of two QImages is about their pixels: for RGB32 it ignores the unused fourth byte.
    // The comparison of raw rows that follows is stricter and catches a difference there as well.
    EXPECT_TRUE(image == qt) << what;
    // Leaves out the padding that QImage adds to bring each row to a multiple of four bytes, whose
    // content means nothing. A grey row of 37 pixels takes up 40 bytes, of which 37 are compared.
    const auto rowBytes = std::size_t(qt.width() * qt.depth() / 8);
    for (int y = 0; y < qt.height(); ++y) {
        // Only the first differing row is reported, so one wrong image gives one failure rather
        // than one for each of its rows.
        if (std::memcmp(image.constScanLine(y), qt.constScanLine(y), rowBytes) != 0) {
            ADD_FAILURE() << what << ": row " << y << " differs";
            break;
        }
    }
}

// The predictor of each filter type, for writing filtered rows.
int predictor(int type, int a, int b, int c)
{
    // Here a is the byte one pixel to the left, b the one above and c the one above a. The average
    // is taken in int, so it doesn't wrap: 255 and 254 give 254. Type 0 falls to the default and
    // predicts nothing.
    switch (type) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
        // The distances of a, b and c from a + b - c, with that sum already cancelled out. For a =
        // 10, b = 20, c = 12 the estimate is 18 and the distances are 8, 2 and 6, so b is chosen.
        // On a tie a goes before b and b before c; another order would give bytes that a decoder
        // undoes wrongly.
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
    }
}

// Rows of samples (`bpp` bytes a pixel, no filter bytes) filtered with the type each row gets.
QByteArray filtered(const QByteArray& samples, int width, int height, int bpp,
                    const std::function<int(int)>& typeOf)
{
    const qsizetype rowBytes = qsizetype(width) * bpp;
    QByteArray out;
    for (int y = 0; y < height; ++y) {
        const int type = typeOf(y);
        // Each row goes out as its type byte and then its samples, so it's rowBytes + 1 long. The
        // offsets into filtered rows used further down count on that.
        out.append(char(type));
        for (qsizetype i = 0; i < rowBytes; ++i) {
            // Neighbours outside the picture count as zero, which covers the first row and the
            // first pixel of each row. The cast to an unsigned byte matters where char is signed:
            // a negative sample would spoil the average and the Paeth distances.
            auto at = [&](int row, qsizetype column) {
                return row < 0 || column < 0 ? 0 : std::uint8_t(samples[row * rowBytes + column]);
            };
            // Predicts from the unfiltered samples, not from what was just written to the output,
            // since a decoder has the restored neighbours at hand when it undoes the filter.
            const int predicted = predictor(type, at(y, i - bpp), at(y - 1, i), at(y - 1, i - bpp));
            // The difference is kept modulo 256. A sample of 3 predicted as 250 gives -247, stored
            // as 9, and the decoder's 250 + 9 = 259 wraps back to 3.
            out.append(char(at(y, i) - predicted));
        }
    }
    return out;
}

// Samples with what screenshots and photos hold: runs of one value, repeats from the row above,
// gradients and noise; ties of the Paeth predictor are frequent.
QByteArray samples(int width, int height, int bpp, int seed)
{
    // The same arguments give the same samples. The case tables use this when they call again with
    // seed 1 to get the very bytes behind rows they have already filtered.
    std::mt19937 random{std::uint32_t(seed)};
    const qsizetype rowBytes = qsizetype(width) * bpp;
    QByteArray out(rowBytes * height, '\0');
    for (int y = 0; y < height; ++y) {
        for (qsizetype i = 0; i < rowBytes; ++i) {
            // Kinds 3 to 5 keep the random value, so about half the bytes are noise. So do kinds 0
            // and 1 where there is no pixel to the left or no row above to copy from.
            const int kind = int(random() % 6);
            std::uint8_t value = std::uint8_t(random());
            if (kind == 0 && i >= bpp)
                value = std::uint8_t(out[y * rowBytes + i - bpp]);
            else if (kind == 1 && y > 0)
                value = std::uint8_t(out[(y - 1) * rowBytes + i]);
            else if (kind == 2)
                value = std::uint8_t(i * 3 + y * 5);
            out[y * rowBytes + i] = char(value);
        }
    }
    return out;
}

// Depth and colour type are written as given, so a caller can ask for forms the reader declines.
// The colour types are 0 grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGBA. The two zero bytes
// are the compression and filter methods, the only ones PNG defines. The chunk holds 13 bytes of
// data and so takes up 25 in the file.
QByteArray header(int width, int height, int depth, int colourType, int interlace = 0)
{
    QByteArray data;
    appendBigEndian(data, std::uint32_t(width), 4);
    appendBigEndian(data, std::uint32_t(height), 4);
    data.append(char(depth));
    data.append(char(colourType));
    data.append(QByteArray(2, '\0'));
    data.append(char(interlace));
    return pngChunk("IHDR", data);
}

// A whole file: the header, `before`, the rows deflated and cut into IDAT chunks, `after`,
// IEND.
QByteArray png(int width, int height, int colourType, const QByteArray& rows,
               const QByteArray& before = {}, const QByteArray& after = {},
               qsizetype chunkSize = 1 << 16, int level = 6)
{
    QByteArray file = pngSignature() + header(width, height, 8, colourType) + before;
    // qCompress puts the uncompressed length in four bytes before the zlib stream. A PNG holds the
    // bare stream, so they are cut off.
    const QByteArray stream = qCompress(rows, level).mid(4);
    // The cuts ignore the structure of the stream, so with a small chunkSize a deflate block, or
    // even the two-byte zlib header, may be spread over several chunks. The last chunk holds what
    // remains.
    for (qsizetype at = 0; at < stream.size(); at += chunkSize)
        file += pngChunk("IDAT", stream.mid(at, chunkSize));
    return file + after + pngChunk("IEND", {});
}

// Puts a ready-made stream into a single IDAT chunk with a matching checksum, so whatever is odd
// about the stream has to be noticed while inflating it and not at the chunk's CRC.
QByteArray withStream(int width, int height, int colourType, const QByteArray& stream,
                      const QByteArray& before = {})
{
    return pngSignature() + header(width, height, 8, colourType) + before +
           pngChunk("IDAT", stream) + pngChunk("IEND", {});
}

// The width applies to each value: 45455 in four bytes is 00 00 B1 8F. Two bytes suit tRNS, which
// stores a sample in 16 bits even in an 8-bit image.
QByteArray bigEndianBytes(std::initializer_list<std::uint32_t> values, int bytes = 4)
{
    QByteArray out;
    for (const std::uint32_t value : values)
        appendBigEndian(out, value, bytes);
    return out;
}

// Values beyond a byte wrap, and the palettes below rely on it to get varied colours from plain
// products: 199 * 7 = 1393 becomes 113.
QByteArray colour(int r, int g, int b)
{
    return QByteArray(1, char(r)) + char(g) + char(b);
}

// A zlib stream, also of nothing (where qCompress gives no stream).
QByteArray deflated(const QByteArray& data)
{
    // compressBound gives the most that the result can need. The size variable goes in as the room
    // available and comes back as the bytes written, to which the array is then cut.
    QByteArray out(qsizetype(compressBound(uLong(data.size()))), '\0');
    auto size = uLongf(out.size());
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 9);
    out.truncate(qsizetype(size));
    return out;
}

// The literal's bytes, zero bytes within it included.
template <std::size_t n> QByteArray bytes(const char (&literal)[n])
{
    // The array's length includes the terminating zero, which is dropped. Taking the length from
    // the type, not by searching for a zero, keeps the separators of text chunks: "Title\0Shot"
    // gives 10 bytes, not 5.
    return QByteArray(literal, qsizetype(n - 1));
}

// The array is taken by value, so the change stays in the copy and one base file can serve many
// cases.
QByteArray withByte(QByteArray bytes, qsizetype at, char value)
{
    bytes[at] = value;
    return bytes;
}

// Screenshot-like pictures as Qt's writer and ours write them.
QImage screenshotLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(0, 0, width, 24, QColor(40, 42, 48));
    painter.fillRect(0, 24, width / 4, height - 24, QColor(228, 232, 240));
    painter.setPen(QColor(30, 30, 34));
    for (int i = 0; i < height / 20; ++i)
        painter.drawText(width / 4 + 10, 44 + i * 20, QStringLiteral("Quartz sphinx %1").arg(i));
    painter.setBrush(QColor(47, 124, 246));
    painter.drawRoundedRect(QRectF(8, 30, width / 4 - 16, 18), 5, 5);
    // Painting has to end before the pixels are set directly and before the image is handed out,
    // as a painter may not outlast its hold on the image.
    painter.end();
    // Noise fills the lower half of the right third, beside the flat areas and text. At 301 by 173
    // that is from column 200 and row 86 on: red from 100 to 139, a green gradient that wraps at
    // 256 and any blue.
    std::mt19937 random(5);
    for (int y = height / 2; y < height; ++y) {
        for (int x = width * 2 / 3; x < width; ++x)
            image.setPixel(x, y,
                           qRgb(int(random() % 40) + 100, (x + y) % 256, int(random() % 256)));
    }
    return image;
}

// One file and what the reader should do with it: `taken` tells whether PngReader::read must
// return an image or leave the file alone. The name appears in failure messages, and one test also
// looks a case up by it.
struct Case {
    std::string name;
    QByteArray png;
    bool taken;
};

// Files of every colour type and filter, chunked and marked in every way the reader takes;
// each one read as Qt reads it.
std::vector<Case> takenCases()
{
    constexpr int w = 37, h = 23;
    // Over 23 rows this gives types 0 to 2 five times and types 3 and 4 four times. Row 0 gets
    // type 0, so its samples stand unchanged in the filtered rows; the grey case with a
    // transparent value picks its value from there.
    auto everyFilter = [](int y) { return y % 5; };
    const QByteArray rgb = filtered(samples(w, h, 3, 1), w, h, 3, everyFilter);
    const QByteArray rgbaRows = filtered(samples(w, h, 4, 2), w, h, 4, everyFilter);
    const QByteArray greyRows = filtered(samples(w, h, 1, 3), w, h, 1, everyFilter);
    const QByteArray greyAlphaRows = filtered(samples(w, h, 2, 4), w, h, 2, everyFilter);
    QByteArray palette;
    // Just 200 colours, while the grey rows that double as palette indices hold values up to 255.
    // Some pixels thus point past the palette, and the reader has to treat them as Qt does.
    for (int i = 0; i < 200; ++i)
        palette += colour(i, 255 - i, i * 7);
    const QByteArray plte = pngChunk("PLTE", palette);
    // Fewer alphas than colours, which PNG allows: the palette entries from 60 on have no alpha of
    // their own and are opaque.
    QByteArray alphas;
    for (int i = 0; i < 60; ++i)
        alphas.append(char(i * 4));
    // A colour that the samples hold, keyed transparent.
    const QByteArray keySamples = samples(w, h, 3, 1);
    const QByteArray key = bigEndianBytes(
        {std::uint8_t(keySamples[0]), std::uint8_t(keySamples[1]), std::uint8_t(keySamples[2])}, 2);
    // Spreads the key colour over the picture before filtering, since each filtered byte depends
    // on its neighbours. The step of 61 shares no factor with the 851 pixels, so the 40 places are
    // all different: 0, 61, 122 and so on, wrapping to 3 at i = 14.
    QByteArray keyed = keySamples;
    for (int i = 0; i < 40; ++i)
        keyed.replace(qsizetype(i * 61 % (w * h)) * 3, 3, keySamples.left(3));
    const QByteArray keyedRows = filtered(keyed, w, h, 3, everyFilter);

    const QByteArray metres = pngPhys(5669, 1);
    // The three text chunks differ in encoding and layout. tEXt and zTXt are Latin-1, so one byte
    // E9 is an accented e, whereas iTXt is UTF-8. In zTXt a method byte follows the keyword's
    // zero; in iTXt come a compression flag, a method, a language and a translated keyword, the
    // last two each ended by a zero and possibly empty.
    QByteArray text = pngChunk("tEXt", bytes("Title\0Shot of the \xe9t\xe9 menu"));
    text += pngChunk("zTXt", bytes("Comment\0\0") + deflated("Deflated text\nwith lines"));
    text += pngChunk("iTXt", bytes("Author\0\0\0nl\0Maker\0") + QByteArray("Zo\xc3\xab"));
    text += pngChunk("iTXt", bytes("Note\0\1\0\0\0") + deflated("caf\xc3\xa9 \xe2\x82\xac"));
    // Repeats the keyword Title from before the image data, puts a zero byte inside a text and
    // deflates an empty one. What becomes of each is not written down here: the texts only have to
    // match Qt's.
    const QByteArray textAfter = pngChunk("tEXt", bytes("Title\0Later title")) +
                                 pngChunk("tEXt", bytes("Cut\0before\0the zero")) +
                                 pngChunk("zTXt", bytes("Empty\0\0") + deflated({}));
    const QByteArray srgb = pngChunk("sRGB", QByteArray(1, '\0'));
    // Both chunks store their numbers times 100000, so 45455 stands for 1/2.2 and 31270, 32900 for
    // the white point 0.3127, 0.3290. These agree with sRGB and may stand beside that chunk, while
    // leftCases pairs it with a gamma of 100000, which is 1.0.
    const QByteArray gamma = pngChunk("gAMA", bigEndianBytes({45455}));
    const QByteArray chromaticities =
        pngChunk("cHRM", bigEndianBytes({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}));
    // A stream whose header claims a 512-byte window though it reaches back further.
    QByteArray smallWindow = qCompress(rgb, 9).mid(4);
    smallWindow[0] = 0x18;
    // The first two bytes of a zlib stream, read as one big-endian number, must be a multiple of
    // 31. 0x1800 is 6144, which leaves 6, so the second byte becomes 25 and 6169 = 31 * 199.
    // Without this the stream would be refused for its header and the window never come into play.
    smallWindow[1] = char(31 - (0x18 * 256) % 31);

    QImage shot = screenshotLike(301, 173);
    shot.setText(QStringLiteral("Software"), QStringLiteral("A screenshot tool"));
    shot.setText(QStringLiteral("Description"),
                 QStringLiteral("A longer text that the writer deflates, about forty bytes"));
    shot.setDotsPerMeterX(5669);
    shot.setDotsPerMeterY(5669);
    QImage translucent = screenshotLike(120, 90).convertToFormat(QImage::Format_ARGB32);
    // The diagonal takes each alpha from 0 to 89. ARGB32 is not premultiplied, so even the pixel
    // with alpha 0 keeps its red, and a reader that dropped colour under full transparency would
    // differ from Qt.
    for (int y = 0; y < 90; ++y)
        translucent.setPixel(y, y, qRgba(200, 10, 10, y));
    const QImage indexed = screenshotLike(90, 60).convertToFormat(QImage::Format_Indexed8);
    const QImage greyShot = screenshotLike(90, 60).convertToFormat(QImage::Format_Grayscale8);
    // Most cases vary one thing against plain rows, so a failing name points at the cause. Where
    // the rows are cut by hand, mid(4, 100) and mid(104) are consecutive parts of one stream after
    // qCompress's length. The literal for differing resolutions holds 0x1625 = 5669 across and
    // 0x0B12 = 2834 down.
    return {
        {"RGB, every filter", png(w, h, 2, rgb), true},
        {"RGBA, every filter", png(w, h, 6, rgbaRows), true},
        {"grey, every filter", png(w, h, 0, greyRows), true},
        {"grey and alpha, every filter", png(w, h, 4, greyAlphaRows), true},
        {"palette, indices beyond it", png(w, h, 3, greyRows, plte), true},
        {"palette with transparency", png(w, h, 3, greyRows, plte + pngChunk("tRNS", alphas)),
         true},
        {"full palette, all transparency",
         png(w, h, 3, greyRows,
             pngChunk("PLTE", QByteArray(768, '\x55')) + pngChunk("tRNS", QByteArray(256, '\x10'))),
         true},
        {"grey with a transparent value",
         png(w, h, 0, greyRows, pngChunk("tRNS", bigEndianBytes({std::uint8_t(greyRows[1])}, 2))),
         true},
        {"grey with transparent 255", png(w, h, 0, greyRows, pngChunk("tRNS", bytes("\0\xff"))),
         true},
        {"RGB with a transparent colour", png(w, h, 2, keyedRows, pngChunk("tRNS", key)), true},
        {"one pixel", png(1, 1, 2, bytes("\0\1\2\3")), true},
        {"one row, Paeth",
         png(w, 1, 6, filtered(samples(w, 1, 4, 5), w, 1, 4, [](int) { return 4; })), true},
        {"one column", png(1, h, 2, filtered(samples(1, h, 3, 6), 1, h, 3, everyFilter)), true},
        {"only None and Sub rows",
         png(w, h, 2, filtered(samples(w, h, 3, 7), w, h, 3, [](int y) { return y % 2; })), true},
        // Each way of sharing the rows among cores.
        {"runs of four rows, each made into pixels at once",
         png(w, 64, 2,
             filtered(samples(w, 64, 3, 8), w, 64, 3, [](int y) { return y % 4 == 0 ? 1 : 4; })),
         true},
        {"one run of Paeth rows",
         png(w, 64, 6,
             filtered(samples(w, 64, 4, 9), w, 64, 4, [](int y) { return y == 0 ? 1 : 4; })),
         true},
        {"None and Up rows, in columns",
         png(300, 20, 2,
             filtered(samples(300, 20, 3, 10), 300, 20, 3,
                      [](int y) { return y % 3 == 0 ? 0 : 2; })),
         true},
        {"IDAT chunks of 7 bytes", png(w, h, 2, rgb, {}, {}, 7), true},
        {"empty IDAT chunks between and last",
         pngSignature() + header(w, h, 8, 2) + pngChunk("IDAT", {}) +
             pngChunk("IDAT", qCompress(rgb, 6).mid(4, 100)) + pngChunk("IDAT", {}) +
             pngChunk("IDAT", qCompress(rgb, 6).mid(104)) + pngChunk("IDAT", {}) +
             pngChunk("IEND", {}),
         true},
        {"stored blocks", png(w, h, 2, rgb, {}, {}, 1 << 16, 0), true},
        {"window smaller than the stream's reach", withStream(w, h, 2, smallWindow), true},
        {"text before and after the image data", png(w, h, 2, rgb, text, textAfter), true},
        {"resolution in metres", png(w, h, 2, rgb, metres), true},
        {"resolution differing by axis",
         png(w, h, 2, rgb, pngChunk("pHYs", bytes("\0\0\x16\x25\0\0\x0B\x12\x01"))), true},
        {"resolution in no unit", png(w, h, 2, rgb, pngPhys(5669, 0)), true},
        {"resolution in an unknown unit", png(w, h, 2, rgb, pngPhys(5669, 7)), true},
        {"resolution of zero in metres", png(w, h, 2, rgb, pngPhys(0, 1)), true},
        {"sRGB", png(w, h, 2, rgb, srgb), true},
        {"sRGB with its gAMA and cHRM", png(w, h, 6, rgbaRows, gamma + chromaticities + srgb),
         true},
        {"sRGB, then its gAMA and cHRM", png(w, h, 2, rgb, srgb + chromaticities + gamma), true},
        {"sRGB on a palette", png(w, h, 3, greyRows, srgb + plte), true},
        {"time, background and unknown chunks",
         png(w, h, 2, rgb,
             pngChunk("tIME", bytes("\x07\xe8\x01\x02\x03\x04\x05")) +
                 pngChunk("bKGD", QByteArray(6, '\0')) + pngChunk("iDOT", QByteArray(28, '\1')),
             pngChunk("tIME", QByteArray(7, '\0')) + pngChunk("prVt", "x")),
         true},
        {"Qt's writer: screenshot with text", encode(shot, "png"), true},
        {"Qt's writer: translucent", encode(translucent, "png"), true},
        {"Qt's writer: palette", encode(indexed, "png"), true},
        {"Qt's writer: grey", encode(greyShot, "png"), true},
        {"Qt's writer: fastest level", encode(shot, "png", 90), true},
        {"our writer", *PngWriter::encode(shot, 5669), true},
        {"our writer: translucent", *PngWriter::encode(translucent, 3780), true},
    };
}

// Files the reader leaves to Qt: other forms, chunks whose effect it does not copy, and damage
// of every kind.
std::vector<Case> leftCases()
{
    constexpr int w = 37, h = 23;
    const QByteArray rgb = filtered(samples(w, h, 3, 1), w, h, 3, [](int y) { return y % 5; });
    const QByteArray base = png(w, h, 2, rgb);
    // Where the first IDAT chunk of `base` starts: 8 bytes of signature and 25 of header chunk.
    // The cases that change a byte count from here, so a chunk put in front of the image data
    // would move their damage elsewhere.
    const qsizetype idat = 33;
    // An empty chunk takes 12 bytes: length, type and CRC. Everything before this point is the
    // file without its IEND.
    const qsizetype iend = base.size() - 12;
    const QByteArray stream = qCompress(rgb, 6).mid(4);
    QByteArray wrongSum = stream;
    // The last four bytes of a zlib stream are the Adler-32 of the inflated data. Flipping one bit
    // there leaves the rows themselves intact, so only a reader that checks the sum notices.
    wrongSum[wrongSum.size() - 1] = char(wrongSum.back() ^ 1);
    QByteArray badFilter = rgb;
    // A row is w * 3 + 1 = 112 bytes, so this is byte 336, the type byte of the fourth row. It's
    // set before compression, so the stream and its checksums are consistent and just the type is
    // invalid.
    badFilter[3 * (w * 3 + 1)] = 5;
    // 0x7820 is 30752 = 31 * 992, so the header passes zlib's own check and the dictionary flag is
    // what counts. The stream appended in the table leaves out its first two bytes, which these
    // replace.
    QByteArray dictionary("\x78\x20\0\0\0\0", 6); // FDICT, and a dictionary's Adler-32
    const QByteArray grey = filtered(samples(w, h, 1, 3), w, h, 1, [](int y) { return y % 5; });
    const QByteArray plte = pngChunk("PLTE", QByteArray(30, '\x40'));
    const QByteArray text = pngChunk("tEXt", bytes("Title\0Shot"));
    QByteArray manyTexts;
    for (int i = 0; i < 257; ++i)
        manyTexts += text;
    // Setting the colour space labels the image without converting its pixels; it gives both
    // writers a profile to record.
    QImage profiled = screenshotLike(40, 30);
    profiled.setColorSpace(QColorSpace::DisplayP3);

    QByteArray sixteen;
    for (int y = 0; y < h; ++y)
        sixteen += '\0' + QByteArray(w * 6, char(y));
    // One-bit pixels are packed eight to a byte and each row is rounded up to whole bytes: 37
    // pixels take 5, after the zero filter byte.
    QByteArray packed;
    for (int y = 0; y < h; ++y)
        packed += '\0' + QByteArray((w + 7) / 8, char(0x5A));
    QByteArray interlacedRows; // each pass's rows, all zero bytes
    for (int pass = 0; pass < 7; ++pass)
        interlacedRows += QByteArray(200, '\0');

    // Lengths sit just past a limit where one is meant. The palette `plte` has 30 / 3 = 10 colours
    // against 11 alphas, 771 bytes make 257 colours, and 0x80000000 is one more than an int holds.
    // The streams that are a row or a byte short are compressed from the shortened rows, so their
    // Adler-32 is right and only the amount of data is off.
    return {
        {"interlaced",
         pngSignature() + header(w, h, 8, 2, 1) + pngChunk("IDAT", deflated(interlacedRows)) +
             pngChunk("IEND", {}),
         false},
        {"16 bits",
         pngSignature() + header(w, h, 16, 2) + pngChunk("IDAT", deflated(sixteen + sixteen)) +
             pngChunk("IEND", {}),
         false},
        {"16-bit grey",
         pngSignature() + header(w * 3, h, 16, 0) + pngChunk("IDAT", deflated(sixteen)) +
             pngChunk("IEND", {}),
         false},
        {"1-bit grey",
         pngSignature() + header(w, h, 1, 0) + pngChunk("IDAT", deflated(packed)) +
             pngChunk("IEND", {}),
         false},
        {"2-bit grey",
         pngSignature() + header(w, h, 2, 0) + pngChunk("IDAT", deflated(packed + packed)) +
             pngChunk("IEND", {}),
         false},
        {"4-bit palette",
         pngSignature() + header(w, h, 4, 3) + plte +
             pngChunk("IDAT", deflated(packed + packed + packed + packed)) + pngChunk("IEND", {}),
         false},
        {"1-bit palette",
         pngSignature() + header(w, h, 1, 3) + plte + pngChunk("IDAT", deflated(packed)) +
             pngChunk("IEND", {}),
         false},

        {"cut in the header", base.left(20), false},
        {"cut in the image data", base.left(base.size() / 2), false},
        {"no IEND", base.left(iend), false},
        {"IEND without its CRC", base.left(base.size() - 4), false},
        {"bytes after IEND", base + "x", false},
        {"bad header CRC", withByte(base, 30, char(base[30] ^ 1)), false},
        {"bad image data CRC", withByte(base, idat + 100, char(base[idat + 100] ^ 1)), false},
        {"bad IEND CRC", withByte(base, base.size() - 1, char(base.back() ^ 1)), false},
        {"bad text CRC", png(w, h, 2, rgb, withByte(text, text.size() - 1, char(text.back() ^ 1))),
         false},
        {"bad Adler-32", withStream(w, h, 2, wrongSum), false},
        {"a row short", withStream(w, h, 2, qCompress(rgb.chopped(w * 3 + 1), 6).mid(4)), false},
        {"a byte short", withStream(w, h, 2, qCompress(rgb.chopped(1), 6).mid(4)), false},
        {"a byte beyond the rows", withStream(w, h, 2, qCompress(rgb + "x", 6).mid(4)), false},
        {"bytes after the stream", withStream(w, h, 2, stream + "xy"), false},
        {"a second stream", withStream(w, h, 2, stream + stream), false},
        {"filter type 5", png(w, h, 2, badFilter), false},
        {"preset dictionary", withStream(w, h, 2, dictionary + stream.mid(2)), false},
        {"no image data", base.left(idat) + base.mid(iend), false},
        {"recorded beyond the pixel limit", withPngSize(base, 20'000, 20'000), false},
        {"wider than a million", withPngSize(base, 1'000'001, 1), false},

        {"colour profile", encode(profiled, "png"), false},
        {"our writer with a colour profile", *PngWriter::encode(profiled, 5669), false},
        {"gAMA alone", png(w, h, 2, rgb, pngChunk("gAMA", bigEndianBytes({45455}))), false},
        {"cHRM alone",
         png(w, h, 2, rgb,
             pngChunk("cHRM",
                      bigEndianBytes({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}))),
         false},
        {"sRGB with another gamma",
         png(w, h, 2, rgb,
             pngChunk("sRGB", QByteArray(1, '\0')) + pngChunk("gAMA", bigEndianBytes({100000}))),
         false},
        {"sRGB intent 4", png(w, h, 2, rgb, pngChunk("sRGB", QByteArray(1, '\4'))), false},
        {"two sRGB",
         png(w, h, 2, rgb,
             pngChunk("sRGB", QByteArray(1, '\0')) + pngChunk("sRGB", QByteArray(1, '\0'))),
         false},
        {"sRGB after the palette", png(w, h, 3, grey, plte + pngChunk("sRGB", QByteArray(1, '\0'))),
         false},
        {"offset", png(w, h, 2, rgb, pngChunk("oFFs", QByteArray(9, '\1'))), false},
        {"significant bits", png(w, h, 2, rgb, pngChunk("sBIT", QByteArray(3, '\5'))), false},
        {"Exif", png(w, h, 2, rgb, pngChunk("eXIf", bytes("MM\0*\0\0\0\x08\0\0"))), false},
        {"unknown critical chunk", png(w, h, 2, rgb, pngChunk("CRIT", "x")), false},
        {"chunk name with a digit", png(w, h, 2, rgb, pngChunk("ab1d", "x")), false},
        {"text between image data",
         pngSignature() + header(w, h, 8, 2) + pngChunk("IDAT", stream.left(50)) + text +
             pngChunk("IDAT", stream.mid(50)) + pngChunk("IEND", {}),
         false},
        {"palette missing", png(w, h, 3, grey), false},
        {"palette in an RGB image", png(w, h, 2, rgb, plte), false},
        {"palette after the image data", png(w, h, 3, grey, plte, plte), false},
        {"palette of 257 colours", png(w, h, 3, grey, pngChunk("PLTE", QByteArray(771, '\1'))),
         false},
        {"transparency in RGBA",
         png(w, h, 6, filtered(samples(w, h, 4, 2), w, h, 4, [](int) { return 0; }),
             pngChunk("tRNS", QByteArray(6, '\0'))),
         false},
        {"grey transparent value above 255", png(w, h, 0, grey, pngChunk("tRNS", bytes("\1\0"))),
         false},
        {"transparency longer than the palette",
         png(w, h, 3, grey, plte + pngChunk("tRNS", QByteArray(11, '\0'))), false},
        {"transparency before the palette",
         png(w, h, 3, grey, pngChunk("tRNS", QByteArray(3, '\0')) + plte), false},
        {"transparency after the image data",
         png(w, h, 2, rgb, {}, pngChunk("tRNS", QByteArray(6, '\0'))), false},
        {"two resolutions", png(w, h, 2, rgb, pngPhys(5669, 1) + pngPhys(5669, 1)), false},
        {"resolution after the image data", png(w, h, 2, rgb, {}, pngPhys(5669, 1)), false},
        {"resolution beyond an int", png(w, h, 2, rgb, pngPhys(0x80000000u, 1)), false},
        {"text with an empty keyword", png(w, h, 2, rgb, pngChunk("tEXt", bytes("\0x"))), false},
        {"text with an 80-byte keyword",
         png(w, h, 2, rgb, pngChunk("tEXt", QByteArray(80, 'k') + bytes("\0x"))), false},
        {"text without a zero byte", png(w, h, 2, rgb, pngChunk("tEXt", "Title")), false},
        {"zTXt of another method",
         png(w, h, 2, rgb, pngChunk("zTXt", bytes("Key\0\1") + deflated("x"))), false},
        {"zTXt with a broken stream",
         png(w, h, 2, rgb, pngChunk("zTXt", bytes("Key\0\0") + deflated("text").chopped(1))),
         false},
        {"iTXt flag 2", png(w, h, 2, rgb, pngChunk("iTXt", bytes("Key\0\2\0\0\0text"))), false},
        {"iTXt without its translated keyword",
         png(w, h, 2, rgb, pngChunk("iTXt", bytes("Key\0\0\0en"))), false},
        {"257 texts", png(w, h, 2, rgb, manyTexts), false},
    };
}

} // namespace

// Whatever the reader takes it reads exactly as Qt does, through the loader as well.
TEST(PngReaderTest, ReadsEveryTakenFormAsQtDoes)
{
    for (const Case& c : takenCases()) {
        const auto fast = ownPng(c.png, PngReader::read);
        // A refusal is recorded without ending the test, so the loader is still checked on this
        // file and the cases after it still run. The image is compared only if there is one.
        EXPECT_EQ(fast.has_value(), c.taken) << c.name;
        const QImage qt = qtPng(c.png);
        if (fast)
            expectSame(*fast, qt, c.name);
        // The loader gets the same bytes and must end up at the same image. This holds even if the
        // fast reader declined, so a failure here alone points at the loader.
        const auto loaded = SourceImage::load(c.png);
        ASSERT_TRUE(loaded) << c.name;
        expectSame(loaded->image, qt, c.name);
    }
}

// Everything it does not fully understand, damaged or merely unusual, it leaves to Qt, whose
// reading the loader gives as before.
TEST(PngReaderTest, LeavesEverythingElseToQt)
{
    // The handler is global to the process, and the call returns the one it replaces, which the
    // last line puts back. The body uses EXPECT rather than ASSERT for that reason: an early
    // return would leave later tests without Qt's messages. The lambda captures nothing, as it has
    // to convert to a plain function pointer.
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    for (const Case& c : leftCases()) {
        const auto fast = ownPng(c.png, PngReader::read);
        EXPECT_EQ(fast.has_value(), c.taken) << c.name;
        // Reached only when a case is taken against expectation. The comparison then shows whether
        // the reader merely accepts more than the table says or also reads it differently from Qt.
        if (fast)
            expectSame(*fast, qtPng(c.png), c.name);
        // Qt's reading of what the loader refuses is not asked for: a huge record would have it
        // allocate the image.
        const auto loaded = SourceImage::load(c.png);
        if (loaded)
            expectSame(loaded->image, qtPng(c.png), c.name);
    }
    for (const Case& c : leftCases()) {
        // The case is found by its name, so renaming it in leftCases would make this check pass
        // without testing anything.
        if (c.name == "recorded beyond the pixel limit") {
            EXPECT_EQ(SourceImage::load(c.png).error(), SourceImage::LoadError::tooLarge);
        }
    }
    qInstallMessageHandler(previous);
}

// From a file, as Qt reads it through the same device, with what Qt's reader takes from a file's
// name where the device has one.
TEST(PngReaderTest, ReadsFilesAsQtDoesIncludingTheirNames)
{
    QImage shot = screenshotLike(200, 120);
    shot.setDotsPerMeterX(5669);
    shot.setDotsPerMeterY(5669);
    const QByteArray compressed = encode(shot, "png");
    // The same picture in a second file form, with its image data stored uncompressed, so each
    // name below is tried with both.
    const QByteArray stored = *PngWriter::encode(shot, 5669, PngWriter::Compression::none);
    QTemporaryDir dir;
    // Names with and without a ratio mark, with extra dots before or after it and with a capital
    // X. No ratio is listed beside them, because Qt's reader decides what each name means and ours
    // has to agree.
    const QString names[] = {QStringLiteral("shot.png"),       QStringLiteral("shot@2x.png"),
                             QStringLiteral("shot@3x.v2.png"), QStringLiteral("my.shot@2x.png"),
                             QStringLiteral("shot@1x.png"),    QStringLiteral("shot@2X.png")};
    for (const QByteArray& bytes : {compressed, stored}) {
        for (const QString& name : names) {
            const std::string what = name.toStdString();
            const QString path = dir.filePath(name);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            file.close();

            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The pixels come from the bytes in memory and the open file serves for its name.
            // ownPng therefore doesn't move the file's position, and Qt's reader can read from the
            // same device next.
            QImage named = *ownPng(bytes, PngReader::read);
            PngReader::takeRatioFromName(named, file);
            expectSame(named, QImageReader(&file, "png").read(), what);
            file.close();

            // Here Qt reads through a file opened by openRegularFile, not by QFile::open with the
            // name. The loader must give the ratio that Qt takes from that device, which need not
            // be the one found above.
            QFile opened;
            ASSERT_TRUE(openRegularFile(opened, path));
            const auto loaded = SourceImage::load(path);
            ASSERT_TRUE(loaded) << what;
            expectSame(loaded->image, QImageReader(&opened, "png").read(), what);
            // The same value for each name: the scale must not follow the ratio mark. The files
            // all record 5669 dots a metre, about 144 an inch.
            EXPECT_EQ(loaded->scale, 2) << what;
        }
    }
    // A buffer is a device without a file name, so there is nothing to take a ratio from and the
    // image must keep the default of 1.
    QBuffer buffer;
    buffer.setData(compressed);
    buffer.open(QIODevice::ReadOnly);
    QImage unnamed = *ownPng(compressed, PngReader::read);
    PngReader::takeRatioFromName(unnamed, buffer);
    EXPECT_EQ(unnamed.devicePixelRatio(), 1);
}

// The rows inflated to pixels whatever their filters and samples: random rows, filtered and
// deflated, in every colour type, against Qt's decoder.
TEST(PngReaderTest, UndoesAnyFiltersAsQtDoes)
{
    std::mt19937 random(4711);
    const int colourTypes[] = {0, 2, 3, 4, 6};
    // Goes with colourTypes index by index; a mismatch would make rows of the wrong length. With
    // 60 rounds over five kinds, each colour type gets twelve.
    const int bytesPerPixel[] = {1, 3, 1, 2, 4};
    QByteArray palette;
    for (int i = 0; i < 256; ++i)
        palette += colour(i * 3, i, 255 - i);
    for (int i = 0; i < 60; ++i) {
        const int kind = i % 5;
        const int width = 1 + int(random() % 70);
        const int height = 1 + int(random() % 40);
        const int bpp = bytesPerPixel[kind];
        // One type for each row, drawn independently. The first row can thus be Up, Average or
        // Paeth as well, where the row above counts as zeros.
        std::vector<int> types(std::size_t{std::uint32_t(height)});
        for (int& type : types)
            type = int(random() % 5);
        const QByteArray rows = filtered(samples(width, height, bpp, int(random())), width, height,
                                         bpp, [&](int y) { return types[std::size_t(y)]; });
        // Whole colours only, from 1 to 256 of them, while the indices run over the full byte. A
        // short palette so leaves many pixels pointing past its end. Only the palette kind draws a
        // number here.
        const QByteArray before =
            kind == 2 ? pngChunk("PLTE", palette.left(3 * (1 + int(random() % 256))))
                      : QByteArray();
        const QByteArray file = png(width, height, colourTypes[kind], rows, before);
        const auto fast = ownPng(file, PngReader::read);
        // All these files are valid and of a form the reader takes, so declining one is a failure.
        // The round's number is enough to find it again, since the seed is fixed.
        ASSERT_TRUE(fast) << i;
        expectSame(*fast, qtPng(file), "random rows " + std::to_string(i));
    }
}

// Damage beneath the checksums: bytes of any chunk changed and every CRC made right again.
// What the reader takes, Qt reads the same.
TEST(PngReaderTest, DamagedFilesReadAsQtReadsThemOrAreLeftToIt)
{
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    constexpr int w = 20, h = 9;
    const QByteArray text = pngChunk("tEXt", bytes("Title\0Shot")) +
                            pngChunk("zTXt", bytes("Key\0\0") + deflated("value")) +
                            pngChunk("iTXt", bytes("Note\0\0\0nl\0Noot\0text"));
    // Between them these hold every chunk type whose content the reader is expected to handle in
    // part: text, resolution, sRGB, palette and transparency. The first has its stream cut into
    // pieces of 60 bytes, so damage can also land in one of several IDAT chunks.
    const QByteArray originals[] = {
        png(w, h, 2, filtered(samples(w, h, 3, 1), w, h, 3, [](int y) { return y % 5; }),
            pngPhys(5669, 1) + text + pngChunk("sRGB", QByteArray(1, '\0')), text, 60),
        png(w, h, 3, filtered(samples(w, h, 1, 2), w, h, 1, [](int y) { return y % 5; }),
            pngChunk("PLTE", QByteArray(60, '\x33')) + pngChunk("tRNS", QByteArray(7, '\x80'))),
        png(w, h, 0, filtered(samples(w, h, 1, 3), w, h, 1, [](int y) { return y % 5; }),
            pngChunk("tRNS", bytes("\0\x10"))),
    };
    std::mt19937 random(1789);
    // Gives 0 to n - 1, so n must be at least 1; the distribution has no valid range for 0.
    auto pick = [&](qsizetype n) {
        return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random));
    };
    int taken = 0;
    for (int i = 0; i < 900; ++i) {
        // The list is made anew each round, so damage doesn't pile up from one round to the next.
        // Each entry is a whole chunk with length and CRC, and the three files get 300 rounds
        // each.
        QList<QByteArray> chunks = pngChunks(originals[i % 3]);
        for (int k = 0, n = 1 + int(pick(3)); k < n; ++k) {
            QByteArray& chunk = chunks[pick(chunks.size())];
            // Earlier damage in this round may have removed a chunk's type and data, leaving just
            // length and CRC. There is then no byte to change, and pick would be called with 0.
            if (chunk.size() <= 8)
                continue;
            const qsizetype at = 4 + pick(chunk.size() - 8); // type or data
            switch (pick(3)) {
            case 0: chunk[at] = char(chunk[at] ^ (1 << pick(8))); break;
            case 1: chunk[at] = char(pick(256)); break;
            default:
                // Removes one to four bytes but stops short of the CRC, whose four bytes the
                // rebuilding below cuts off by position. In a 12-byte chunk with `at` = 6, at most
                // two can go.
                chunk.remove(at, std::min<qsizetype>(1 + pick(4), chunk.size() - 4 - at));
                break;
            }
        }
        QByteArray file = pngSignature();
        for (const QByteArray& chunk : chunks) {
            // Its length and CRC made to fit what it now holds.
            const QByteArray body = chunk.mid(4, chunk.size() - 8);
            // PNG counts only the data in a chunk's length, hence the four bytes of type taken
            // off, while the CRC covers type and data together.
            appendBigEndian(file, std::uint32_t(body.size() - 4), 4);
            file += body;
            appendBigEndian(file, crc32(body), 4);
        }
        const auto fast = ownPng(file, PngReader::read);
        if (!fast)
            continue;
        ++taken;
        expectSame(*fast, qtPng(file), "mutation " + std::to_string(i));
    }
    qInstallMessageHandler(previous);
    // Damage to text, resolution, palette and transparency is read; the rest reached the checks.
    EXPECT_GT(taken, 40);
    // The two bounds guard the test itself: with too few files taken the comparison would hardly
    // run, with nearly all taken the damage would hardly touch what the reader rejects. They are
    // wide because uniform_int_distribution may give other numbers in another standard library,
    // even from the same seed. A new seed, file or kind of damage shifts the count too.
    EXPECT_LT(taken, 600);
}
