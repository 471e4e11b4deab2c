#include "platform/hotkeys_x11.hpp"

#include "platform/x11_session.hpp"
#include "platform/xcb_reply.hpp"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a member `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <memory>

namespace omrel {

namespace {

// Without it a held key would repeat as release and press pairs; with it only the presses
// repeat, and a key is down until its one release.
void askForDetectableAutoRepeat(xcb_connection_t* connection)
{
    const auto* extension = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!extension || !extension->present)
        return;
    const XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr));
    if (!use || !use->supported)
        return;
    constexpr std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    const XcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        connection,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0),
        nullptr));
}

} // namespace

HotkeyCenter& HotkeyCenter::shared()
{
    static QPointer<HotkeyCenter> instance;
    if (!instance)
        instance = new HotkeyCenter(QCoreApplication::instance());
    return *instance;
}

HotkeyCenter::HotkeyCenter(QObject* parent) : QObject(parent)
{
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &HotkeyCenter::unregisterAll);
}

HotkeyCenter::~HotkeyCenter()
{
    // Once the application object is going, its X connection may already be closed; the
    // server drops a closed connection's grabs itself.
    if (QCoreApplication::instance())
        unregisterAll();
}

void HotkeyCenter::setOnAction(QObject* owner, std::function<void(HotkeyAction)> callback)
{
    actionOwner_ = owner;
    onAction_ = std::move(callback);
}

std::vector<HotkeyFailure> HotkeyCenter::registerSet(const HotkeySet& set)
{
    unregisterAll();

    xcb_connection_t* connection = x11Connection();
    const bool ready = connection && prepare(connection);
    const auto bits = ready ? readModifierBits(connection) : x11::ModifierBits{};
    bindingBits_ = x11::bindingBits(bits);

    std::vector<HotkeyFailure> failures;
    for (const auto& planned : planHotkeys(set)) {
        if (planned.problem) {
            failures.push_back({planned.action, planned.problem});
            continue;
        }
        const auto mask = x11::grabMask(planned.hotkey.modifiers, bits);
        const auto linuxCode = KeyCode::linuxKeyCode(planned.hotkey.keyCode);
        if (!connection) {
            failures.push_back({planned.action, std::nullopt, HotkeyRefusal::noX11Session});
            continue;
        }
        if (!ready || !mask || !linuxCode || *linuxCode + 8 > 255) {
            failures.push_back({planned.action, std::nullopt});
            continue;
        }
        Grab next{planned.action, static_cast<std::uint8_t>(*linuxCode + 8), *mask,
                  x11::lockVariants(*mask, bits)};
        if (grab(connection, next))
            grabs_.push_back(std::move(next));
        else
            failures.push_back({planned.action, std::nullopt});
    }
    if (connection)
        xcb_flush(connection);
    return failures;
}

void HotkeyCenter::unregisterAll()
{
    if (xcb_connection_t* connection = x11Connection(); connection && !grabs_.empty()) {
        for (const auto& grab : grabs_)
            ungrab(connection, grab);
        xcb_flush(connection);
    }
    grabs_.clear();
    // A key held across the change may never report its release to us.
    repeats_.clear();
}

bool HotkeyCenter::prepare(xcb_connection_t* connection)
{
    if (xcb_connection_has_error(connection))
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    root_ = screen->root;
    if (!filterInstalled_) {
        askForDetectableAutoRepeat(connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
        filterInstalled_ = true;
    }
    return true;
}

x11::ModifierBits HotkeyCenter::readModifierBits(xcb_connection_t* connection) const
{
    const XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!mapping)
        return {};
    const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(connection), &xcb_key_symbols_free);
    if (!symbols)
        return {};

    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    std::array<std::vector<std::uint32_t>, 8> rows;
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = keycodes[row * perModifier + i];
            if (keycode == 0)
                continue;
            // The first columns hold the key's plain and shifted symbols in either group.
            for (int column = 0; column < 4; ++column) {
                if (const auto sym = xcb_key_symbols_get_keysym(symbols.get(), keycode, column))
                    rows[row].push_back(sym);
            }
        }
    }
    return x11::modifierBits(rows);
}

bool HotkeyCenter::grab(xcb_connection_t* connection, const Grab& grab)
{
    // Events of a grab go to the root window even while one of our own windows has the focus
    // (owner_events false), so the filter sees every press in one place.
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto variant : grab.variants) {
        cookies.push_back(xcb_grab_key_checked(connection, 0, root_, variant, grab.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    // BadAccess: another program grabbed the same combination first.
    Grab granted{grab.action, grab.keycode, grab.mask, {}};
    bool refused = false;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookies[i]));
        if (error)
            refused = true;
        else
            granted.variants.push_back(grab.variants[i]);
    }
    if (refused)
        ungrab(connection, granted);
    return !refused;
}

void HotkeyCenter::ungrab(xcb_connection_t* connection, const Grab& grab)
{
    for (const auto variant : grab.variants)
        xcb_ungrab_key(connection, grab.keycode, root_, variant);
}

bool HotkeyCenter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (grabs_.empty() || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->event != root_)
        return false;

    if (type == XCB_KEY_RELEASE) {
        // The modifiers may have gone up first, so any release of a grabbed key counts.
        repeats_.release(key->detail, key->time);
        return std::ranges::any_of(grabs_, [&](const Grab& g) { return g.keycode == key->detail; });
    }
    const std::uint16_t state = key->state & bindingBits_;
    const auto it = std::ranges::find_if(
        grabs_, [&](const Grab& g) { return g.keycode == key->detail && g.mask == state; });
    if (it == grabs_.end())
        return false;
    if (repeats_.press(key->detail, key->time))
        deliver(it->action);
    return true;
}

void HotkeyCenter::deliver(HotkeyAction action)
{
    // Never inside the event dispatch: the action may open windows or start a capture.
    QMetaObject::invokeMethod(
        this,
        [this, action] {
            if (onAction_ && actionOwner_)
                onAction_(action);
        },
        Qt::QueuedConnection);
}

} // namespace omrel
