/*
 * Sorts a key press into what it means for recording a shortcut. A modifier or lock key is
 * recognised first. The remaining keys get a key code, from the scan code if there is one and
 * otherwise by turning the Qt key into a label and looking that label up in a reversed table. The
 * code then decides between clearing, stopping and offering a shortcut.
 */
#include "app/settings/recorded_key.hpp"

#include <QKeyEvent>

#include <map>

namespace omrel {

namespace {

// X keycodes are the Linux input codes moved up by this much.
constexpr quint32 x11KeycodeOffset = 8;

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock: return true;
    default: return false;
    }
}

// Linux input codes of the same keys, for an event whose Qt key the layout turned into
// something else.
bool isModifierScanCode(quint32 linuxCode)
{
    switch (linuxCode) {
    case 29:  // left Ctrl
    case 97:  // right Ctrl
    case 42:  // left Shift
    case 54:  // right Shift
    case 56:  // left Alt
    case 100: // right Alt (AltGr)
    case 125: // left Super
    case 126: // right Super
    case 58:  // Caps Lock
    case 69:  // Num Lock
    case 70:  // Scroll Lock
        return true;
    default: return false;
    }
}

// The label the key table gives each code, turned around.
const std::map<QString, std::uint32_t>& codesByLabel()
{
    // Built on the first call and kept; C++ makes the initialisation of a local static run once
    // even with several threads.
    static const std::map<QString, std::uint32_t> table = [] {
        std::map<QString, std::uint32_t> t;
        for (std::uint32_t code = 0; code < 256; ++code) {
            // Codes without a label are skipped. emplace keeps an existing entry, so if two codes
            // share a label the lower one wins.
            if (const auto label = KeyCode::label(code))
                t.emplace(*label, code);
        }
        return t;
    }();
    return table;
}

// The texts are lookup keys for codesByLabel and have to match the labels of KeyCode::label letter
// for letter; a different spelling makes the key unknown. The keypad flag matters just for the
// printable keys at the end.
std::optional<QString> labelOfQtKey(int key, bool keypad)
{
    // Relies on Qt numbering the function keys without gaps: F5 is four past F1, and 4 + 1 gives
    // "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Space: return QStringLiteral("Space");
    case Qt::Key_Return: return QStringLiteral("Return");
    case Qt::Key_Enter: return QStringLiteral("Keypad Enter");
    // Qt reports Shift+Tab as Backtab; both are the same key, and the Shift is carried by the
    // modifiers.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return QStringLiteral("Tab");
    case Qt::Key_Backspace: return QStringLiteral("Backspace");
    case Qt::Key_Escape: return QStringLiteral("Escape");
    case Qt::Key_Delete: return QStringLiteral("Delete");
    case Qt::Key_Insert: return QStringLiteral("Insert");
    case Qt::Key_Home: return QStringLiteral("Home");
    case Qt::Key_End: return QStringLiteral("End");
    case Qt::Key_PageUp: return QStringLiteral("Page Up");
    case Qt::Key_PageDown: return QStringLiteral("Page Down");
    case Qt::Key_Left: return QStringLiteral("Left");
    case Qt::Key_Right: return QStringLiteral("Right");
    case Qt::Key_Up: return QStringLiteral("Up");
    case Qt::Key_Down: return QStringLiteral("Down");
    case Qt::Key_NumLock: return QStringLiteral("Num Lock");
    default: break;
    }
    // Printable keys: Qt's key is the character's upper-case code point.
    if (key > 0x20 && key < 0x7f) {
        // Key_5 is 0x35, so it gives "5", or "Keypad 5" when the keypad flag is set.
        const QString character(QChar(static_cast<char16_t>(key)));
        return keypad ? QStringLiteral("Keypad ") + character : character;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> keyCodeFromQtKey(int key, bool keypad)
{
    const auto label = labelOfQtKey(key, keypad);
    if (!label)
        return std::nullopt;
    const auto& table = codesByLabel();
    if (const auto found = table.find(*label); found != table.end())
        return found->second;
    return std::nullopt;
}

// Bits other than these four, such as the keypad's, are dropped, so they cannot make two equal
// shortcuts differ.
Hotkey::Modifiers modifiersFromQt(Qt::KeyboardModifiers modifiers)
{
    using M = Hotkey::Modifiers;
    std::int64_t raw = 0;
    if (modifiers & Qt::ControlModifier)
        raw |= M::control;
    if (modifiers & Qt::AltModifier)
        raw |= M::option;
    if (modifiers & Qt::ShiftModifier)
        raw |= M::shift;
    if (modifiers & Qt::MetaModifier)
        raw |= M::command;
    return M(raw);
}

RecordedKey RecordedKey::from(const QKeyEvent& event)
{
    const quint32 scanCode = event.nativeScanCode();
    // Qt reports 0 when there is no scan code. Asking for more than 8 also keeps the unsigned
    // subtraction from wrapping around. X keycode 37 becomes 29, the left Ctrl in the list above.
    const bool hasScanCode = scanCode > x11KeycodeOffset;
    const quint32 linuxCode = hasScanCode ? scanCode - x11KeycodeOffset : 0;

    // Either test is enough. The hotkey is left at its default, as a modifier alone makes no
    // shortcut.
    if (isModifierKey(event.key()) || (hasScanCode && isModifierScanCode(linuxCode)))
        return {Kind::modifier, {}};

    // The two sources are not mixed: a scan code that has no key code is not tried again through
    // the Qt key.
    std::optional<std::uint32_t> code =
        hasScanCode ? KeyCode::fromLinuxKeyCode(linuxCode)
                    : keyCodeFromQtKey(event.key(), event.modifiers() & Qt::KeypadModifier);
    const Hotkey hotkey{code.value_or(unknownKeyCode), modifiersFromQt(event.modifiers())};
    // These tests use code and not the hotkey, and an empty code equals neither key, so an unknown
    // key ends up as a shortcut with unknownKeyCode. Modifiers are ignored here: Shift+Escape
    // stops the recording as well.
    if (code == KeyCode::deleteKey || code == KeyCode::forwardDelete)
        return {Kind::turnOff, hotkey};
    if (code == KeyCode::escape)
        return {Kind::stop, hotkey};
    return {Kind::shortcut, hotkey};
}

} // namespace omrel
