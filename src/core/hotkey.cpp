/*
 * Models hot keys as a key code with a set of modifiers, and binds them to actions. A HotkeySet
 * maps actions to hot keys, and an action missing from it is unbound. Reading JSON checks only the
 * shape of the data; whether a hot key may be used is a separate question, answered by problem().
 * One key table at the end serves both the names, on which display and validity rest, and the
 * conversion to and from Linux key codes.
 */
#include "core/hotkey.hpp"

#include <QHashFunctions>
#include <QJsonObject>

#include <limits>
#include <utility>

namespace omrel {

// These words are also the member names under which toJson stores a set, so changing one cuts off
// the bindings already saved under it.
QString toString(HotkeyAction action)
{
    switch (action) {
    case HotkeyAction::area: return QStringLiteral("area");
    case HotkeyAction::window: return QStringLiteral("window");
    case HotkeyAction::fullScreen: return QStringLiteral("fullScreen");
    case HotkeyAction::text: return QStringLiteral("text");
    }
    return {};
}

template <> std::optional<HotkeyAction> fromString<HotkeyAction>(QStringView text)
{
    return enumFromString(text, allHotkeyActions);
}

// Modifier symbols come in a fixed order, control, option, shift, command, whatever order they
// were set in. A key without a name shows its number: code 200 gives "#200".
QString Hotkey::display() const
{
    QString text;
    if (modifiers.contains(Modifiers::control))
        text += QChar(0x2303);
    if (modifiers.contains(Modifiers::option))
        text += QChar(0x2325);
    if (modifiers.contains(Modifiers::shift))
        text += QChar(0x21E7);
    if (modifiers.contains(Modifiers::command))
        text += QChar(0x2318);
    return text + keyName(keyCode).value_or(QStringLiteral("#%1").arg(keyCode));
}

std::optional<QString> Hotkey::keyName(std::uint32_t keyCode)
{
    const auto& table = KeyCode::names();
    const auto it = table.find(keyCode);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

bool Hotkey::isValid() const
{
    // Shift is left out on purpose of this mask: shift with a letter is ordinary typing, so it
    // needs one of these three beside it. The key must also have a name, which rules out Return,
    // Tab, Escape and the arrows.
    constexpr std::int64_t required = Modifiers::control | Modifiers::option | Modifiers::command;
    return (modifiers.rawValue & required) != 0 && keyName(keyCode).has_value();
}

bool Hotkey::isSystemScreenshotShortcut() const
{
    // Control is masked out first, so shift+command+3 counts with or without it. Option stays in
    // the comparison, and adding it makes a different shortcut.
    const std::int64_t withoutControl = modifiers.rawValue & ~std::int64_t(Modifiers::control);
    if (withoutControl != (Modifiers::shift | Modifiers::command))
        return false;
    return keyCode == KeyCode::digit3 || keyCode == KeyCode::digit4 || keyCode == KeyCode::digit5 ||
           keyCode == KeyCode::digit6;
}

size_t qHash(const Hotkey& hotkey, size_t seed)
{
    return qHashMulti(seed, hotkey.keyCode, hotkey.modifiers.rawValue);
}

Hotkey defaultHotkey(HotkeyAction action)
{
    // Without command these do not match isSystemScreenshotShortcut, though they share its digits
    // 3 to 5.
    const Hotkey::Modifiers controlShift(Hotkey::Modifiers::control | Hotkey::Modifiers::shift);
    switch (action) {
    case HotkeyAction::area: return {KeyCode::digit4, controlShift};
    case HotkeyAction::window: return {KeyCode::digit5, controlShift};
    case HotkeyAction::fullScreen: return {KeyCode::digit3, controlShift};
    case HotkeyAction::text: return {KeyCode::digit2, controlShift};
    }
    return {KeyCode::digit4, controlShift};
}

QJsonValue toJson(const Hotkey& hotkey)
{
    return QJsonObject{{QStringLiteral("keyCode"), qint64(hotkey.keyCode)},
                       {QStringLiteral("modifiers"), qint64(hotkey.modifiers.rawValue)}};
}

namespace {

// A whole number as stored; none for text, fractions and numbers beyond 64 bits.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger returns its default when the value is not a whole number, so one call cannot tell
    // a stored 1 from a failure. Two different defaults can: a stored 1 gives 1 and 1 and is kept,
    // while 1.5 gives 1 and then 2 and is refused.
    constexpr qint64 a = 1, b = 2;
    const qint64 first = value.toInteger(a);
    if (first == a && value.toInteger(b) == b)
        return std::nullopt;
    return first;
}

} // namespace

template <> Decoded<Hotkey> fromJson<Hotkey>(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());
    const auto keyCode = json::member(*object, QStringLiteral("keyCode"));
    if (!keyCode)
        return std::unexpected(keyCode.error());
    const auto modifiers = json::member(*object, QStringLiteral("modifiers"));
    if (!modifiers)
        return std::unexpected(modifiers.error());

    const auto code = integer(*keyCode);
    // The range is checked while the number is still 64 bits wide; the cast below would otherwise
    // wrap 4294967296 to 0, which is the A key.
    if (!code || *code < 0 || *code > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(DecodeError::dataCorrupted(
            QStringLiteral("keyCode is not a 32-bit unsigned integer.")));
    const auto raw = integer(*modifiers);
    if (!raw)
        return std::unexpected(
            DecodeError::typeMismatch(QStringLiteral("modifiers is not an integer.")));
    // A hot key that isValid() refuses still decodes, so callers that mean to use it must check it
    // themselves.
    return Hotkey{static_cast<std::uint32_t>(*code), Hotkey::Modifiers(*raw)};
}

const HotkeySet& HotkeySet::defaults()
{
    static const HotkeySet set = [] {
        HotkeySet s;
        for (const auto action : allHotkeyActions)
            s.bindings[action] = defaultHotkey(action);
        return s;
    }();
    return set;
}

std::optional<Hotkey> HotkeySet::operator[](HotkeyAction action) const
{
    const auto it = bindings.find(action);
    if (it == bindings.end())
        return std::nullopt;
    return it->second;
}

// None removes the entry instead of storing an empty one, so an unbound action is also absent from
// the JSON.
void HotkeySet::set(HotkeyAction action, std::optional<Hotkey> hotkey)
{
    if (hotkey)
        bindings[action] = *hotkey;
    else
        bindings.erase(action);
}

// Checks run from the hot key itself to its neighbours, and the first problem found is the one
// reported. The set is not changed, and set() does not call this.
std::optional<HotkeySet::Problem> HotkeySet::problem(const Hotkey& hotkey,
                                                     HotkeyAction action) const
{
    if (!hotkey.isValid())
        return hotkey_problem::Invalid{};
    if (hotkey.isSystemScreenshotShortcut())
        return hotkey_problem::ReservedBySystem{};
    for (const auto other : allHotkeyActions) {
        // The action's own binding is skipped, so choosing the same hot key again is no conflict.
        // An unbound action yields none, which equals no hot key.
        if (other != action && (*this)[other] == hotkey)
            return hotkey_problem::UsedBy{other};
    }
    return std::nullopt;
}

QJsonValue toJson(const HotkeySet& set)
{
    QJsonObject object;
    for (const auto& [action, hotkey] : set.bindings)
        object.insert(toString(action), toJson(hotkey));
    return object;
}

template <> Decoded<HotkeySet> fromJson<HotkeySet>(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());
    // Starts empty, not from defaults(): an action missing from the JSON stays unbound, as the
    // user may have left it.
    HotkeySet set;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        // Every member must be a hot key, even under a name that is no action.
        const auto hotkey = fromJson<Hotkey>(it.value());
        if (!hotkey)
            return std::unexpected(hotkey.error());
        // A well-formed hot key under an unknown name is dropped, while a malformed one above
        // fails the whole set.
        if (const auto action = fromString<HotkeyAction>(it.key()))
            set.bindings[*action] = *hotkey;
    }
    return set;
}

namespace KeyCode {

namespace {

// One key in two numberings that overlap, so a bare number must not be passed from one to the
// other: 103 is F11 as a code but the up arrow in evdev.
struct Key {
    std::uint32_t code;
    const char16_t* name; // none for keys a shortcut may not use
    std::uint32_t evdev;
};

// By physical position on an ANSI keyboard; the Linux codes are evdev's KEY_* numbers.
constexpr Key keys[] = {
    {18, u"1", 2},
    {19, u"2", 3},
    {20, u"3", 4},
    {21, u"4", 5},
    {23, u"5", 6},
    {22, u"6", 7},
    {26, u"7", 8},
    {28, u"8", 9},
    {25, u"9", 10},
    {29, u"0", 11},
    {0, u"A", 30},
    {11, u"B", 48},
    {8, u"C", 46},
    {2, u"D", 32},
    {14, u"E", 18},
    {3, u"F", 33},
    {5, u"G", 34},
    {4, u"H", 35},
    {34, u"I", 23},
    {38, u"J", 36},
    {40, u"K", 37},
    {37, u"L", 38},
    {46, u"M", 50},
    {45, u"N", 49},
    {31, u"O", 24},
    {35, u"P", 25},
    {12, u"Q", 16},
    {15, u"R", 19},
    {1, u"S", 31},
    {17, u"T", 20},
    {32, u"U", 22},
    {9, u"V", 47},
    {13, u"W", 17},
    {7, u"X", 45},
    {16, u"Y", 21},
    {6, u"Z", 44},
    {27, u"-", 12},
    {24, u"=", 13},
    {33, u"[", 26},
    {30, u"]", 27},
    {41, u";", 39},
    {39, u"'", 40},
    {43, u",", 51},
    {47, u".", 52},
    {44, u"/", 53},
    {42, u"\\", 43},
    {50, u"`", 41},
    {49, u"Space", 57},
    {122, u"F1", 59},
    {120, u"F2", 60},
    {99, u"F3", 61},
    {118, u"F4", 62},
    {96, u"F5", 63},
    {97, u"F6", 64},
    {98, u"F7", 65},
    {100, u"F8", 66},
    {101, u"F9", 67},
    {109, u"F10", 68},
    {103, u"F11", 87},
    {111, u"F12", 88},
    {105, u"F13", 183},
    {107, u"F14", 184},
    {113, u"F15", 185},
    {returnKey, nullptr, 28},
    {tab, nullptr, 15},
    {deleteKey, nullptr, 14},
    {escape, nullptr, 1},
    {keypadEnter, nullptr, 96},
    {forwardDelete, nullptr, 111},
    {leftArrow, nullptr, 105},
    {rightArrow, nullptr, 106},
    {downArrow, nullptr, 108},
    {upArrow, nullptr, 103},
};

} // namespace

const std::map<std::uint32_t, QString>& names()
{
    static const std::map<std::uint32_t, QString> table = [] {
        std::map<std::uint32_t, QString> t;
        for (const Key& key : keys) {
            // Leaving out nameless keys is what makes keyName() return none for them and so
            // isValid() false. They stay in the table for the Linux conversions.
            if (key.name)
                t.emplace(key.code, QString::fromUtf16(key.name));
        }
        return t;
    }();
    return table;
}

// Nameless keys are converted too. An unknown key gives none and not 0, because 0 is a real code
// in the other direction: evdev 30 maps to 0, the A key.
std::optional<std::uint32_t> linuxKeyCode(std::uint32_t keyCode)
{
    for (const Key& key : keys) {
        if (key.code == keyCode)
            return key.evdev;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> fromLinuxKeyCode(std::uint32_t linuxCode)
{
    for (const Key& key : keys) {
        if (key.evdev == linuxCode)
            return key.code;
    }
    return std::nullopt;
}

} // namespace KeyCode

} // namespace omrel
