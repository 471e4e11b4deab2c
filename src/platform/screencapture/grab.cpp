#include "grab.hpp"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

namespace omrel::screencapture {

namespace {

template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// How the server lays out the root window's pixels in a ZPixmap image.
struct PixelLayout {
    int bitsPerPixel = 0;
    int scanlinePad = 0;
    bool lsbFirst = true;
    std::uint32_t red = 0, green = 0, blue = 0;

    qsizetype bytesPerLine(int width) const
    {
        const qint64 bits = qint64(width) * bitsPerPixel;
        return qsizetype((bits + scanlinePad - 1) / scanlinePad * scanlinePad / 8);
    }
    // Memory that is already QImage::Format_RGB32 (0x??RRGGBB in host order).
    bool isRgb32() const
    {
        return bitsPerPixel == 32 && lsbFirst == (std::endian::native == std::endian::little) &&
               red == 0xFF0000 && green == 0xFF00 && blue == 0xFF;
    }
};

std::expected<PixelLayout, QString> layoutOf(xcb_connection_t* connection,
                                             const xcb_screen_t* screen)
{
    PixelLayout layout;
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
    if ((bpp != 16 && bpp != 24 && bpp != 32) || layout.scanlinePad < 8 || layout.red == 0 ||
        layout.green == 0 || layout.blue == 0)
        return std::unexpected(QStringLiteral("The screen's pixel format is not supported"));
    return layout;
}

// One channel of a pixel value scaled to 8 bits.
std::uint32_t channel(std::uint32_t value, std::uint32_t mask)
{
    const int shift = std::countr_zero(mask);
    const std::uint32_t bits = mask >> shift;
    return ((value & mask) >> shift) * 255 / bits;
}

// Any other true-colour layout (16 bits, 30-bit colour, the other byte order), pixel by pixel.
QImage convert(const uchar* data, int width, int height, const PixelLayout& layout)
{
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const int bytes = layout.bitsPerPixel / 8;
    const qsizetype stride = layout.bytesPerLine(width);
    for (int y = 0; y < height; ++y) {
        const uchar* in = data + y * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += bytes) {
            std::uint32_t value = 0;
            for (int b = 0; b < bytes; ++b) {
                const int shift = layout.lsbFirst ? 8 * b : 8 * (bytes - 1 - b);
                value |= std::uint32_t(in[b]) << shift;
            }
            out[x] = qRgb(int(channel(value, layout.red)), int(channel(value, layout.green)),
                          int(channel(value, layout.blue)));
        }
    }
    return image;
}

// The pixels, shared with the server through a memory file; none when the server or the
// system offers no way to share.
std::optional<QImage> grabShared(xcb_connection_t* connection, const xcb_screen_t* screen,
                                 QRect area, const PixelLayout& layout)
{
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (shm == nullptr || !shm->present)
        return std::nullopt;
    // Memory files came with MIT-SHM 1.2.
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 2))
        return std::nullopt;

    const std::size_t size = std::size_t(layout.bytesPerLine(area.width())) * area.height();
    const int fd = ::memfd_create("omrel-screencapture", MFD_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    if (::ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return std::nullopt;
    }
    struct Unmap {
        std::size_t size;
        void operator()(void* p) const { ::munmap(p, size); }
    };
    std::unique_ptr<void, Unmap> mapping(memory, Unmap{size});

    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    // The connection sends the descriptor and closes it.
    Reply<xcb_generic_error_t> attachError(
        xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, segment, fd, 0)));
    if (attachError)
        return std::nullopt;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        connection,
        xcb_shm_get_image(connection, screen->root, std::int16_t(area.x()), std::int16_t(area.y()),
                          std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
        nullptr));
    xcb_shm_detach(connection, segment);
    if (!reply)
        return std::nullopt;

    const auto* data = static_cast<const uchar*>(mapping.get());
    if (!layout.isRgb32())
        return convert(data, area.width(), area.height(), layout);
    // The image owns the mapping from here on.
    struct Owned {
        void* memory;
        std::size_t size;
    };
    auto* owned = new Owned{mapping.release(), size};
    return QImage(
        static_cast<uchar*>(owned->memory), area.width(), area.height(),
        layout.bytesPerLine(area.width()), QImage::Format_RGB32,
        [](void* info) {
            const auto* o = static_cast<Owned*>(info);
            ::munmap(o->memory, o->size);
            delete o;
        },
        owned);
}

} // namespace

std::expected<QImage, QString> grabScreen(xcb_connection_t* connection, const xcb_screen_t* screen,
                                          QRect area)
{
    if (area.isEmpty() ||
        !QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels).contains(area))
        return std::unexpected(QStringLiteral("The area lies outside the screen"));
    const auto layout = layoutOf(connection, screen);
    if (!layout)
        return std::unexpected(layout.error());
    if (auto shared = grabShared(connection, screen, area, *layout))
        return *shared;

    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(area.x()),
                      std::int16_t(area.y()), std::uint16_t(area.width()),
                      std::uint16_t(area.height()), ~0u),
        &error));
    Reply<xcb_generic_error_t> owned(error);
    if (!reply)
        return std::unexpected(QStringLiteral("The X server gave no pixels"));
    const int length = xcb_get_image_data_length(reply.get());
    if (length < layout->bytesPerLine(area.width()) * area.height())
        return std::unexpected(QStringLiteral("The X server gave too few pixels"));
    const uchar* data = xcb_get_image_data(reply.get());
    if (!layout->isRgb32())
        return convert(data, area.width(), area.height(), *layout);
    QImage image(
        const_cast<uchar*>(data), area.width(), area.height(), layout->bytesPerLine(area.width()),
        QImage::Format_RGB32, [](void* p) { std::free(p); }, reply.get());
    reply.release();
    return image;
}

} // namespace omrel::screencapture
