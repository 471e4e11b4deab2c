/*
 * Decides which hot keys can be grabbed, words the failures, and does the X modifier arithmetic
 * without talking to the server. The server's modifier mapping is first turned into masks; these
 * turn a binding into a grab mask, which is then expanded into one variant per combination of lock
 * keys. The same masks give the bits that tell bindings apart in a key event. Only the repeat
 * filter keeps state between calls, and it needs presses and releases in the order they happened.
 */
#include "platform/hotkey_registration.hpp"

#include <algorithm>
#include <initializer_list>

namespace omrel {

std::vector<PlannedHotkey> planHotkeys(const HotkeySet& set)
{
    constexpr std::int64_t fourModifiers = Hotkey::Modifiers::control | Hotkey::Modifiers::option |
                                           Hotkey::Modifiers::shift | Hotkey::Modifiers::command;
    const auto sameKeys = [](const Hotkey& a, const Hotkey& b) {
        return a.keyCode == b.keyCode &&
               (a.modifiers.rawValue & fourModifiers) == (b.modifiers.rawValue & fourModifiers);
    };

    std::vector<PlannedHotkey> planned;
    for (const auto action : allHotkeyActions) {
        const auto hotkey = set[action];
        if (!hotkey)
            continue;
        // A binding with a problem still gets an entry, so the caller can report it.
        PlannedHotkey entry{action, *hotkey, std::nullopt};
        if (!hotkey->isValid()) {
            entry.problem = hotkey_problem::Invalid{};
        } else {
            // Only entries without a problem hold their keys. If three actions share a
            // combination, the second and third both name the first, and an invalid binding blocks
            // nobody.
            const auto earlier = std::ranges::find_if(planned, [&](const PlannedHotkey& other) {
                return !other.problem && sameKeys(other.hotkey, *hotkey);
            });
            if (earlier != planned.end())
                entry.problem = hotkey_problem::UsedBy{earlier->action};
        }
        planned.push_back(entry);
    }
    return planned;
}

std::map<HotkeyAction, QString> hotkeyErrors(const HotkeySet& set,
                                             const std::vector<HotkeyFailure>& failures,
                                             const Strings& strings)
{
    std::map<HotkeyAction, QString> errors;
    for (const auto& failure : failures) {
        // The binding is looked up in the set passed in, so a failure whose action is unbound
        // there yields no message.
        const auto hotkey = set[failure.action];
        if (!hotkey)
            continue;
        if (failure.problem)
            errors[failure.action] = strings.message(*failure.problem);
        else if (failure.refusal == HotkeyRefusal::noX11Session)
            errors[failure.action] = strings[S::needsX11Session];
        else
            errors[failure.action] = strings.format(S::hotkeyUnavailable, hotkey->display());
    }
    return errors;
}

namespace x11 {

ModifierBits modifierBits(const std::array<std::vector<std::uint32_t>, 8>& rows)
{
    // Shift, Lock and Control mean themselves; the others are wherever the mapping says.
    const auto find = [&](std::initializer_list<std::uint32_t> wanted) -> std::uint16_t {
        // The row number is the bit number: Alt found in row 3 (Mod1) gives 8, Super in row 6
        // (Mod4) gives 64. The lowest matching row wins when a key sits on several.
        for (std::size_t row = 3; row < rows.size(); ++row) {
            for (const auto sym : rows[row]) {
                if (std::ranges::find(wanted, sym) != wanted.end())
                    return static_cast<std::uint16_t>(1u << row);
            }
        }
        return 0;
    };
    return {.alt = find({keysym::altL, keysym::altR}),
            .super = find({keysym::superL, keysym::superR}),
            .numLock = find({keysym::numLock}),
            .scrollLock = find({keysym::scrollLock})};
}

// Control and option with Alt on 8 give 4 | 8 = 12. A binding without modifiers gives a mask of 0,
// which is a valid result and distinct from none.
std::optional<std::uint16_t> grabMask(Hotkey::Modifiers modifiers, const ModifierBits& bits)
{
    std::uint16_t mask = 0;
    if (modifiers.contains(Hotkey::Modifiers::control))
        mask |= controlMask;
    if (modifiers.contains(Hotkey::Modifiers::shift))
        mask |= shiftMask;
    if (modifiers.contains(Hotkey::Modifiers::option)) {
        // Going on would drop the modifier and grab a different, shorter combination.
        if (bits.alt == 0)
            return std::nullopt;
        mask |= bits.alt;
    }
    if (modifiers.contains(Hotkey::Modifiers::command)) {
        if (bits.super == 0)
            return std::nullopt;
        mask |= bits.super;
    }
    return mask;
}

std::uint16_t bindingBits(const ModifierBits& bits)
{
    return shiftMask | controlMask | bits.alt | bits.super;
}

std::vector<std::uint16_t> lockVariants(std::uint16_t mask, const ModifierBits& bits)
{
    // A lock that shares its modifier with a binding's own key (or with another lock) cannot
    // be told apart from it, so it is not varied.
    std::vector<std::uint16_t> locks;
    // Starts with all binding modifiers, not just those in the mask: varying a lock that shares
    // Alt's bit would make the grab answer to Alt as well.
    std::uint16_t taken = mask | bindingBits(bits);
    for (const auto lock : {lockMask, bits.numLock, bits.scrollLock}) {
        if (lock != 0 && (lock & taken) == 0) {
            locks.push_back(lock);
            taken |= lock;
        }
    }
    std::vector<std::uint16_t> variants;
    // Each bit of the counter switches one lock on, so subset 0 is the bare mask and three locks
    // give eight variants. Mask 4 with CapsLock on 2 and NumLock on 16 gives 4, 6, 20, 22.
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        std::uint16_t variant = mask;
        for (std::size_t i = 0; i < locks.size(); ++i) {
            if (subset & (1u << i))
                variant |= locks[i];
        }
        variants.push_back(variant);
    }
    return variants;
}

bool RepeatFilter::press(std::uint8_t keycode, std::uint32_t time)
{
    // A key still down is a repeat, and so is a press at the very time of its last release. After
    // a release at 5000, a press at 5000 returns false and one at 5030 returns true.
    const bool repeat = down_[keycode] || (released_[keycode] && releaseTime_[keycode] == time);
    down_[keycode] = true;
    released_[keycode] = false;
    return !repeat;
}

void RepeatFilter::release(std::uint8_t keycode, std::uint32_t time)
{
    down_[keycode] = false;
    released_[keycode] = true;
    releaseTime_[keycode] = time;
}

// The release times can stay, since press reads one only while its released bit is set.
void RepeatFilter::clear()
{
    down_.reset();
    released_.reset();
}

} // namespace x11

} // namespace omrel
