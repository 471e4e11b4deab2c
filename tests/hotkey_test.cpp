#include "core/hotkey.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <set>

using namespace omrel;

namespace {

using M = Hotkey::Modifiers;

Hotkey key(std::uint32_t code, std::int64_t modifiers)
{
    return {code, M(modifiers)};
}

QJsonValue parse(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST(HotkeyTest, Display)
{
    EXPECT_EQ(key(21, M::control | M::shift).display(), QStringLiteral("\u2303\u21E74"));
    EXPECT_EQ(key(36, M::command).display(), QStringLiteral("\u2318#36"));
    EXPECT_EQ(key(49, 0).display(), "Space");
    EXPECT_EQ(key(49, 15).display(), QStringLiteral("\u2303\u2325\u21E7\u2318Space"));
    EXPECT_EQ(key(200, M::shift).display(), QStringLiteral("\u21E7#200"));
    EXPECT_EQ(key(42, M::option | 64).display(), QStringLiteral("\u2325\\"));
}

TEST(HotkeyTest, KeyTable)
{
    const auto& names = KeyCode::names();
    EXPECT_EQ(names.size(), 63u);
    for (const auto& [code, name] : names) {
        const bool wide = name == "Space" || (name.size() > 1 && name.startsWith(u'F'));
        EXPECT_EQ(name.size() == 1, !wide) << code;
    }
    EXPECT_EQ(Hotkey::keyName(50), QStringLiteral("`"));
    EXPECT_EQ(Hotkey::keyName(KeyCode::returnKey), std::nullopt);

    // Every key maps to a distinct Linux key and back.
    std::set<std::uint32_t> linuxCodes;
    for (const auto& [code, name] : names) {
        const auto evdev = KeyCode::linuxKeyCode(code);
        ASSERT_TRUE(evdev) << code;
        EXPECT_TRUE(linuxCodes.insert(*evdev).second) << code;
        EXPECT_EQ(KeyCode::fromLinuxKeyCode(*evdev), code);
    }
    EXPECT_EQ(KeyCode::linuxKeyCode(0), 30u);               // A
    EXPECT_EQ(KeyCode::linuxKeyCode(KeyCode::digit4), 5u);  // 4
    EXPECT_EQ(KeyCode::linuxKeyCode(KeyCode::escape), 1u);
    EXPECT_EQ(KeyCode::linuxKeyCode(10), std::nullopt);
}

TEST(HotkeyTest, Problems)
{
    using namespace hotkey_problem;
    const auto& defaults = HotkeySet::defaults();
    HotkeySet twoHolders = defaults;
    twoHolders.set(HotkeyAction::text, key(0, M::command));
    twoHolders.set(HotkeyAction::window, key(0, M::command));

    struct Case {
        const HotkeySet& set;
        Hotkey hotkey;
        HotkeyAction action;
        std::optional<HotkeySet::Problem> expected;
    };
    const Case cases[] = {
        {defaults, key(21, M::shift | M::command), HotkeyAction::area, ReservedBySystem{}},
        {defaults, key(21, M::control | M::shift | M::command), HotkeyAction::text, ReservedBySystem{}},
        {defaults, key(21, M::option | M::shift | M::command), HotkeyAction::area, std::nullopt},
        {defaults, key(26, M::shift | M::command), HotkeyAction::area, std::nullopt},
        {defaults, key(21, M::shift), HotkeyAction::area, Invalid{}},
        {defaults, key(36, M::command), HotkeyAction::area, Invalid{}},
        {defaults, key(20, M::shift), HotkeyAction::area, Invalid{}},
        {defaults, key(23, M::control | M::shift), HotkeyAction::area, UsedBy{HotkeyAction::window}},
        {defaults, key(21, M::control | M::shift), HotkeyAction::area, std::nullopt},
        {defaults, key(21, M::control | M::shift | M::option), HotkeyAction::text, std::nullopt},
        {twoHolders, key(0, M::command), HotkeyAction::area, UsedBy{HotkeyAction::window}},
        {twoHolders, key(0, M::command | 16), HotkeyAction::area, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].set.problem(cases[i].hotkey, cases[i].action), cases[i].expected) << i;

    // ⇧⌘3 bound elsewhere is reported as reserved, not as used.
    HotkeySet reserved;
    reserved.set(HotkeyAction::window, key(20, M::shift | M::command));
    EXPECT_EQ(reserved.problem(key(20, M::shift | M::command), HotkeyAction::area),
              HotkeySet::Problem(ReservedBySystem{}));
}

TEST(HotkeySetTest, DefaultsAndBindings)
{
    const auto& defaults = HotkeySet::defaults();
    EXPECT_EQ(defaults[HotkeyAction::area]->display(), QStringLiteral("\u2303\u21E74"));
    EXPECT_EQ(defaults[HotkeyAction::window]->display(), QStringLiteral("\u2303\u21E75"));
    EXPECT_EQ(defaults[HotkeyAction::fullScreen]->display(), QStringLiteral("\u2303\u21E73"));
    EXPECT_EQ(defaults[HotkeyAction::text]->display(), QStringLiteral("\u2303\u21E72"));
    for (const auto action : allHotkeyActions)
        EXPECT_EQ(defaults[action]->modifiers.rawValue, 5);

    HotkeySet set = defaults;
    set.set(HotkeyAction::area, std::nullopt);
    EXPECT_EQ(set[HotkeyAction::area], std::nullopt);
    EXPECT_NE(set, defaults);
    EXPECT_EQ(fromString<HotkeyAction>(u"fullScreen"), HotkeyAction::fullScreen);
    EXPECT_EQ(fromString<HotkeyAction>(u"FullScreen"), std::nullopt);
}

TEST(HotkeySetTest, Json)
{
    const auto read = [](const char* text) { return fromJson<HotkeySet>(parse(text)); };
    const auto mixed = read(R"({"area": {"keyCode": 0, "modifiers": 9}, "zoom": {"keyCode": 1, "modifiers": 8}})");
    ASSERT_TRUE(mixed);
    HotkeySet expected;
    expected.set(HotkeyAction::area, key(0, 9));
    EXPECT_EQ(*mixed, expected);
    EXPECT_EQ(mixed->bindings.at(HotkeyAction::area).display(), QStringLiteral("\u2303\u2318A"));

    EXPECT_EQ(read("{}"), HotkeySet{});
    EXPECT_EQ(read(R"({"text": {"keyCode": 1, "modifiers": 4096, "x": 1}})")->bindings.at(HotkeyAction::text).modifiers.rawValue,
              4096);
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
    onlyText.set(HotkeyAction::text, key(4294967295u, -1));
    const QJsonObject encoded = toJson(onlyText).toObject();
    EXPECT_EQ(encoded.keys(), QStringList{"text"});
    EXPECT_EQ(fromJson<HotkeySet>(encoded), onlyText);
}
