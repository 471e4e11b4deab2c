#pragma once

#include "core/settings/hotkey.hpp"
#include "platform/hotkey_registration.hpp"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

struct xcb_connection_t;

namespace omrel {

// The program's global shortcuts: each bound action's key combination is grabbed on the X
// root window, so it reaches us whichever program is in front. It knows nothing of settings;
// the caller hands it the bindings and turns the failures into messages (`hotkeyErrors`).
// Main thread only.
class HotkeyCenter final : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // The program's one centre, made on first use and owned by the application object. It
    // releases every grab when the application is about to quit.
    static HotkeyCenter& shared();

    explicit HotkeyCenter(QObject* parent = nullptr);
    ~HotkeyCenter() override;

    // Replaces every grab by those of the set. Returns the bound actions that got no working
    // shortcut, in action order: invalid bindings, a combination an earlier action already
    // has, those the server refused (another program holds them), and without an X11 session
    // every other one. Unbound actions are neither grabbed nor reported.
    std::vector<HotkeyFailure> registerSet(const HotkeySet& set);
    // Releases every grab; a press of a former shortcut then goes to whoever has the focus.
    void unregisterAll();

    // Called with the action of a pressed shortcut, on a later turn of the event loop than the
    // one that delivered the key, and once per press however long the key is held. Runs only
    // while `owner` lives.
    void setOnAction(QObject* owner, std::function<void(HotkeyAction)> callback);

private:
    struct Grab {
        HotkeyAction action;
        std::uint8_t keycode;
        std::uint16_t mask;
        std::vector<std::uint16_t> variants;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool prepare(xcb_connection_t* connection);
    bool grab(xcb_connection_t* connection, const Grab& grab);
    void ungrab(xcb_connection_t* connection, const Grab& grab);
    x11::ModifierBits readModifierBits(xcb_connection_t* connection) const;
    void deliver(HotkeyAction action);

    std::vector<Grab> grabs_;
    std::uint32_t root_ = 0;
    std::uint16_t bindingBits_ = 0;
    x11::RepeatFilter repeats_;
    bool filterInstalled_ = false;
    QPointer<QObject> actionOwner_;
    std::function<void(HotkeyAction)> onAction_;
};

} // namespace omrel
