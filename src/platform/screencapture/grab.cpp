/*
 * Fetches an area of the X screen in horizontal bands and hands out its rows as 8-bit RGB. start()
 * checks the area and the bands, then requests pixels through shared memory or, where that fails,
 * as plain image replies. For each band, wait() comes first, then rgbRow() for its rows, then
 * release(). Shared memory may have fewer slots than there are bands, so release() passes a slot
 * on to the next band and wakes its waiter. m_mutex guards that hand-over; a null m_shared marks
 * the plain case.
 */
#include "grab.hpp"

#include "core/export/stored_png.hpp"
#include "platform/xcb_reply.hpp"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace omrel::screencapture {

namespace {

std::expected<ScreenGrab::PixelLayout, QString> layoutOf(xcb_connection_t* connection,
                                                         const xcb_screen_t* screen)
{
    ScreenGrab::PixelLayout layout;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    layout.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth) {
            layout.bitsPerPixel = it.data->bits_per_pixel;
            layout.scanlinePad = it.data->scanline_pad;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t& v = *visuals.data;
            if (v.visual_id != screen->root_visual)
                continue;
            if (v._class != XCB_VISUAL_CLASS_TRUE_COLOR &&
                v._class != XCB_VISUAL_CLASS_DIRECT_COLOR)
                return std::unexpected(QStringLiteral("The screen has no true-colour visual"));
            layout.red = v.red_mask;
            layout.green = v.green_mask;
            layout.blue = v.blue_mask;
        }
    }
    const int bpp = layout.bitsPerPixel;
    // A zero mask must not pass: channel() would shift by 32 and divide by zero.
    if ((bpp != 16 && bpp != 24 && bpp != 32) || layout.scanlinePad < 8 || layout.red == 0 ||
        layout.green == 0 || layout.blue == 0)
        return std::unexpected(QStringLiteral("The screen's pixel format is not supported"));
    return layout;
}

// One channel of a pixel value scaled to 8 bits.
std::uint8_t channel(std::uint32_t value, std::uint32_t mask)
{
    // For the mask 0xF800 the shift is 11 and bits is 31, so a field of 31 gives 255 and one of 16
    // gives 131.
    const int shift = std::countr_zero(mask);
    const std::uint32_t bits = mask >> shift;
    return std::uint8_t(((value & mask) >> shift) * 255 / bits);
}

// Any other true-colour layout (16 bits, 30-bit colour, the other byte order), pixel by pixel.
void convertToRgb(const std::uint8_t* in, int width, const ScreenGrab::PixelLayout& layout,
                  std::uint8_t* out)
{
    const int bytes = layout.bitsPerPixel / 8;
    for (int x = 0; x < width; ++x, in += bytes, out += 3) {
        std::uint32_t value = 0;
        for (int b = 0; b < bytes; ++b) {
            const int shift = layout.lsbFirst ? 8 * b : 8 * (bytes - 1 - b);
            value |= std::uint32_t(in[b]) << shift;
        }
        out[0] = channel(value, layout.red);
        out[1] = channel(value, layout.green);
        out[2] = channel(value, layout.blue);
    }
}

} // namespace

std::size_t ScreenGrab::PixelLayout::bytesPerLine(int width) const
{
    const std::size_t bits = std::size_t(width) * std::size_t(bitsPerPixel);
    const auto pad = std::size_t(scanlinePad);
    // Rounded up to whole pad units: 5 pixels of 24 bits are 120 bits, which a pad of 32 makes
    // 128, so 16 bytes.
    return (bits + pad - 1) / pad * pad / 8;
}

bool ScreenGrab::PixelLayout::isRgb32() const
{
    // The server's byte order must match this machine's, since rgbRow() then reads each pixel as a
    // native 32-bit number.
    return bitsPerPixel == 32 && lsbFirst == (std::endian::native == std::endian::little) &&
           red == 0xFF0000 && green == 0xFF00 && blue == 0xFF;
}

// One run of rows and the state of its request. After abandon() a band can be requested without
// being pending: no reply will come, and wait() fails.
struct ScreenGrab::Band {
    int firstRow = 0;
    int endRow = 0;
    // Under the lock until requested.
    bool requested = false;
    unsigned int sequence = 0; // the request's cookie
    bool pending = false;      // its reply not yet taken
    int slot = -1;
    // Points into the shared slot or into reply, so it holds only until release().
    const std::uint8_t* rows = nullptr;
    XcbReply<void> reply; // what came through the connection
};

ScreenGrab::ScreenGrab(xcb_connection_t* connection, const xcb_screen_t* screen, QRect area,
                       PixelLayout layout)
    : m_connection(connection), m_root(screen->root), m_area(area), m_layout(layout),
      m_stride(layout.bytesPerLine(area.width()))
{
}

std::expected<std::unique_ptr<ScreenGrab>, QString>
ScreenGrab::start(xcb_connection_t* connection, const xcb_screen_t* screen, QRect area,
                  std::span<const int> bandEnds, int inFlight)
{
    if (area.isEmpty() ||
        !QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels).contains(area))
        return std::unexpected(QStringLiteral("The area lies outside the screen"));
    // The ends must rise strictly and finish at the height: 64, 128 and 200 split 200 rows into 0
    // to 63, 64 to 127 and 128 to 199.
    if (bandEnds.empty() || bandEnds.back() != area.height() || bandEnds.front() <= 0 ||
        std::adjacent_find(bandEnds.begin(), bandEnds.end(), std::greater_equal<>()) !=
            bandEnds.end())
        return std::unexpected(QStringLiteral("The bands do not cover the area"));
    const auto layout = layoutOf(connection, screen);
    if (!layout)
        return std::unexpected(layout.error());
    std::unique_ptr<ScreenGrab> grab(new ScreenGrab(connection, screen, area, *layout));
    grab->m_bands.resize(bandEnds.size());
    for (std::size_t i = 0; i < bandEnds.size(); ++i) {
        grab->m_bands[i].firstRow = i == 0 ? 0 : bandEnds[i - 1];
        grab->m_bands[i].endRow = bandEnds[i];
    }
    if (!grab->startShared(std::max(1, inFlight)))
        grab->startPlain();
    xcb_flush(connection);
    return grab;
}

// Into memory shared with the server; false when the server or the system offers no way to
// share.
bool ScreenGrab::startShared(int inFlight)
{
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(m_connection, &xcb_shm_id);
    if (shm == nullptr || !shm->present)
        return false;
    // Memory files came with MIT-SHM 1.2.
    XcbReply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(m_connection, xcb_shm_query_version(m_connection), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 2))
        return false;
    int tallest = 0;
    for (const Band& band : m_bands)
        tallest = std::max(tallest, band.endRow - band.firstRow);
    const int slotCount = std::min(inFlight, int(m_bands.size()));
    m_slotSize = m_stride * std::size_t(tallest);
    // Offsets into the segment are 32 bits.
    const std::size_t size = m_slotSize * std::size_t(slotCount);
    if (size > 0xFFFFFFFFu)
        return false;

    const int fd = ::memfd_create("omrel-screencapture", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    void* memory = MAP_FAILED;
    if (::ftruncate(fd, off_t(size)) == 0)
        memory = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(m_connection);
    // The connection sends the descriptor and closes it.
    XcbReply<xcb_generic_error_t> attachError(
        xcb_request_check(m_connection, xcb_shm_attach_fd_checked(m_connection, segment, fd, 0)));
    // The check waits for the server's answer, so a refused attach falls back to plain requests
    // before any band has been asked for.
    if (attachError) {
        ::munmap(memory, size);
        return false;
    }
    m_segment = segment;
    m_shared = static_cast<std::uint8_t*>(memory);
    m_sharedSize = size;
    const std::lock_guard lock(m_mutex);
    // With 10 bands and 4 slots, four requests go out here and the other six follow as slots are
    // released.
    for (int slot = 0; slot < slotCount; ++slot)
        requestShared(m_nextBand++, slot);
    return true;
}

// The caller holds m_mutex, so wait() sees the requested flag only together with the fields set
// beside it.
void ScreenGrab::requestShared(int index, int slot)
{
    Band& band = m_bands[std::size_t(index)];
    // Each slot has room for the tallest band, so a band fits whichever slot comes free.
    const std::size_t offset = m_slotSize * std::size_t(slot);
    band.sequence =
        xcb_shm_get_image(m_connection, m_root, std::int16_t(m_area.x()),
                          std::int16_t(m_area.y() + band.firstRow), std::uint16_t(m_area.width()),
                          std::uint16_t(band.endRow - band.firstRow), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, std::uint32_t(offset))
            .sequence;
    band.rows = m_shared + offset;
    band.slot = slot;
    band.pending = true;
    band.requested = true;
}

// Requests all bands at once, whatever limit start() was given: each reply brings its own memory,
// so there are no slots to wait for.
void ScreenGrab::startPlain()
{
    const std::lock_guard lock(m_mutex);
    for (Band& band : m_bands) {
        band.sequence =
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(m_area.x()),
                          std::int16_t(m_area.y() + band.firstRow), std::uint16_t(m_area.width()),
                          std::uint16_t(band.endRow - band.firstRow), ~0u)
                .sequence;
        band.pending = true;
        band.requested = true;
    }
}

// No other thread may still use the grab: pending is read without the lock, and the rows vanish
// with the mapping.
ScreenGrab::~ScreenGrab()
{
    // Replies still owed are collected and dropped by the connection.
    for (Band& band : m_bands) {
        if (band.pending)
            xcb_discard_reply(m_connection, band.sequence);
    }
    if (m_shared == nullptr)
        return;
    // Unmapped here before the server lets go of it: the server, not this process on its way
    // out, then gives the memory back.
    ::munmap(m_shared, m_sharedSize);
    xcb_shm_detach(m_connection, m_segment);
    xcb_flush(m_connection);
}

// Blocks until the band's pixels are here; false when none will come. In the shared case a later
// band is requested only when another is released, so a thread must release its band before
// waiting for the next, or all may wait for ever.
bool ScreenGrab::wait(int index)
{
    Band& band = m_bands[std::size_t(index)];
    {
        std::unique_lock lock(m_mutex);
        m_requested.wait(lock, [&] { return band.requested; });
        // Not pending means abandoned before its request went out, or already waited for: a reply
        // can be taken only once.
        if (!std::exchange(band.pending, false))
            return false;
    }
    xcb_generic_error_t* error = nullptr;
    if (m_shared != nullptr) {
        XcbReply<xcb_shm_get_image_reply_t> reply(
            xcb_shm_get_image_reply(m_connection, {band.sequence}, &error));
        std::free(error);
        return reply != nullptr;
    }
    XcbReply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(m_connection, {band.sequence}, &error));
    std::free(error);
    // A reply shorter than the band would let rgbRow() read past its end.
    if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) <
                      m_stride * std::size_t(band.endRow - band.firstRow))
        return false;
    band.rows = xcb_get_image_data(reply.get());
    band.reply.reset(reply.release());
    return true;
}

// Ends the use of a band's rows: the plain reply is freed, or the slot goes to a later band and
// the server may overwrite it at once.
void ScreenGrab::release(int index)
{
    if (m_shared == nullptr) {
        m_bands[std::size_t(index)].reply.reset();
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        const int slot = std::exchange(m_bands[std::size_t(index)].slot, -1);
        // A next band already marked as requested was marked by abandon(), so nothing more is
        // asked for.
        if (slot < 0 || m_nextBand >= int(m_bands.size()) ||
            m_bands[std::size_t(m_nextBand)].requested)
            return;
        requestShared(m_nextBand++, slot);
        xcb_flush(m_connection);
    }
    m_requested.notify_all();
}

// Makes wait() return false for bands not yet requested instead of blocking. Those already
// requested stay pending, so wait() or the destructor still deals with their replies.
void ScreenGrab::abandon()
{
    {
        const std::lock_guard lock(m_mutex);
        for (Band& band : m_bands)
            band.requested = true;
    }
    m_requested.notify_all();
}

const ScreenGrab::Band& ScreenGrab::bandOf(int y) const
{
    // Finds the first band that ends beyond y: with ends 64, 128 and 200, row 64 falls in the
    // second. y must be below the area's height, as no band follows the last.
    const auto it = std::upper_bound(m_bands.begin(), m_bands.end(), y,
                                     [](int row, const Band& band) { return row < band.endRow; });
    return *it;
}

// y counts from the top of the area, not of the screen. Its band must have passed wait() and not
// been released yet.
void ScreenGrab::rgbRow(int y, std::uint8_t* out) const
{
    const Band& band = bandOf(y);
    const std::uint8_t* row = band.rows + m_stride * std::size_t(y - band.firstRow);
    if (m_layout.isRgb32())
        packRgb(reinterpret_cast<const std::uint32_t*>(row), m_area.width(), out);
    else
        convertToRgb(row, m_area.width(), m_layout, out);
}

} // namespace omrel::screencapture
