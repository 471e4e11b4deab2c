#include "core/export/jpeg_writer.hpp"

#include "core/base/work_pool.hpp"
#include "core/document/color.hpp"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <jpeglib.h>

#include <jerror.h>

namespace omrel::JpegWriter {

namespace {

// The largest side libjpeg takes.
constexpr int largestSide = 65500;
// Every channel at full resolution: one 8 × 8 block of each per unit of coding.
constexpr int blockSide = 8;
// Rows are compressed in strips of whole block rows, about this many strips to an image, so
// that eight cores share it evenly, but none so small that starting it costs more than it
// saves.
constexpr int stripsWanted = 32;
constexpr int leastBlocksPerStrip = 2048;
// A restart interval counts units of coding in 16 bits.
constexpr int largestInterval = 65535;

// JPEG markers.
constexpr std::uint8_t startOfFrame = 0xC0;
constexpr std::uint8_t startOfScan = 0xDA;
constexpr std::uint8_t restartInterval = 0xDD;
constexpr std::uint8_t firstRestart = 0xD0;
constexpr std::uint8_t endOfImage = 0xD9;

struct Settings {
    const QImage* image = nullptr;
    int quality = 90;
    int dotsPerInch = 72;
    const QByteArray* profile = nullptr; // written with the first strip only
};

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's own error handling ends the program; ours returns to where the strip began.
[[noreturn]] void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}

void stayQuiet(j_common_ptr, int)
{
}
void stayQuiet(j_common_ptr)
{
}

// A growing block of memory for libjpeg to write into, grown with realloc so that running out
// of memory is an error libjpeg reports like any other.
struct Destination {
    jpeg_destination_mgr manager;
    unsigned char* bytes = nullptr;
    std::size_t capacity = 0;

    Destination() = default;
    ~Destination() { std::free(bytes); }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    static void start(j_compress_ptr) {}
    static boolean grow(j_compress_ptr info)
    {
        auto* self = reinterpret_cast<Destination*>(info->dest);
        const std::size_t capacity = self->capacity * 2;
        auto* grown = static_cast<unsigned char*>(std::realloc(self->bytes, capacity));
        if (!grown) {
            info->err->msg_code = JERR_OUT_OF_MEMORY;
            (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
        }
        self->bytes = grown;
        self->manager.next_output_byte = grown + self->capacity;
        self->manager.free_in_buffer = capacity - self->capacity;
        self->capacity = capacity;
        return TRUE;
    }
    static void end(j_compress_ptr) {}

    // The bytes written.
    std::size_t size() const { return capacity - manager.free_in_buffer; }
};

// Rows [first, end) of the image as a whole JPEG of their own, into `destination` (which
// holds its first block already). Only what libjpeg needs lives in this frame, for an error
// leaves it by a long jump.
bool compressRows(const Settings& settings, int first, int end, bool header,
                  Destination& destination)
{
    jpeg_compress_struct info{};
    ErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = leave;
    error.manager.emit_message = stayQuiet;
    error.manager.output_message = stayQuiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    destination.manager.init_destination = Destination::start;
    destination.manager.empty_output_buffer = Destination::grow;
    destination.manager.term_destination = Destination::end;
    destination.manager.next_output_byte = destination.bytes;
    destination.manager.free_in_buffer = destination.capacity;
    info.dest = &destination.manager;
    const QImage& image = *settings.image;
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(end - first);
    info.input_components = 4;
    info.in_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.quality, TRUE);
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    // The standard tables in every strip, so that one set serves them all.
    info.optimize_coding = FALSE;
    info.dct_method = JDCT_ISLOW;
    info.write_JFIF_header = header ? TRUE : FALSE;
    info.density_unit = 1; // dots per inch
    info.X_density = UINT16(settings.dotsPerInch);
    info.Y_density = UINT16(settings.dotsPerInch);
    jpeg_start_compress(&info, TRUE);
    if (header && settings.profile && !settings.profile->isEmpty()) {
        jpeg_write_icc_profile(&info,
                               reinterpret_cast<const JOCTET*>(settings.profile->constData()),
                               unsigned(settings.profile->size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(first + int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

struct Strip {
    int firstRow = 0;
    int endRow = 0;
    QByteArray bytes; // a whole JPEG of the strip's rows
    bool ok = false;
};

void compressStrip(const Settings& settings, Strip& strip, bool header)
{
    Destination destination;
    // About what a strip of a screenshot takes at the usual quality; larger ones grow.
    destination.capacity = std::max<std::size_t>(
        std::size_t(1) << 14,
        std::size_t(settings.image->width()) * std::size_t(strip.endRow - strip.firstRow) / 4);
    destination.bytes = static_cast<unsigned char*>(std::malloc(destination.capacity));
    if (destination.bytes &&
        compressRows(settings, strip.firstRow, strip.endRow, header, destination)) {
        strip.bytes = QByteArray(reinterpret_cast<const char*>(destination.bytes),
                                 qsizetype(destination.size()));
        strip.ok = true;
    }
}

int bigEndian16(const QByteArray& bytes, qsizetype at)
{
    return std::uint8_t(bytes[at]) << 8 | std::uint8_t(bytes[at + 1]);
}

// The segments of a JPEG that libjpeg wrote, up to its first scan.
struct Layout {
    qsizetype frame = -1; // the start-of-frame marker
    qsizetype scan = -1;  // the start-of-scan marker
    qsizetype data = -1;  // the first byte of the scan's coded data
};

std::optional<Layout> layoutOf(const QByteArray& jpeg)
{
    const qsizetype size = jpeg.size();
    if (size < 4 || std::uint8_t(jpeg[size - 2]) != 0xFF ||
        std::uint8_t(jpeg[size - 1]) != endOfImage)
        return std::nullopt;
    Layout layout;
    for (qsizetype at = 2; at + 4 <= size;) {
        if (std::uint8_t(jpeg[at]) != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = std::uint8_t(jpeg[at + 1]);
        const qsizetype next = at + 2 + bigEndian16(jpeg, at + 2);
        if (marker == startOfFrame)
            layout.frame = at;
        if (marker == startOfScan) {
            layout.scan = at;
            layout.data = next;
            break;
        }
        at = next;
    }
    if (layout.frame < 0 || layout.data < 0 || layout.data > size - 2)
        return std::nullopt;
    return layout;
}

// The strips as one image: the first strip's header with the whole height and a restart
// interval of one strip, then each strip's coded data, a restart marker between each two.
// A strip's data ends as the data before a restart does (padded to a whole byte), and starts
// as after one (no colour carried over), so the joined data is what one pass with restarts
// would have written.
std::optional<QByteArray> joined(std::vector<Strip>& strips, int height, int interval)
{
    std::vector<Layout> layouts;
    qsizetype total = 6 + 2;
    for (const Strip& strip : strips) {
        const std::optional<Layout> layout = layoutOf(strip.bytes);
        if (!layout)
            return std::nullopt;
        layouts.push_back(*layout);
        total += strip.bytes.size() - layout->data + 2;
    }
    const QByteArray& first = strips.front().bytes;
    const Layout& head = layouts.front();
    QByteArray out;
    out.reserve(total + head.data);
    out.append(first.constData(), head.scan);
    // The frame's height: two bytes after the marker, its length and the sample precision.
    out[head.frame + 5] = char(height >> 8);
    out[head.frame + 6] = char(height & 0xFF);
    const char restart[6] = {char(0xFF), char(restartInterval), 0,
                             4,          char(interval >> 8),   char(interval & 0xFF)};
    out.append(restart, 6);
    out.append(first.constData() + head.scan, head.data - head.scan);
    for (std::size_t i = 0; i < strips.size(); ++i) {
        if (i > 0) {
            out.append(char(0xFF));
            out.append(char(firstRestart + (i - 1) % 8));
        }
        const QByteArray& bytes = strips[i].bytes;
        out.append(bytes.constData() + layouts[i].data, bytes.size() - 2 - layouts[i].data);
        strips[i].bytes = QByteArray();
    }
    out.append(char(0xFF));
    out.append(char(endOfImage));
    return out;
}

} // namespace

std::optional<QByteArray> encode(const QImage& source, int dotsPerMeter, double quality)
{
    if (source.isNull() || source.width() > largestSide || source.height() > largestSide)
        return std::nullopt;
    const QImage image = source.format() == QImage::Format_RGB32 ||
                                 source.format() == QImage::Format_ARGB32 ||
                                 source.format() == QImage::Format_ARGB32_Premultiplied
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;

    const QColorSpace space = image.colorSpace();
    const QByteArray profile = space.isValid() ? space.iccProfile() : QByteArray();
    Settings settings;
    settings.image = &image;
    settings.quality = int(std::clamp<long>(std::lround(clampFraction(quality) * 100), 1, 100));
    settings.dotsPerInch =
        int(std::clamp<long>(std::lround(std::max(0, dotsPerMeter) * 0.0254), 1, 65535));
    settings.profile = &profile;

    // Strips of whole block rows, each no more units of coding than a restart interval holds.
    const int height = image.height();
    const int blocksAcross = (image.width() + blockSide - 1) / blockSide;
    const int blockRows = (height + blockSide - 1) / blockSide;
    const int wanted = std::max((blockRows + stripsWanted - 1) / stripsWanted,
                                (leastBlocksPerStrip + blocksAcross - 1) / blocksAcross);
    const int stripBlockRows = std::clamp(wanted, 1, std::max(1, largestInterval / blocksAcross));
    const int count = (blockRows + stripBlockRows - 1) / stripBlockRows;
    std::vector<Strip> strips(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Strip& strip = strips[std::size_t(i)];
        strip.firstRow = i * stripBlockRows * blockSide;
        strip.endRow = std::min(height, (i + 1) * stripBlockRows * blockSide);
    }
    try {
        WorkPool::forEach(count,
                          [&](int i) { compressStrip(settings, strips[std::size_t(i)], i == 0); });
        if (!std::all_of(strips.begin(), strips.end(), [](const Strip& s) { return s.ok; }))
            return std::nullopt;
        if (count == 1)
            return std::move(strips.front().bytes);
        return joined(strips, height, stripBlockRows * blocksAcross);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace omrel::JpegWriter
