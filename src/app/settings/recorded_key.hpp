#pragma once

#include "core/settings/hotkey.hpp"

#include <Qt>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace omrel {

// What a key press means to a shortcut recorder.
struct RecordedKey {
    enum class Kind {
        turnOff,  // Backspace or Delete: the action loses its shortcut
        stop,     // Escape: recording ends, nothing changes
        modifier, // a modifier or lock key alone: recording goes on
        shortcut, // anything else: `hotkey` is offered to the model
    };

    Kind kind = Kind::shortcut;
    Hotkey hotkey;

    // The key's code comes from the keyboard's scan code when the platform reports one (on X11
    // the X keycode, evdev + 8), so a shortcut names a key by its place whatever the layout
    // and the shift state print on it; without a scan code (the offscreen platform) it comes
    // from the Qt key. Ctrl, Alt, Shift and Super are control, option, shift and command; lock
    // and keypad states are left out.
    static RecordedKey from(const QKeyEvent& event);
};

// A key code that names no key: a press of a key we do not know is offered as this, which the
// model refuses as invalid.
inline constexpr std::uint32_t unknownKeyCode = 0xffff'ffff;

// The model's code of a Qt key, for key events that carry no scan code; none for keys the model
// has no code for. `keypad` tells the keypad's digits and signs from the main keyboard's.
std::optional<std::uint32_t> keyCodeFromQtKey(int key, bool keypad);

Hotkey::Modifiers modifiersFromQt(Qt::KeyboardModifiers modifiers);

} // namespace omrel
