#pragma once

#include "core/settings/hotkey.hpp"
#include "core/settings/strings.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// What registering global hot keys decides before and apart from the X server: which bindings
// are grabbed at all, the messages of those that fail, and the X modifier arithmetic.

namespace omrel {

// Why the desktop refused a binding that is sound in itself.
enum class HotkeyRefusal {
    unavailable,  // another program holds the combination, or no key here types it
    noX11Session, // nothing can be grabbed at all: Wayland, or no display
};

// An action that has a binding but no working global shortcut.
struct HotkeyFailure {
    HotkeyAction action;
    // What is wrong with the binding itself: invalid, or the same combination as an action
    // that comes earlier (`UsedBy` names it). None when the desktop refused it.
    std::optional<HotkeySet::Problem> problem;
    // Why the desktop refused it; read only without a problem.
    HotkeyRefusal refusal = HotkeyRefusal::unavailable;

    bool operator==(const HotkeyFailure&) const = default;
};

// A bound action, in action order, with what already stops its binding from being grabbed.
struct PlannedHotkey {
    HotkeyAction action;
    Hotkey hotkey;
    std::optional<HotkeySet::Problem> problem;
};

// Unbound actions are left out. A binding from a hand-edited file may be invalid, or may be
// the same key with the same four modifiers as an earlier action's (bits beyond the four do
// not reach the keyboard): both would otherwise look active while doing nothing, or take the
// earlier action's key away from it.
std::vector<PlannedHotkey> planHotkeys(const HotkeySet& set);

// The message to show beside each failed action that has a binding: the problem of the binding,
// else that shortcuts need an X11 session when there is none, else that another program uses
// it (with the shortcut's display text).
std::map<HotkeyAction, QString> hotkeyErrors(const HotkeySet& set,
                                             const std::vector<HotkeyFailure>& failures,
                                             const Strings& strings);

namespace x11 {

// X modifier masks of the core protocol; the other four live on Mod1…Mod5 wherever the
// server's modifier mapping puts them.
inline constexpr std::uint16_t shiftMask = 1, lockMask = 2, controlMask = 4;

// Keysyms that decide where the other modifiers are.
namespace keysym {
inline constexpr std::uint32_t altL = 0xffe9, altR = 0xffea, superL = 0xffeb, superR = 0xffec,
                               numLock = 0xff7f, scrollLock = 0xff14;
}

// The masks of Alt, Super, NumLock and ScrollLock on this server; 0 where no modifier
// carries the key.
struct ModifierBits {
    std::uint16_t alt = 0;
    std::uint16_t super = 0;
    std::uint16_t numLock = 0;
    std::uint16_t scrollLock = 0;

    bool operator==(const ModifierBits&) const = default;
};

// `rows` holds, for each of the eight modifiers (Shift, Lock, Control, Mod1…Mod5), the keysyms
// of the keys the modifier mapping puts on it.
ModifierBits modifierBits(const std::array<std::vector<std::uint32_t>, 8>& rows);

// The modifiers a binding is grabbed with (control = Ctrl, option = Alt, shift = Shift,
// command = Super); none when one of them is on no modifier here.
std::optional<std::uint16_t> grabMask(Hotkey::Modifiers modifiers, const ModifierBits& bits);

// The bits of a key event's state that tell bindings apart; lock states and the keyboard
// group are not among them.
std::uint16_t bindingBits(const ModifierBits& bits);

// Every modifier set to grab a binding's mask with so that it works whatever locks are on:
// the mask alone first, then with every combination of CapsLock, NumLock and ScrollLock.
std::vector<std::uint16_t> lockVariants(std::uint16_t mask, const ModifierBits& bits);

// Tells a key press from the repeats of a key held down. With detectable auto-repeat a held
// key sends presses without releases; without it, each repeat is a release and a press that
// carry the same time.
class RepeatFilter {
public:
    // True for a new press, false for a repeat.
    bool press(std::uint8_t keycode, std::uint32_t time);
    void release(std::uint8_t keycode, std::uint32_t time);
    void clear();

private:
    std::bitset<256> down_;
    std::bitset<256> released_;
    std::array<std::uint32_t, 256> releaseTime_{};
};

} // namespace x11

} // namespace omrel
