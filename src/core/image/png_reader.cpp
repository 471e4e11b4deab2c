#include "core/image/png_reader.hpp"

#include "core/base/work_pool.hpp"
#include "core/image/png_chunks.hpp"
#include "core/image/png_rows.hpp"
#include "core/image/png_text.hpp"
#include "core/image/source_image.hpp"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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
// Besides the image data a file holds at most this much, and its image data at most a quarter
// more than the rows it inflates to.
constexpr std::uint64_t otherBytes = std::uint64_t(16) << 20;
// Rows are turned into pixels in strips of about this many bytes.
constexpr std::uint64_t stripTarget = std::uint64_t(1) << 18;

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

// What the chunks say, once every one has been checked.
struct Layout {
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> paletteAlpha;
    std::optional<std::array<std::uint16_t, 3>> transparent; // grey uses the first
    std::optional<std::array<std::uint32_t, 2>> perMeter;
    bool srgb = false;
    std::vector<PngText::Text> texts;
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
            const auto kind = type == tag("tEXt")   ? PngText::Kind::latin1
                              : type == tag("zTXt") ? PngText::Kind::compressed
                                                    : PngText::Kind::international;
            auto text = PngText::read(kind, data, length);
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

// Makes pixels of the image from rows of unfiltered samples, any run of a row's pixels at a
// time, from several threads at once.
class PixelMaker {
public:
    PixelMaker(const Header& header, const Layout& layout, QImage& image)
        : m_colourType(header.colourType), m_bytesPerPixel(std::size_t(header.bytesPerPixel)),
          m_keyed(layout.transparent.has_value()), m_bits(image.bits()),
          m_bytesPerLine(image.bytesPerLine()),
          m_paletteSize(header.colourType == palette ? int(layout.palette.size()) : 256)
    {
        if (layout.transparent) {
            for (std::size_t i = 0; i < 3; ++i)
                m_key[i] = std::uint8_t((*layout.transparent)[i]);
        }
    }

    // Pixels `first` to `first + count` of row y, from the row's samples.
    void make(const std::uint8_t* samples, int y, int first, int count) const
    {
        const std::uint8_t* in = samples + std::size_t(first) * m_bytesPerPixel;
        std::uint8_t* line = m_bits + m_bytesPerLine * y;
        auto* pixels = reinterpret_cast<std::uint32_t*>(line) + first;
        switch (m_colourType) {
        case grey: std::memcpy(line + first, in, std::size_t(count)); break;
        case palette:
            // Qt's decoder makes indices beyond the palette 0.
            for (int x = 0; x < count; ++x)
                line[first + x] = in[x] < m_paletteSize ? in[x] : 0;
            break;
        case rgb:
            if (m_keyed)
                PngRows::rgbToArgb32(in, count, m_key, pixels);
            else
                PngRows::rgbToRgb32(in, count, pixels);
            break;
        case greyAlpha: PngRows::greyAlphaToArgb32(in, count, pixels); break;
        default: PngRows::rgbaToArgb32(in, count, pixels); break;
        }
    }

private:
    int m_colourType;
    std::size_t m_bytesPerPixel;
    bool m_keyed;
    std::array<std::uint8_t, 3> m_key{};
    std::uint8_t* m_bits;
    qsizetype m_bytesPerLine;
    int m_paletteSize;
};

// Undoes the rows' filters in place and makes the image's pixels from them, on all cores.
// False when a row names no filter.
bool makePixels(std::uint8_t* rows, const Header& header, const PixelMaker& maker)
{
    const std::size_t rowLength = header.rowBytes + 1;
    const auto rowAt = [&](int y) { return rows + std::size_t(y) * rowLength + 1; };
    // A row filtered with None or Sub does not use the row above: the rows fall into runs, each
    // of which can be undone on its own.
    std::vector<int> starts = {0};
    bool bytewise = true; // None and Up only: each byte hangs only on the one above it
    for (int y = 0; y < header.height; ++y) {
        const std::uint8_t type = rowAt(y)[-1];
        if (type > 4)
            return false;
        bytewise = bytewise && (type == 0 || type == 2);
        if (y > 0 && type <= 1)
            starts.push_back(y);
    }
    starts.push_back(header.height);
    const std::vector<std::uint8_t> zeros(header.rowBytes);
    const int width = header.width;
    const int bpp = header.bytesPerPixel;
    const int threads = WorkPool::threadCount();

    if (bytewise) {
        // A column for each core, undone and made into pixels from the top down: wide columns
        // read and write memory in longer runs; a column's pixels fill whole cache lines.
        const int perColumn = std::max(64, (width / threads + 63) / 64 * 64);
        const int columns = (width + perColumn - 1) / perColumn;
        WorkPool::forEach(columns, [&](int column) {
            const int first = column * perColumn;
            const int count = std::min(perColumn, width - first);
            const std::size_t offset = std::size_t(first) * std::size_t(bpp);
            const std::uint8_t* above = zeros.data();
            for (int y = 0; y < header.height; ++y) {
                std::uint8_t* row = rowAt(y);
                PngRows::unfilter(row[-1], row + offset, above + offset,
                                  std::size_t(count) * std::size_t(bpp), bpp);
                maker.make(row, y, first, count);
                above = row;
            }
        });
        return true;
    }

    // Runs side by side, longest first; next to each other, short runs go together up to a
    // quarter of a core's share, so that an image of many is not handed out row by row. A
    // task's first row is the image's first or does not look above.
    const int share = std::max(1, header.height / (4 * threads));
    std::vector<std::pair<int, int>> tasks; // first and end row
    for (std::size_t run = 0; run + 1 < starts.size(); ++run) {
        if (tasks.empty() || tasks.back().second - tasks.back().first >= share)
            tasks.emplace_back(starts[run], starts[run]);
        tasks.back().second = starts[run + 1];
    }
    std::sort(tasks.begin(), tasks.end(),
              [](const auto& a, const auto& b) { return a.second - a.first > b.second - b.first; });
    // With no task longer than a core's share, each row is made into pixels as soon as it is
    // undone; otherwise the pixels are made afterwards, in strips on all cores.
    const int longest = tasks.front().second - tasks.front().first;
    const bool together = std::int64_t(longest) * threads <= header.height;
    WorkPool::forEach(int(tasks.size()), [&](int i) {
        const auto [first, end] = tasks[std::size_t(i)];
        const std::uint8_t* above = zeros.data();
        for (int y = first; y < end; ++y) {
            std::uint8_t* row = rowAt(y);
            PngRows::unfilter(row[-1], row, above, header.rowBytes, bpp);
            if (together)
                maker.make(row, y, 0, width);
            above = row;
        }
    });
    if (!together) {
        const int rowsPerStrip = int(std::max<std::uint64_t>(1, stripTarget / rowLength));
        const int strips = (header.height + rowsPerStrip - 1) / rowsPerStrip;
        WorkPool::forEach(strips, [&](int strip) {
            const int end = std::min(header.height, (strip + 1) * rowsPerStrip);
            for (int y = strip * rowsPerStrip; y < end; ++y)
                maker.make(rowAt(y), y, 0, width);
        });
    }
    return true;
}

// Memory for the file and its rows. A large block is a mapping of its own that the system may
// back with large pages: the first touch of each costs one fault instead of 512, and it goes
// back to the system at once.
class Buffer {
public:
    explicit Buffer(std::size_t size)
    {
#if defined(__linux__)
        if (size >= largePage / 2) {
            m_length = size + largePage;
            m_base =
                mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m_base == MAP_FAILED)
                throw std::bad_alloc();
            const auto address = reinterpret_cast<std::uintptr_t>(m_base);
            m_data = reinterpret_cast<std::uint8_t*>((address + largePage - 1) & ~(largePage - 1));
            // Only a hint: where the system has no large page free, small pages serve.
            madvise(m_data, (size + largePage - 1) & ~(largePage - 1), MADV_HUGEPAGE);
            return;
        }
#endif
        m_owned = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        m_data = m_owned.get();
    }
    ~Buffer()
    {
#if defined(__linux__)
        if (m_base)
            munmap(m_base, m_length);
#endif
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::uint8_t* data()
    {
        return m_data;
    }

private:
    static constexpr std::size_t largePage = std::size_t(2) << 20;
    std::unique_ptr<std::uint8_t[]> m_owned;
    void* m_base = nullptr;
    std::size_t m_length = 0;
    std::uint8_t* m_data = nullptr;
};

// Has the system make ready the pages of a block that is about to be written, without
// touching it.
void prepare(std::uint8_t* data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    // Where the system cannot, the pages come as they are first written.
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

// Inflates exactly the rows from exactly the stream. Meanwhile, other cores have the system make
// ready the pages of the rows and of the image, which a process's first read would otherwise
// fault in one at a time, on this thread and in the inflating.
bool inflate(const std::uint8_t* stream, std::size_t size, std::uint8_t* rows, std::size_t rawSize,
             std::uint8_t* pixels, std::size_t pixelBytes)
{
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor)
        return false;
    constexpr std::size_t piece = std::size_t(2) << 20;
    std::vector<std::pair<std::uint8_t*, std::size_t>> pieces;
    if (WorkPool::threadCount() > 1) {
        for (const auto& [block, length] :
             {std::pair(rows, rawSize), std::pair(pixels, pixelBytes)}) {
            for (std::size_t at = 0; at < length; at += piece)
                pieces.emplace_back(block + at, std::min(piece, length - at));
        }
    }
    bool inflated = false;
    WorkPool::forEach(int(pieces.size()) + 1, [&](int i) {
        if (i > 0) {
            prepare(pieces[std::size_t(i) - 1].first, pieces[std::size_t(i) - 1].second);
            return;
        }
        std::size_t used = 0, made = 0;
        inflated = libdeflate_zlib_decompress_ex(decompressor.get(), stream, size, rows, rawSize,
                                                 &used, &made) == LIBDEFLATE_SUCCESS &&
                   used == size && made == rawSize;
    });
    return inflated;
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

        std::optional<Buffer> file(std::in_place, std::size_t(size));
        if (!readAt(0, std::size_t(size), file->data()))
            return std::nullopt;
        const auto layout = scan(file->data(), std::size_t(size), *header);
        if (!layout)
            return std::nullopt;

        // The image data joined where it lies, each chunk's moved down onto the end of the one
        // before.
        std::size_t joined = 0;
        for (const auto& [offset, length] : layout->imageData) {
            std::memmove(file->data() + joined, file->data() + offset, length);
            joined += length;
        }
        const auto rawSize = std::size_t(header->rawSize);
        Buffer rows(rawSize);
        QImage image(header->width, header->height, formatOf(*header, *layout));
        if (image.isNull() || !inflate(file->data(), joined, rows.data(), rawSize, image.bits(),
                                       std::size_t(image.sizeInBytes())))
            return std::nullopt;
        file.reset();
        setColours(image, *header, *layout);
        if (!makePixels(rows.data(), *header, PixelMaker(*header, *layout, image)))
            return std::nullopt;
        if (layout->perMeter) {
            image.setDotsPerMeterX(int((*layout->perMeter)[0]));
            image.setDotsPerMeterY(int((*layout->perMeter)[1]));
        }
        for (const PngText::Text& text : layout->texts)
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
