#pragma once

#include <QRect>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

struct xcb_connection_t;
struct xcb_screen_t;

namespace omrel::screencapture {

// The pixels of the screen in an area of the root window, as the X server holds them (the
// pointer is not among them), asked for in bands of rows: the first rows can be written while
// the server still copies the rest. Through shared memory when the server offers it, else
// through the connection.
//
// The shared memory holds a few bands at a time, in slots: the next band goes into the slot of
// whichever band is released first. Memory the server has written once costs it little to
// write again, while every fresh page costs it a fault, which is most of what a whole screen
// would take.
class ScreenGrab {
public:
    // `bandEnds`: the end row of each band, counted from the area's top, rising to its height.
    // `inFlight`: how many bands the shared memory holds.
    static std::expected<std::unique_ptr<ScreenGrab>, QString>
    start(xcb_connection_t* connection, const xcb_screen_t* screen, QRect area,
          std::span<const int> bandEnds, int inFlight);
    ~ScreenGrab();
    ScreenGrab(const ScreenGrab&) = delete;
    ScreenGrab& operator=(const ScreenGrab&) = delete;

    // Waits until the band's pixels are in; false when the server gave none. Each band once,
    // from any thread; a band waits for a slot while `inFlight` bands before it hold theirs.
    bool wait(int band);
    // Row y of the area as RGB bytes (width × 3), once its band is in and until it is released.
    void rgbRow(int y, std::uint8_t* out) const;
    // The band's rows are no longer needed: its memory takes a later band. Every band is
    // released, whether it was waited for or not.
    void release(int band);
    // Nothing more is wanted: bands not asked for yet are not, and waiting for them fails.
    void abandon();

    int width() const { return m_area.width(); }
    int height() const { return m_area.height(); }

    // How the server lays out pixels in a ZPixmap image.
    struct PixelLayout {
        int bitsPerPixel = 0;
        int scanlinePad = 0;
        bool lsbFirst = true;
        std::uint32_t red = 0, green = 0, blue = 0;

        std::size_t bytesPerLine(int width) const;
        // Memory that is already Qt's RGB32 (0x??RRGGBB words in host order).
        bool isRgb32() const;
    };

private:
    struct Band;
    ScreenGrab(xcb_connection_t* connection, const xcb_screen_t* screen, QRect area,
               PixelLayout layout);
    bool startShared(int inFlight);
    void startPlain();
    // Under the lock.
    void requestShared(int band, int slot);
    const Band& bandOf(int y) const;

    xcb_connection_t* m_connection;
    std::uint32_t m_root;
    QRect m_area;
    PixelLayout m_layout;
    std::size_t m_stride;
    std::vector<Band> m_bands;
    std::mutex m_mutex;
    std::condition_variable m_requested;
    // The shared memory, when the server writes into it: slots of `m_slotSize` bytes.
    std::uint32_t m_segment = 0;
    std::uint8_t* m_shared = nullptr;
    std::size_t m_sharedSize = 0;
    std::size_t m_slotSize = 0;
    int m_nextBand = 0; // the first band without a slot, under the lock
};

} // namespace omrel::screencapture
