#include "core/png_reader.hpp"

#include "core/png_chunks.hpp"
#include "core/png_rows.hpp"
#include "core/source_image.hpp"
#include "core/work_pool.hpp"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

namespace omrel::PngReader {

namespace {

using PngChunks::bigEndian;

// Qt's PNG library refuses sides above a million pixels.
constexpr std::uint32_t largestSide = 1'000'000;
// Larger images are Qt's, which decodes them row by row instead of holding all their rows at
// once beside the image.
constexpr std::uint64_t largestRows = std::uint64_t(256) << 20;
// That library refuses any chunk but IDAT above 8 000 000 bytes; far below that, text and
// unknown chunks are still only a few.
constexpr std::uint32_t largestOtherChunk = 1 << 20;
constexpr int mostTexts = 256;
constexpr std::size_t largestText = std::size_t(1) << 20;
// Besides the image data a file holds at most this much, and its image data at most a quarter
// more than the rows it inflates to.
constexpr std::uint64_t otherBytes = std::uint64_t(16) << 20;
// Rows are turned into pixels in strips of about this many bytes.
constexpr std::uint64_t stripTarget = std::uint64_t(1) << 18;
// Room after the rows for reading a few bytes past the last.
constexpr std::size_t slack = 16;

constexpr std::uint32_t tag(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}

// The colour types, by their number in IHDR.
enum ColourType { grey = 0, rgb = 2, palette = 3, greyAlpha = 4, rgba = 6 };

struct Header {
    int width = 0;
    int height = 0;
    int colourType = 0;
    int bytesPerPixel = 0;
    std::size_t rowBytes = 0;  // without the filter byte
    std::uint64_t rawSize = 0; // every row with its filter byte
};

struct Text {
    QString key;
    QString value;
};

// What the chunks say, once every one has been checked.
struct Layout {
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> paletteAlpha;
    std::optional<std::array<std::uint16_t, 3>> transparent; // grey uses the first
    std::optional<std::array<std::uint32_t, 2>> perMeter;
    bool srgb = false;
    std::vector<Text> texts;
    std::vector<std::pair<std::size_t, std::size_t>> imageData; // offset and length of each IDAT
};

std::uint32_t crcOf(const std::uint8_t* data, std::size_t size)
{
    return libdeflate_crc32(0, data, size);
}

std::optional<Header> readHeader(const std::uint8_t (&head)[33])
{
    if (std::memcmp(head, PngChunks::signature, PngChunks::signatureSize) != 0 ||
        bigEndian(head + 8) != 13 || bigEndian(head + 12) != tag("IHDR") ||
        crcOf(head + 12, 17) != bigEndian(head + 29))
        return std::nullopt;
    const std::uint32_t width = bigEndian(head + 16);
    const std::uint32_t height = bigEndian(head + 20);
    const int depth = head[24];
    const int colourType = head[25];
    // Eight bits, deflate, standard filters, not interlaced.
    if (width == 0 || height == 0 || width > largestSide || height > largestSide || depth != 8 ||
        head[26] != 0 || head[27] != 0 || head[28] != 0)
        return std::nullopt;
    Header header;
    switch (colourType) {
    case grey: header.bytesPerPixel = 1; break;
    case rgb: header.bytesPerPixel = 3; break;
    case palette: header.bytesPerPixel = 1; break;
    case greyAlpha: header.bytesPerPixel = 2; break;
    case rgba: header.bytesPerPixel = 4; break;
    default: return std::nullopt;
    }
    if (std::uint64_t(width) * height > std::uint64_t(SourceImage::maxPixels))
        return std::nullopt;
    header.width = int(width);
    header.height = int(height);
    header.colourType = colourType;
    header.rowBytes = std::size_t(width) * std::size_t(header.bytesPerPixel);
    header.rawSize = (std::uint64_t(header.rowBytes) + 1) * height;
    if (header.rawSize > largestRows)
        return std::nullopt;
    return header;
}

// A whole zlib stream that inflates to at most `largest` bytes.
std::optional<QByteArray> inflated(const std::uint8_t* data, std::size_t size, std::size_t largest)
{
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor)
        throw std::bad_alloc();
    for (std::size_t room = std::min(largest, std::max<std::size_t>(256, size * 4));;
         room = std::min(largest, room * 4)) {
        QByteArray out(qsizetype(room), Qt::Uninitialized);
        std::size_t used = 0, made = 0;
        const libdeflate_result result = libdeflate_zlib_decompress_ex(
            decompressor.get(), data, size, out.data(), room, &used, &made);
        if (result == LIBDEFLATE_SUCCESS && used == size) {
            out.truncate(qsizetype(made));
            return out;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room == largest)
            return std::nullopt;
    }
}

// Text up to its first zero byte, where the PNG library ends it.
QByteArray untilZero(const char* text, std::size_t size)
{
    const void* zero = std::memchr(text, 0, size);
    return QByteArray(text,
                      zero ? qsizetype(static_cast<const char*>(zero) - text) : qsizetype(size));
}

// A keyword of 1 to 79 bytes, ended by a zero byte within the chunk: its length.
std::optional<std::size_t> keyword(const std::uint8_t* data, std::size_t size)
{
    const void* zero = std::memchr(data, 0, std::min<std::size_t>(size, 80));
    if (!zero)
        return std::nullopt;
    const auto length = std::size_t(static_cast<const std::uint8_t*>(zero) - data);
    if (length == 0)
        return std::nullopt;
    return length;
}

// A tEXt, zTXt or iTXt chunk as Qt puts it into the image: the key as Latin-1, the value as
// Latin-1 (UTF-8 for iTXt), both ended where the PNG library ends them. None for one that
// library drops or that is not worth reading here.
std::optional<Text> readText(std::uint32_t type, const std::uint8_t* data, std::size_t size)
{
    const auto key = keyword(data, size);
    if (!key)
        return std::nullopt;
    const auto* chars = reinterpret_cast<const char*>(data);
    Text text{QString::fromLatin1(chars, qsizetype(*key)), {}};
    const std::size_t after = *key + 1;
    if (type == tag("tEXt")) {
        text.value = QString::fromLatin1(untilZero(chars + after, size - after));
        return text;
    }
    if (type == tag("zTXt")) {
        // The compression method, then at least a byte of the stream.
        if (after + 2 > size || data[after] != 0)
            return std::nullopt;
        const auto value = inflated(data + after + 1, size - after - 1, largestText);
        if (!value)
            return std::nullopt;
        text.value = QString::fromLatin1(untilZero(value->constData(), std::size_t(value->size())));
        return text;
    }
    // iTXt: compression flag and method, a language tag and a translated keyword, each ended
    // by a zero byte, then the text.
    if (after + 4 > size)
        return std::nullopt;
    const bool compressed = data[after] == 1;
    if (data[after] > 1 || (compressed && data[after + 1] != 0))
        return std::nullopt;
    const auto* language =
        static_cast<const std::uint8_t*>(std::memchr(data + after + 2, 0, size - after - 2));
    if (!language)
        return std::nullopt;
    const auto* translated = static_cast<const std::uint8_t*>(
        std::memchr(language + 1, 0, size - std::size_t(language + 1 - data)));
    if (!translated)
        return std::nullopt;
    const std::size_t start = std::size_t(translated + 1 - data);
    if (!compressed) {
        text.value = QString::fromUtf8(untilZero(chars + start, size - start));
        return text;
    }
    if (start >= size)
        return std::nullopt;
    const auto value = inflated(data + start, size - start, largestText);
    if (!value)
        return std::nullopt;
    text.value = QString::fromUtf8(untilZero(value->constData(), std::size_t(value->size())));
    return text;
}

// The largest IDAT chunk Qt's PNG library takes for this image, at its smallest: the rows and
// the framing of a block for every 32566 bytes of them.
std::uint64_t largestImageChunk(const Header& header)
{
    const std::uint64_t rowLength = header.rowBytes + 1;
    const std::uint64_t rowFactor = std::min<std::uint64_t>(rowLength, 32566);
    return std::min<std::uint64_t>(header.rawSize + 6 + 5 * (header.rawSize / rowFactor + 1),
                                   0x7FFFFFFF);
}

bool isLetter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Chunks the PNG library knows and this reader does not take: each can change what Qt makes,
// or needs more checking than it is worth here.
bool takenByQtOnly(std::uint32_t type)
{
    static constexpr std::uint32_t types[] = {tag("iCCP"), tag("oFFs"), tag("sBIT"), tag("sPLT"),
                                              tag("hIST"), tag("pCAL"), tag("sCAL"), tag("eXIf"),
                                              tag("acTL"), tag("fcTL"), tag("fdAT")};
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// The values of sRGB's own primaries and white point, as cHRM records them beside an sRGB
// chunk.
constexpr std::uint32_t srgbChromaticities[8] = {31270, 32900, 64000, 33000,
                                                 30000, 60000, 15000, 6000};
// 1 / 2.2 in hundred-thousandths, as gAMA records it beside an sRGB chunk.
constexpr std::uint32_t srgbGamma = 45455;

// Walks and checks every chunk after IHDR.
std::optional<Layout> scan(const std::uint8_t* file, std::size_t size, const Header& header)
{
    Layout layout;
    enum class Stage { beforeData, data, afterData } stage = Stage::beforeData;
    bool transparency = false, physical = false, gamma = false, chromaticities = false;
    const std::uint64_t largestIdat = largestImageChunk(header);
    std::uint64_t imageBytes = 0;
    for (std::size_t at = 33;;) {
        if (size - at < 12)
            return std::nullopt;
        const std::uint32_t length = bigEndian(file + at);
        const std::uint32_t type = bigEndian(file + at + 4);
        const std::uint8_t* data = file + at + 8;
        if (length > 0x7FFFFFFF || length > size - at - 12)
            return std::nullopt;
        for (int i = 4; i < 8; ++i) {
            if (!isLetter(file[at + std::size_t(i)]))
                return std::nullopt;
        }
        if ((type == tag("IDAT") ? length > largestIdat : length > largestOtherChunk) ||
            crcOf(file + at + 4, std::size_t(length) + 4) != bigEndian(data + length))
            return std::nullopt;
        const std::size_t next = at + 12 + length;

        if (type == tag("IDAT")) {
            if (stage == Stage::afterData ||
                (header.colourType == palette && layout.palette.empty()))
                return std::nullopt;
            stage = Stage::data;
            imageBytes += length;
            layout.imageData.emplace_back(at + 8, length);
            at = next;
            continue;
        }
        if (stage == Stage::data)
            stage = Stage::afterData;
        const bool beforeData = stage == Stage::beforeData;
        // Colour chunks come before the palette.
        const bool beforePalette = beforeData && layout.palette.empty();

        if (type == tag("IEND")) {
            // With nothing after it.
            if (stage != Stage::afterData || length != 0 || next != size)
                return std::nullopt;
            break;
        }
        if (type == tag("PLTE")) {
            if (header.colourType != palette || !beforeData || !layout.palette.empty() ||
                length == 0 || length % 3 != 0 || length > 768)
                return std::nullopt;
            for (std::uint32_t i = 0; i < length; i += 3)
                layout.palette.push_back({data[i], data[i + 1], data[i + 2]});
        } else if (type == tag("tRNS")) {
            if (!beforeData || transparency)
                return std::nullopt;
            transparency = true;
            if (header.colourType == palette) {
                if (length == 0 || length > layout.palette.size())
                    return std::nullopt;
                layout.paletteAlpha.assign(data, data + length);
            } else if (header.colourType == grey || header.colourType == rgb) {
                // Samples beyond eight bits would be compared in ways not worth copying.
                const std::uint32_t samples = header.colourType == grey ? 1 : 3;
                if (length != 2 * samples)
                    return std::nullopt;
                std::array<std::uint16_t, 3> key{};
                for (std::uint32_t i = 0; i < samples; ++i) {
                    key[i] = std::uint16_t(data[2 * i] << 8 | data[2 * i + 1]);
                    if (key[i] > 255)
                        return std::nullopt;
                }
                layout.transparent = key;
            } else {
                return std::nullopt;
            }
        } else if (type == tag("pHYs")) {
            if (!beforeData || physical || length != 9)
                return std::nullopt;
            physical = true;
            const std::uint32_t x = bigEndian(data);
            const std::uint32_t y = bigEndian(data + 4);
            // Only metres set the image's resolution; values an int cannot hold are Qt's.
            if (data[8] == 1) {
                if (x > 0x7FFFFFFF || y > 0x7FFFFFFF)
                    return std::nullopt;
                layout.perMeter = std::array<std::uint32_t, 2>{x, y};
            }
        } else if (type == tag("sRGB")) {
            if (!beforePalette || layout.srgb || length != 1 || data[0] > 3)
                return std::nullopt;
            layout.srgb = true;
        } else if (type == tag("gAMA")) {
            if (!beforePalette || gamma || length != 4 || bigEndian(data) != srgbGamma)
                return std::nullopt;
            gamma = true;
        } else if (type == tag("cHRM")) {
            if (!beforePalette || chromaticities || length != 32)
                return std::nullopt;
            for (int i = 0; i < 8; ++i) {
                if (bigEndian(data + 4 * i) != srgbChromaticities[i])
                    return std::nullopt;
            }
            chromaticities = true;
        } else if (type == tag("tEXt") || type == tag("zTXt") || type == tag("iTXt")) {
            if (int(layout.texts.size()) >= mostTexts)
                return std::nullopt;
            auto text = readText(type, data, length);
            if (!text)
                return std::nullopt;
            layout.texts.push_back(std::move(*text));
        } else if (type == tag("tIME") || type == tag("bKGD")) {
            // Read by the PNG library, used by no one.
        } else if (type == tag("IHDR") || takenByQtOnly(type) || (type & 0x20000000) == 0) {
            // Known ones, and unknown critical ones.
            return std::nullopt;
        }
        at = next;
    }
    // Gamma and chromaticities alone make a colour space of their own.
    if ((gamma || chromaticities) && !layout.srgb)
        return std::nullopt;
    if (layout.imageData.empty() || imageBytes > header.rawSize + header.rawSize / 4 + otherBytes)
        return std::nullopt;
    return layout;
}

// The rows' filters undone. A row filtered with None or Sub does not use the row above, so the
// rows fall into runs that are undone side by side, longest first.
bool unfilter(std::uint8_t* rows, const Header& header)
{
    const std::size_t rowLength = header.rowBytes + 1;
    std::vector<int> starts = {0};
    for (int y = 0; y < header.height; ++y) {
        const std::uint8_t type = rows[std::size_t(y) * rowLength];
        if (type > 4)
            return false;
        if (y > 0 && type <= 1)
            starts.push_back(y);
    }
    starts.push_back(header.height);
    std::vector<int> runs(starts.size() - 1);
    std::iota(runs.begin(), runs.end(), 0);
    std::sort(runs.begin(), runs.end(), [&](int a, int b) {
        return starts[std::size_t(a) + 1] - starts[std::size_t(a)] >
               starts[std::size_t(b) + 1] - starts[std::size_t(b)];
    });
    const std::vector<std::uint8_t> zeros(header.rowBytes);
    WorkPool::forEach(int(runs.size()), [&](int i) {
        const auto run = std::size_t(runs[std::size_t(i)]);
        // A run's first row is the image's first or does not look above.
        const std::uint8_t* above = zeros.data();
        for (int y = starts[run]; y < starts[run + 1]; ++y) {
            std::uint8_t* row = rows + std::size_t(y) * rowLength;
            PngRows::unfilter(row[0], row + 1, above, header.rowBytes, header.bytesPerPixel);
            above = row + 1;
        }
    });
    return true;
}

QImage::Format formatOf(const Header& header, const Layout& layout)
{
    switch (header.colourType) {
    case grey: return layout.transparent ? QImage::Format_Indexed8 : QImage::Format_Grayscale8;
    case palette: return QImage::Format_Indexed8;
    case rgb: return layout.transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    default: return QImage::Format_ARGB32;
    }
}

// The colour table, set the way Qt's decoder sets it.
void setColours(QImage& image, const Header& header, const Layout& layout)
{
    if (header.colourType == grey && layout.transparent) {
        image.setColorCount(256);
        for (int i = 0; i < 256; ++i)
            image.setColor(i, qRgba(i, i, i, 0xFF));
        image.setColor((*layout.transparent)[0], 0);
    } else if (header.colourType == palette) {
        const int count = int(layout.palette.size());
        image.setColorCount(count);
        for (int i = 0; i < count; ++i) {
            const auto& [r, g, b] = layout.palette[std::size_t(i)];
            const int alpha = std::size_t(i) < layout.paletteAlpha.size()
                                  ? layout.paletteAlpha[std::size_t(i)]
                                  : 0xFF;
            image.setColor(i, qRgba(r, g, b, alpha));
        }
    }
}

// The unfiltered rows as the image's pixels, in strips on all cores.
void makePixels(const std::uint8_t* rows, const Header& header, const Layout& layout, QImage& image)
{
    const std::size_t rowLength = header.rowBytes + 1;
    const int rowsPerStrip = int(std::max<std::uint64_t>(1, stripTarget / rowLength));
    const int strips = (header.height + rowsPerStrip - 1) / rowsPerStrip;
    const qsizetype bytesPerLine = image.bytesPerLine();
    std::uint8_t* bits = image.bits();
    const int width = header.width;
    // Qt's decoder makes palette indices beyond the palette 0.
    const auto paletteSize = std::uint8_t(layout.palette.size() & 0xFF);
    const bool clampIndices = header.colourType == palette && layout.palette.size() < 256;
    std::array<std::uint8_t, 3> key{};
    if (layout.transparent) {
        for (int i = 0; i < 3; ++i)
            key[std::size_t(i)] = std::uint8_t((*layout.transparent)[std::size_t(i)]);
    }
    WorkPool::forEach(strips, [&](int strip) {
        const int end = std::min(header.height, (strip + 1) * rowsPerStrip);
        for (int y = strip * rowsPerStrip; y < end; ++y) {
            const std::uint8_t* in = rows + std::size_t(y) * rowLength + 1;
            std::uint8_t* line = bits + bytesPerLine * y;
            auto* pixels = reinterpret_cast<std::uint32_t*>(line);
            switch (header.colourType) {
            case grey: std::memcpy(line, in, header.rowBytes); break;
            case palette:
                std::memcpy(line, in, header.rowBytes);
                if (clampIndices) {
                    for (int x = 0; x < width; ++x)
                        line[x] = line[x] < paletteSize ? line[x] : 0;
                }
                break;
            case rgb:
                if (layout.transparent)
                    PngRows::rgbToArgb32(in, width, key, pixels);
                else
                    PngRows::rgbToRgb32(in, width, pixels);
                break;
            case greyAlpha: PngRows::greyAlphaToArgb32(in, width, pixels); break;
            default: PngRows::rgbaToArgb32(in, width, pixels); break;
            }
        }
    });
}

} // namespace

std::optional<QImage> read(std::uint64_t size, const ReadAt& readAt)
{
    try {
        std::uint8_t head[33];
        if (size < sizeof head + 24 || !readAt(0, sizeof head, head))
            return std::nullopt;
        const auto header = readHeader(head);
        if (!header || size > header->rawSize + header->rawSize / 4 + 2 * otherBytes)
            return std::nullopt;

        auto file = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(size));
        if (!readAt(0, std::size_t(size), file.get()))
            return std::nullopt;
        const auto layout = scan(file.get(), std::size_t(size), *header);
        if (!layout)
            return std::nullopt;

        // The image data joined where it lies, each chunk's moved down onto the end of the one
        // before.
        std::size_t joined = 0;
        for (const auto& [offset, length] : layout->imageData) {
            std::memmove(file.get() + joined, file.get() + offset, length);
            joined += length;
        }
        const auto rawSize = std::size_t(header->rawSize);
        auto rows = std::make_unique_for_overwrite<std::uint8_t[]>(rawSize + slack);
        {
            std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
                decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
            if (!decompressor)
                return std::nullopt;
            std::size_t used = 0, made = 0;
            // Exactly the rows, from exactly the stream.
            if (libdeflate_zlib_decompress_ex(decompressor.get(), file.get(), joined, rows.get(),
                                              rawSize, &used, &made) != LIBDEFLATE_SUCCESS ||
                used != joined || made != rawSize)
                return std::nullopt;
        }
        file.reset();
        std::memset(rows.get() + rawSize, 0, slack);
        if (!unfilter(rows.get(), *header))
            return std::nullopt;

        QImage image(header->width, header->height, formatOf(*header, *layout));
        if (image.isNull())
            return std::nullopt;
        setColours(image, *header, *layout);
        makePixels(rows.get(), *header, *layout, image);
        if (layout->perMeter) {
            image.setDotsPerMeterX(int((*layout->perMeter)[0]));
            image.setDotsPerMeterY(int((*layout->perMeter)[1]));
        }
        for (const Text& text : layout->texts)
            image.setText(text.key, text.value);
        if (layout->srgb)
            image.setColorSpace(QColorSpace::SRgb);
        return image;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void takeRatioFromName(QImage& image, const QIODevice& device)
{
    static const bool disabled =
        !qEnvironmentVariableIsEmpty("QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING");
    const auto* file = qobject_cast<const QFile*>(&device);
    if (disabled || !file)
        return;
    const QByteArray suffix = QFileInfo(file->fileName()).baseName().right(3).toLatin1();
    if (suffix.size() == 3 && suffix[0] == '@' && suffix[1] >= '2' && suffix[1] <= '9' &&
        suffix[2] == 'x')
        image.setDevicePixelRatio(suffix[1] - '0');
}

} // namespace omrel::PngReader
