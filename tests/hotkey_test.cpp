/*
 * Checks that a hotkey, a raw key code plus a bit mask of modifiers, is shown, judged and stored
 * correctly. Display text and the Linux key mapping come from the code alone, while conflicts are
 * judged against a HotkeySet, which holds at most one hotkey per action. The tests build hotkeys
 * from raw numbers, run them through tables of cases and compare whole results, so an expected
 * value often depends on the default bindings. JSON tests then take sets through decoding and
 * encoding, including input that must be refused.
 */
#include "core/settings/hotkey.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <set>

using namespace omrel;

namespace {

using M = Hotkey::Modifiers;

// Takes the mask as a plain integer so that tests can pass bits outside the named modifiers, such
// as 64 or 4096, and even -1.
Hotkey key(std::uint32_t code, std::int64_t modifiers)
{
    return {code, M(modifiers)};
}

// Malformed text yields an empty object here, because a null QJsonDocument has no members. A typo
// in a test string therefore reads like "{}", which decodes to an empty set and not to a failure.
QJsonValue parse(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST(HotkeyTest, DisplayUsesLinuxNames)
{
    struct Case {
        std::uint32_t code;
        std::int64_t modifiers;
        const char16_t* shown;
    };
    // The mask adds up as control 1, option 2, shift 4 and command 8, so 15 holds all four and 9
    // is Ctrl+Super. Codes are key positions, not characters: 21 is the key shown as 4, and 0 is a
    // real key, A, not a missing one.
    const Case cases[] = {
        {21, M::control | M::shift, u"Ctrl+Shift+4"},
        {49, 15, u"Ctrl+Alt+Shift+Super+Space"}, // always in this order
        {49, 0, u"Space"},
        {0, M::command | M::control, u"Ctrl+Super+A"},
        {42, M::option | 64, u"Alt+\\"}, // bits beyond the four are not shown
        {27, M::control, u"Ctrl+-"},
        {24, M::control, u"Ctrl+="},
        {50, M::shift, u"Shift+`"},
        {113, M::option, u"Alt+F15"},
        // Keys no shortcut may use still have their names, for the messages that show them.
        {36, M::command, u"Super+Return"},
        {48, M::option, u"Alt+Tab"},
        {51, M::control, u"Ctrl+Backspace"},
        {117, M::control, u"Ctrl+Delete"},
        {53, 0, u"Escape"},
        {114, M::control, u"Ctrl+Insert"},
        {115, M::control, u"Ctrl+Home"},
        {119, M::control, u"Ctrl+End"},
        {116, M::control, u"Ctrl+Page Up"},
        {121, M::control, u"Ctrl+Page Down"},
        {123, M::command, u"Super+Left"},
        {126, M::command, u"Super+Up"},
        {90, M::control, u"Ctrl+F20"},
        {87, M::control, u"Ctrl+Keypad 5"},
        {69, M::control, u"Ctrl+Keypad +"},
        {76, M::option, u"Alt+Keypad Enter"},
        {71, 0, u"Num Lock"},
        // A key we cannot name.
        {200, M::shift, u"Shift+#200"},
        {10, M::control, u"Ctrl+#10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key(c.code, c.modifiers).display(), QString::fromUtf16(c.shown)) << c.code;
}

TEST(HotkeyTest, KeyTable)
{
    const auto& names = KeyCode::names();
    EXPECT_EQ(names.size(), 63u);
    for (const auto& [code, name] : names) {
        // The size check comes first because the letter F also starts with F: "F" must count as a
        // one-character name, "F15" as a wide one.
        const bool wide = name == "Space" || (name.size() > 1 && name.startsWith(u'F'));
        EXPECT_EQ(name.size() == 1, !wide) << code;
    }
    EXPECT_EQ(Hotkey::keyName(50), QStringLiteral("`"));
    // Return has a label for messages but no entry in names(), which is why keyName gives nothing
    // for it.
    EXPECT_EQ(Hotkey::keyName(KeyCode::returnKey), std::nullopt);

    // Every key maps to a distinct Linux key and back.
    std::set<std::uint32_t> linuxCodes;
    for (const auto& [code, name] : names) {
        const auto evdev = KeyCode::linuxKeyCode(code);
        ASSERT_TRUE(evdev) << code;
        // Insertion fails if an earlier key already took the same Linux code, since two such keys
        // could not be told apart on the way back.
        EXPECT_TRUE(linuxCodes.insert(*evdev).second) << code;
        EXPECT_EQ(KeyCode::fromLinuxKeyCode(*evdev), code);
    }
    // So does every other key we can name; a key we cannot name has no Linux key.
    for (std::uint32_t code = 0; code < 256; ++code) {
        const auto evdev = KeyCode::linuxKeyCode(code);
        EXPECT_EQ(evdev.has_value(), KeyCode::label(code).has_value()) << code;
        // Keys from names() are already in linuxCodes and would fail as duplicates of themselves.
        // Keeping the same set across both loops also catches a clash between a key in names() and
        // one outside it.
        if (evdev && !names.contains(code)) {
            EXPECT_TRUE(linuxCodes.insert(*evdev).second) << code;
            EXPECT_EQ(KeyCode::fromLinuxKeyCode(*evdev), code);
        }
    }
    EXPECT_EQ(KeyCode::linuxKeyCode(0), 30u);              // A
    EXPECT_EQ(KeyCode::linuxKeyCode(KeyCode::digit4), 5u); // 4
    EXPECT_EQ(KeyCode::linuxKeyCode(KeyCode::escape), 1u);
    EXPECT_EQ(KeyCode::linuxKeyCode(10), std::nullopt);
}

TEST(HotkeyTest, Problems)
{
    using namespace hotkey_problem;
    const auto& defaults = HotkeySet::defaults();
    // Text and window share one hotkey, which set() accepts without complaint. The set is changed
    // from the defaults, so area keeps its own binding.
    HotkeySet twoHolders = defaults;
    twoHolders.set(HotkeyAction::text, key(0, M::command));
    twoHolders.set(HotkeyAction::window, key(0, M::command));

    struct Case {
        const HotkeySet& set;
        Hotkey hotkey;
        HotkeyAction action;
        std::optional<HotkeySet::Problem> expected;
    };
    // Shift+Super+4 is reserved, with or without Ctrl, but adding Alt frees it. An action's own
    // current hotkey is no conflict: area may keep Ctrl+Shift+4. With two holders, window is the
    // one reported. Comparison uses the raw mask, so command | 16 does not clash with command,
    // though both would display alike.
    const Case cases[] = {
        {defaults, key(21, M::shift | M::command), HotkeyAction::area, ReservedBySystem{}},
        {defaults, key(21, M::control | M::shift | M::command), HotkeyAction::text,
         ReservedBySystem{}},
        {defaults, key(21, M::option | M::shift | M::command), HotkeyAction::area, std::nullopt},
        {defaults, key(26, M::shift | M::command), HotkeyAction::area, std::nullopt},
        {defaults, key(21, M::shift), HotkeyAction::area, Invalid{}},
        {defaults, key(36, M::command), HotkeyAction::area, Invalid{}},
        {defaults, key(20, M::shift), HotkeyAction::area, Invalid{}},
        {defaults, key(23, M::control | M::shift), HotkeyAction::area,
         UsedBy{HotkeyAction::window}},
        {defaults, key(21, M::control | M::shift), HotkeyAction::area, std::nullopt},
        {defaults, key(21, M::control | M::shift | M::option), HotkeyAction::text, std::nullopt},
        {twoHolders, key(0, M::command), HotkeyAction::area, UsedBy{HotkeyAction::window}},
        {twoHolders, key(0, M::command | 16), HotkeyAction::area, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].set.problem(cases[i].hotkey, cases[i].action), cases[i].expected) << i;

    // Shift+Super+3 bound elsewhere is reported as reserved, not as used.
    HotkeySet reserved;
    reserved.set(HotkeyAction::window, key(20, M::shift | M::command));
    EXPECT_EQ(reserved.problem(key(20, M::shift | M::command), HotkeyAction::area),
              HotkeySet::Problem(ReservedBySystem{}));
}

TEST(HotkeySetTest, DefaultsAndBindings)
{
    const auto& defaults = HotkeySet::defaults();
    EXPECT_EQ(defaults[HotkeyAction::area]->display(), "Ctrl+Shift+4");
    EXPECT_EQ(defaults[HotkeyAction::window]->display(), "Ctrl+Shift+5");
    EXPECT_EQ(defaults[HotkeyAction::fullScreen]->display(), "Ctrl+Shift+3");
    EXPECT_EQ(defaults[HotkeyAction::text]->display(), "Ctrl+Shift+2");
    for (const auto action : allHotkeyActions)
        EXPECT_EQ(defaults[action]->modifiers.rawValue, 5);

    HotkeySet set = defaults;
    // Setting nullopt unbinds the action, and an unbound action makes the set unequal to the
    // defaults; it does not fall back to them.
    set.set(HotkeyAction::area, std::nullopt);
    EXPECT_EQ(set[HotkeyAction::area], std::nullopt);
    EXPECT_NE(set, defaults);
    EXPECT_EQ(fromString<HotkeyAction>(u"fullScreen"), HotkeyAction::fullScreen);
    EXPECT_EQ(fromString<HotkeyAction>(u"FullScreen"), std::nullopt);
}

TEST(HotkeySetTest, Json)
{
    const auto read = [](const char* text) { return fromJson<HotkeySet>(parse(text)); };
    // An unknown action such as "zoom" is dropped and the rest of the set survives, provided its
    // value is itself a well-formed hotkey.
    const auto mixed =
        read(R"({"area": {"keyCode": 0, "modifiers": 9}, "zoom": {"keyCode": 1, "modifiers": 8}})");
    ASSERT_TRUE(mixed);
    HotkeySet expected;
    expected.set(HotkeyAction::area, key(0, 9));
    EXPECT_EQ(*mixed, expected);
    EXPECT_EQ(mixed->bindings.at(HotkeyAction::area).display(), "Ctrl+Super+A");

    EXPECT_EQ(read("{}"), HotkeySet{});
    EXPECT_EQ(read(R"({"text": {"keyCode": 1, "modifiers": 4096, "x": 1}})")
                  ->bindings.at(HotkeyAction::text)
                  .modifiers.rawValue,
              4096);
    // One bad entry rejects the whole set. The first case lacks modifiers and fails even under an
    // unknown action; 4294967296 is one more than a 32-bit key code can hold.
    const char* broken[] = {
        R"({"zoom": {"keyCode": 1}})",
        R"({"area": {"keyCode": -1, "modifiers": 1}})",
        R"({"area": {"keyCode": 4294967296, "modifiers": 1}})",
        R"({"area": {"keyCode": "1", "modifiers": 1}})",
        R"({"area": {"keyCode": 1, "modifiers": 1.5}})",
        R"({"area": {"keyCode": 1, "modifiers": [1]}})",
        R"({"area": null})",
    };
    for (const char* text : broken)
        EXPECT_FALSE(read(text).has_value()) << text;
    EXPECT_FALSE(fromJson<HotkeySet>(QJsonValue(QJsonArray())).has_value());

    HotkeySet onlyText;
    // The largest key code and a mask with all bits set must survive the round trip unchanged.
    onlyText.set(HotkeyAction::text, key(4294967295u, -1));
    const QJsonObject encoded = toJson(onlyText).toObject();
    // Unbound actions are left out of the object and not written as null, which the reader would
    // refuse.
    EXPECT_EQ(encoded.keys(), QStringList{"text"});
    EXPECT_EQ(fromJson<HotkeySet>(encoded), onlyText);
}
