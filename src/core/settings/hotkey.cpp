/*
 * Turns hot keys into display text, hot keys and sets of them into JSON and back, and key codes
 * into Linux evdev numbers and back. One constant table of keys feeds the labels, the list of keys
 * a shortcut may use and both translations. Decoding checks types and the range of the key code,
 * not whether a combination is usable; that is left to HotkeySet::problem, which asks isValid,
 * then isSystemScreenshotShortcut, and then looks for a clash with another action.
 */
#include "core/settings/hotkey.hpp"

#include <QHashFunctions>
#include <QJsonObject>
#include <QStringList>

#include <limits>
#include <utility>

namespace omrel {

// These names are also the member names in a stored HotkeySet. Renaming one makes bindings saved
// under the old name drop out when they are read.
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

// Modifiers come in a fixed order whatever the order they were pressed in: code 21 with control
// and shift gives "Ctrl+Shift+4". The key's text comes from label(), which also knows keys no
// shortcut may use; a code missing from the table, such as 200, shows as "#200".
QString Hotkey::display() const
{
    QStringList parts;
    if (modifiers.contains(Modifiers::control))
        parts << QStringLiteral("Ctrl");
    if (modifiers.contains(Modifiers::option))
        parts << QStringLiteral("Alt");
    if (modifiers.contains(Modifiers::shift))
        parts << QStringLiteral("Shift");
    if (modifiers.contains(Modifiers::command))
        parts << QStringLiteral("Super");
    parts << KeyCode::label(keyCode).value_or(QStringLiteral("#%1").arg(keyCode));
    return parts.join(u'+');
}

// Answers only for keys marked as usable in a shortcut. Return has a label but no name here, which
// is how isValid turns it down.
std::optional<QString> Hotkey::keyName(std::uint32_t keyCode)
{
    const auto& table = KeyCode::names();
    const auto it = table.find(keyCode);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

// One of control, option or command is enough, but shift alone is not: Shift+F5 is invalid and
// Ctrl+F5 is valid.
bool Hotkey::isValid() const
{
    constexpr std::int64_t required = Modifiers::control | Modifiers::option | Modifiers::command;
    return (modifiers.rawValue & required) != 0 && keyName(keyCode).has_value();
}

bool Hotkey::isSystemScreenshotShortcut() const
{
    // Control is masked out first, so the combination matches with or without it. The comparison
    // is exact, so adding option makes it an ordinary hot key again.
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

// The defaults differ in their digit, so they never clash with each other, and control makes them
// pass isValid. Without command they also stay clear of the reserved shift and command
// combinations on the same digits.
Hotkey defaultHotkey(HotkeyAction action)
{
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
    // QJsonValue has no constructor for unsigned integers; qint64 holds every 32-bit key code
    // exactly.
    return QJsonObject{{QStringLiteral("keyCode"), qint64(hotkey.keyCode)},
                       {QStringLiteral("modifiers"), qint64(hotkey.modifiers.rawValue)}};
}

namespace {

// A whole number as stored; none for text, fractions and numbers beyond 64 bits.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger returns its default when the number is not a whole 64-bit one, so a single call
    // cannot tell a stored 1 from a failure. Asking again with another default settles it: a
    // stored 1 gives 1 both times, while 1.5 gives 1 and then 2 and is refused. Any first answer
    // other than 1, such as 7, must be the stored number.
    constexpr qint64 a = 1, b = 2;
    const qint64 first = value.toInteger(a);
    if (first == a && value.toInteger(b) == b)
        return std::nullopt;
    return first;
}

} // namespace

// Succeeds for well-formed combinations that isValid would refuse, so a caller that needs a usable
// hot key has to check it separately.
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
    // The range is checked before the narrowing cast below. Otherwise 4294967296 would wrap to 0,
    // which is the code of the A key.
    if (!code || *code < 0 || *code > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(DecodeError::dataCorrupted(
            QStringLiteral("keyCode is not a 32-bit unsigned integer.")));
    const auto raw = integer(*modifiers);
    // Unlike the key code, the modifiers have no range check: any whole 64-bit number is passed
    // on.
    if (!raw)
        return std::unexpected(
            DecodeError::typeMismatch(QStringLiteral("modifiers is not an integer.")));
    return Hotkey{static_cast<std::uint32_t>(*code), Hotkey::Modifiers(*raw)};
}

// Built on the first call and shared from then on; the reference is const, so a caller that wants
// to change bindings works on a copy.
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

// An empty result means the action is unbound. Looking up with find adds no entry for it.
std::optional<Hotkey> HotkeySet::operator[](HotkeyAction action) const
{
    const auto it = bindings.find(action);
    if (it == bindings.end())
        return std::nullopt;
    return it->second;
}

// Passing no hot key unbinds the action by removing its entry, so no empty binding is ever stored
// by this path.
void HotkeySet::set(HotkeyAction action, std::optional<Hotkey> hotkey)
{
    if (hotkey)
        bindings[action] = *hotkey;
    else
        bindings.erase(action);
}

// The first problem found is the one reported, so an invalid hot key that is also in use comes
// back as Invalid.
std::optional<HotkeySet::Problem> HotkeySet::problem(const Hotkey& hotkey,
                                                     HotkeyAction action) const
{
    if (!hotkey.isValid())
        return hotkey_problem::Invalid{};
    if (hotkey.isSystemScreenshotShortcut())
        return hotkey_problem::ReservedBySystem{};
    for (const auto other : allHotkeyActions) {
        // The action's own binding is skipped, so keeping its present hot key is no clash. An
        // unbound action yields an empty optional, which equals no hot key.
        if (other != action && (*this)[other] == hotkey)
            return hotkey_problem::UsedBy{other};
    }
    return std::nullopt;
}

// Unbound actions are simply absent from the object, and reading it back leaves them unbound
// rather than giving them their defaults.
QJsonValue toJson(const HotkeySet& set)
{
    QJsonObject object;
    for (const auto& [action, hotkey] : set.bindings)
        object.insert(toString(action), toJson(hotkey));
    return object;
}

// One malformed member fails the whole set. Two actions holding the same hot key are accepted
// here; problem() is what detects that.
template <> Decoded<HotkeySet> fromJson<HotkeySet>(const QJsonValue& value)
{
    const auto object = json::object(value);
    if (!object)
        return std::unexpected(object.error());
    HotkeySet set;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        // Every member must be a hot key, even under a name that is no action.
        const auto hotkey = fromJson<Hotkey>(it.value());
        if (!hotkey)
            return std::unexpected(hotkey.error());
        // A well-formed hot key under an unknown name is dropped, so it is gone when the set is
        // next written.
        if (const auto action = fromString<HotkeyAction>(it.key()))
            set.bindings[*action] = *hotkey;
    }
    return set;
}

namespace KeyCode {

namespace {

// Lookups by either number stop at the first matching row, so a number entered twice would hide
// the later row.
struct Key {
    // Zero is a real code, the A key, so it cannot stand for "no key"; the lookups return an empty
    // optional instead.
    std::uint32_t code;
    const char16_t* name; // as Linux desktops show the key
    std::uint32_t evdev;
    // When false, the key still has a label and an evdev number but is left out of names(), so
    // isValid refuses it: F15 can be bound, F16 cannot.
    bool shortcut; // a global shortcut may use it
};

// By physical position on an ANSI keyboard; the Linux codes are evdev's KEY_* numbers. The
// keys in the places of the other platform's Help and Clear keys are Insert and Num Lock here.
constexpr Key keys[] = {
    {18, u"1", 2, true},
    {19, u"2", 3, true},
    {20, u"3", 4, true},
    {21, u"4", 5, true},
    {23, u"5", 6, true},
    {22, u"6", 7, true},
    {26, u"7", 8, true},
    {28, u"8", 9, true},
    {25, u"9", 10, true},
    {29, u"0", 11, true},
    {0, u"A", 30, true},
    {11, u"B", 48, true},
    {8, u"C", 46, true},
    {2, u"D", 32, true},
    {14, u"E", 18, true},
    {3, u"F", 33, true},
    {5, u"G", 34, true},
    {4, u"H", 35, true},
    {34, u"I", 23, true},
    {38, u"J", 36, true},
    {40, u"K", 37, true},
    {37, u"L", 38, true},
    {46, u"M", 50, true},
    {45, u"N", 49, true},
    {31, u"O", 24, true},
    {35, u"P", 25, true},
    {12, u"Q", 16, true},
    {15, u"R", 19, true},
    {1, u"S", 31, true},
    {17, u"T", 20, true},
    {32, u"U", 22, true},
    {9, u"V", 47, true},
    {13, u"W", 17, true},
    {7, u"X", 45, true},
    {16, u"Y", 21, true},
    {6, u"Z", 44, true},
    {27, u"-", 12, true},
    {24, u"=", 13, true},
    {33, u"[", 26, true},
    {30, u"]", 27, true},
    {41, u";", 39, true},
    {39, u"'", 40, true},
    {43, u",", 51, true},
    {47, u".", 52, true},
    {44, u"/", 53, true},
    {42, u"\\", 43, true},
    {50, u"`", 41, true},
    {49, u"Space", 57, true},
    {122, u"F1", 59, true},
    {120, u"F2", 60, true},
    {99, u"F3", 61, true},
    {118, u"F4", 62, true},
    {96, u"F5", 63, true},
    {97, u"F6", 64, true},
    {98, u"F7", 65, true},
    {100, u"F8", 66, true},
    {101, u"F9", 67, true},
    {109, u"F10", 68, true},
    {103, u"F11", 87, true},
    {111, u"F12", 88, true},
    {105, u"F13", 183, true},
    {107, u"F14", 184, true},
    {113, u"F15", 185, true},
    {returnKey, u"Return", 28, false},
    {tab, u"Tab", 15, false},
    {deleteKey, u"Backspace", 14, false},
    {escape, u"Escape", 1, false},
    {forwardDelete, u"Delete", 111, false},
    {114, u"Insert", 110, false},
    {115, u"Home", 102, false},
    {119, u"End", 107, false},
    {116, u"Page Up", 104, false},
    {121, u"Page Down", 109, false},
    {leftArrow, u"Left", 105, false},
    {rightArrow, u"Right", 106, false},
    {upArrow, u"Up", 103, false},
    {downArrow, u"Down", 108, false},
    {106, u"F16", 186, false},
    {64, u"F17", 187, false},
    {79, u"F18", 188, false},
    {80, u"F19", 189, false},
    {90, u"F20", 190, false},
    {82, u"Keypad 0", 82, false},
    {83, u"Keypad 1", 79, false},
    {84, u"Keypad 2", 80, false},
    {85, u"Keypad 3", 81, false},
    {86, u"Keypad 4", 75, false},
    {87, u"Keypad 5", 76, false},
    {88, u"Keypad 6", 77, false},
    {89, u"Keypad 7", 71, false},
    {91, u"Keypad 8", 72, false},
    {92, u"Keypad 9", 73, false},
    {65, u"Keypad .", 83, false},
    {75, u"Keypad /", 98, false},
    {67, u"Keypad *", 55, false},
    {78, u"Keypad -", 74, false},
    {69, u"Keypad +", 78, false},
    {81, u"Keypad =", 117, false},
    {keypadEnter, u"Keypad Enter", 96, false},
    {71, u"Num Lock", 69, false},
};

} // namespace

// Filtered from the table once, on the first call, and then shared. Hotkey::keyName reads it, so
// the shortcut flag decides here what counts as a valid key.
const std::map<std::uint32_t, QString>& names()
{
    static const std::map<std::uint32_t, QString> table = [] {
        std::map<std::uint32_t, QString> t;
        for (const Key& key : keys) {
            if (key.shortcut)
                t.emplace(key.code, QString::fromUtf16(key.name));
        }
        return t;
    }();
    return table;
}

// Searches the whole table, not names(), so that keys such as Return still get a readable text.
std::optional<QString> label(std::uint32_t keyCode)
{
    for (const Key& key : keys) {
        if (key.code == keyCode)
            return QString::fromUtf16(key.name);
    }
    return std::nullopt;
}

// The two numberings overlap, so mixing them up gives a wrong key rather than an error: 28 here is
// the 8 key and gives 9, while 28 as an evdev number is Return.
std::optional<std::uint32_t> linuxKeyCode(std::uint32_t keyCode)
{
    for (const Key& key : keys) {
        if (key.code == keyCode)
            return key.evdev;
    }
    return std::nullopt;
}

// The inverse of linuxKeyCode over the same rows: 5 gives 21, the 4 key. Keys that no shortcut may
// use are translated too, so a result does not mean the key can be bound.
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
