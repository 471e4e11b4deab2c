/*
 * Shows a toast over a full-screen window that belongs to a separate X connection, then clicks on
 * the toast and checks that the click lands in the window underneath. The window below is up
 * first, the focus is noted before the toast appears, and the click waits until the toast's pixels
 * are on the screen. Pointer input comes from the xdotool command, so it passes through the X
 * server like a user's. The same separate connection reports where the press landed and which
 * window holds the keyboard focus, which is compared before and after.
 */
#include "app/shell/toast.hpp"
#include "pictures.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace omrel;
using namespace std::chrono_literals;

namespace {

// Opaque, so that it compares equal to pixels read from a screenshot; the window itself gets the
// value without alpha, 0x3060c0.
constexpr QRgb belowColour = 0xff3060c0;

// A failed assertion here returns from this helper only; the calling test records the failure and
// runs on.
void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << arguments.join(' ').toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// XCB hands out replies and events allocated with malloc, which the caller must release with free.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Another program's window covering the screen, on a connection of its own, that records the
// clicks it gets.
class WindowBelow {
public:
    explicit WindowBelow(const QRect& rect) : connection_(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        // The values must stand in the order of their mask bits: background pixel first, then
        // event mask.
        const std::uint32_t values[] = {belowColour & 0xffffff, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root,
                          static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                          static_cast<std::uint16_t>(rect.width()),
                          static_cast<std::uint16_t>(rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window_);
        // Requests wait in the connection's buffer until it is flushed.
        xcb_flush(connection_);
    }
    // Closing the connection also makes the server destroy the window.
    ~WindowBelow() { xcb_disconnect(connection_); }
    WindowBelow(const WindowBelow&) = delete;
    WindowBelow& operator=(const WindowBelow&) = delete;

    // Asks the server for the current map state; a failed request counts as not viewable.
    bool viewable()
    {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, window_), nullptr),
            &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Where the next click on the window landed, in root coordinates.
    std::optional<QPoint> nextPress(std::chrono::milliseconds timeout)
    {
        // Polls instead of blocking, so the timeout holds even if no event comes. Events other
        // than presses are freed and skipped. Qt's event loop doesn't run meanwhile, so the press
        // has to arrive without the toast's process handling it.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const Reply<xcb_generic_event_t> owned(event, &std::free);
                // The top bit only marks events sent by another client; 0x7f leaves the event
                // type.
                if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
                    const auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
                    return QPoint(press->root_x, press->root_y);
                }
            }
            QThread::msleep(10);
        }
        return std::nullopt;
    }

    // The window that has the keyboard focus of the X server.
    xcb_window_t inputFocus()
    {
        const Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr),
            &std::free);
        return focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

TEST(ToastOnX11, ClicksGoThroughToTheWindowBelowAndTheProgramStaysInactive)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    WindowBelow below(screen->geometry());
    ASSERT_TRUE(QTest::qWaitFor([&] { return below.viewable(); }, 5000));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("300")});
    const xcb_window_t focusBefore = below.inputFocus();

    Toast::setTiming({10s, 300ms});
    Toast::show(QStringLiteral("Text copied to the clipboard."));
    QWidget* panel = Toast::panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const QRect place = panel->geometry();
    // Drawn on the screen, not only mapped.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // One pixel at the toast's centre is enough: while it still has the colour of the
            // window below, the toast isn't painted there.
            const QImage centre =
                screen->grabWindow(0, place.center().x(), place.center().y(), 1, 1).toImage();
            return centre.pixel(0, 0) != belowColour;
        },
        20000));

    // The toast is on top of the other window, at the top of the screen.
    const QImage shot = screen->grabWindow(0).toImage();
    omrel::testing::writePicture(QStringLiteral("toast_x11"), shot);
    EXPECT_EQ(place.top(), screen->availableGeometry().top() + Toast::topGap);
    EXPECT_NE(shot.pixel(place.center()), belowColour);
    // Twenty pixels under the toast the other window still shows, so the toast covers no more than
    // its own place.
    EXPECT_EQ(shot.pixel(place.center().x(), place.bottom() + 20), belowColour);

    xdotool({QStringLiteral("mousemove"), QString::number(place.center().x()),
             QString::number(place.center().y()), QStringLiteral("click"), QStringLiteral("1")});
    const auto press = below.nextPress(5s);
    ASSERT_TRUE(press.has_value()) << "the click did not reach the window below";
    EXPECT_EQ(*press, place.center());

    // Lets Qt handle whatever the click may have queued, so that an activation would show in the
    // checks that follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    // Qt's view covers this program only; the server's answer shows that the focus didn't move at
    // all.
    EXPECT_EQ(below.inputFocus(), focusBefore);
    EXPECT_NE(below.inputFocus(), static_cast<xcb_window_t>(panel->winId()));
    delete panel;
}

} // namespace
