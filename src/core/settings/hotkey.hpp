#pragma once

#include "core/base/json.hpp"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>

namespace omrel {

// The actions that can carry a global shortcut, in this order everywhere: settings rows,
// conflict search, and (counting from 1) the identifiers they are registered under.
enum class HotkeyAction { area, window, fullScreen, text };

inline constexpr std::array<HotkeyAction, 4> allHotkeyActions = {
    HotkeyAction::area, HotkeyAction::window, HotkeyAction::fullScreen, HotkeyAction::text};

QString toString(HotkeyAction action);
template <> std::optional<HotkeyAction> fromString<HotkeyAction>(QStringView text);

// A shortcut: a layout-independent key code and a set of modifier keys. Key codes and
// modifier bits are the model's own numbers (the ones stored in settings); KeyCode maps them
// to Linux keys by physical position.
struct Hotkey {
    struct Modifiers {
        enum Flag : std::int64_t { control = 1, option = 2, shift = 4, command = 8 };

        // Bits beyond the four flags are kept as read.
        std::int64_t rawValue = 0;

        constexpr Modifiers() = default;
        constexpr explicit Modifiers(std::int64_t raw) : rawValue(raw) {}
        constexpr bool contains(Flag flag) const { return (rawValue & flag) != 0; }
        bool operator==(const Modifiers&) const = default;
    };

    std::uint32_t keyCode = 0;
    Modifiers modifiers;

    // As Linux desktops show a shortcut: the set modifiers in the order Ctrl, Alt, Shift,
    // Super, then the key's label, or "#" and the code for a key we cannot name, joined by
    // "+" ("Ctrl+Shift+4"). Everything that shows a shortcut to the user goes through here.
    QString display() const;
    static std::optional<QString> keyName(std::uint32_t keyCode);
    // At least one of control, option or command, on a key that has a name.
    bool isValid() const;
    // Shift+Super+3 … Shift+Super+6, with or without Ctrl.
    bool isSystemScreenshotShortcut() const;

    bool operator==(const Hotkey&) const = default;
};

size_t qHash(const Hotkey& hotkey, size_t seed = 0);

Hotkey defaultHotkey(HotkeyAction action);

QJsonValue toJson(const Hotkey& hotkey);
template <> Decoded<Hotkey> fromJson<Hotkey>(const QJsonValue& value);

namespace hotkey_problem {
struct UsedBy {
    HotkeyAction action;
    bool operator==(const UsedBy&) const = default;
};
struct Invalid {
    bool operator==(const Invalid&) const = default;
};
struct ReservedBySystem {
    bool operator==(const ReservedBySystem&) const = default;
};
} // namespace hotkey_problem

// The bindings of actions to shortcuts; an action without one is off.
struct HotkeySet {
    // Why a hot key cannot be given to an action.
    using Problem = std::variant<hotkey_problem::UsedBy, hotkey_problem::Invalid,
                                 hotkey_problem::ReservedBySystem>;

    std::map<HotkeyAction, Hotkey> bindings;

    static const HotkeySet& defaults();

    std::optional<Hotkey> operator[](HotkeyAction action) const;
    // Binds the action, or turns it off for none.
    void set(HotkeyAction action, std::optional<Hotkey> hotkey);

    // Invalid first, then reserved, then the first other action (in action order) that holds
    // exactly this hot key.
    std::optional<Problem> problem(const Hotkey& hotkey, HotkeyAction action) const;

    bool operator==(const HotkeySet&) const = default;
};

QJsonValue toJson(const HotkeySet& set);
// Fails as a whole when any member is not a well-formed hot key; unknown names are skipped.
template <> Decoded<HotkeySet> fromJson<HotkeySet>(const QJsonValue& value);

namespace KeyCode {
inline constexpr std::uint32_t digit1 = 18, digit2 = 19, digit3 = 20, digit4 = 21, digit5 = 23,
                               digit6 = 22, digit7 = 26, digit8 = 28, digit9 = 25, digit0 = 29;

// Keys used inside our own windows that a global shortcut may not use.
inline constexpr std::uint32_t returnKey = 36, tab = 48, deleteKey = 51, escape = 53,
                               keypadEnter = 76, forwardDelete = 117, leftArrow = 123,
                               rightArrow = 124, downArrow = 125, upArrow = 126;

// The 63 keys a shortcut may use, with their names.
const std::map<std::uint32_t, QString>& names();
// The label shown for any key we know: the name of a shortcut key, and for the others their
// usual Linux names ("Return", "Page Up", "Keypad 5"). None for a key we do not know.
std::optional<QString> label(std::uint32_t keyCode);

// The Linux input (evdev) code of the key in the same physical position; the X keycode is
// this plus 8. None for a key code we do not know.
std::optional<std::uint32_t> linuxKeyCode(std::uint32_t keyCode);
// The reverse, for key events read from the keyboard.
std::optional<std::uint32_t> fromLinuxKeyCode(std::uint32_t linuxCode);
} // namespace KeyCode

} // namespace omrel
