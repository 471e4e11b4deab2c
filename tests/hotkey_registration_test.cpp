/*
 * Follows a set of shortcuts from the user's choice to the keys taken from the X server. Planning
 * marks bindings that are invalid or already used, the hotkey center tries to register the rest
 * and returns failures, and those become one message for each action. The later tests cover the
 * X11 arithmetic beneath: finding the modifier bits in the keyboard's mapping, building the mask
 * to grab, adding a variant for each lock state and telling new presses from auto-repeat. Plain
 * tables stand for the server's answers, so none of it needs a display.
 */
#include "platform/hotkey_registration.hpp"
#include "platform/hotkeys_x11.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace omrel;

namespace {

using M = Hotkey::Modifiers;
using A = HotkeyAction;

// Kept as raw bits rather than as M, so that a case can add bits that belong to no modifier, such
// as 64.
constexpr std::int64_t controlShift = M::control | M::shift;

// Actions that are not listed stay unbound, and an unbound action shows up in neither the plan nor
// the failures.
HotkeySet bindings(std::initializer_list<std::pair<A, Hotkey>> entries)
{
    HotkeySet set;
    for (const auto& [action, hotkey] : entries)
        set.set(action, hotkey);
    return set;
}

Hotkey key(std::uint32_t code, std::int64_t modifiers)
{
    return {code, M(modifiers)};
}

// The modifier mapping of a stock X server: Alt and Meta on Mod1, NumLock on Mod2, Super and
// Hyper on Mod4, AltGr on Mod5, ScrollLock on none.
const std::array<std::vector<std::uint32_t>, 8> stockRows = {{
    {0xffe1, 0xffe2},                                   // Shift
    {0xffe5},                                           // Lock
    {0xffe3, 0xffe4},                                   // Control
    {x11::keysym::altL, x11::keysym::altR, 0xffe7},     // Mod1
    {x11::keysym::numLock},                             // Mod2
    {},                                                 // Mod3
    {x11::keysym::superL, x11::keysym::superR, 0xffed}, // Mod4
    {0xfe03, 0xff7e},                                   // Mod5
}};

} // namespace

TEST(HotkeyRegistrationTest, PlanFindsBindingsThatCannotWork)
{
    const Hotkey four = key(KeyCode::digit4, controlShift);
    // Shift with a digit is what typing a symbol takes, and it does not count as a valid shortcut.
    const Hotkey shiftOnly = key(KeyCode::digit3, M::shift);
    struct Case {
        const char* name;
        HotkeySet set;
        // An empty problem means that the binding can be registered. The list is compared in
        // order, so the plan has to follow the order of the actions too.
        std::vector<std::pair<A, std::optional<HotkeySet::Problem>>> expected;
    };
    // Where three actions share the same keys, the third names area, which holds them, and not
    // window, which yielded them itself.
    const Case cases[] = {
        {"defaults",
         HotkeySet::defaults(),
         {{A::area, {}}, {A::window, {}}, {A::fullScreen, {}}, {A::text, {}}}},
        {"unbound actions are left out, an invalid binding is named",
         bindings({{A::window, defaultHotkey(A::window)}, {A::text, shiftOnly}}),
         {{A::window, {}}, {A::text, hotkey_problem::Invalid{}}}},
        {"the later of two equal bindings yields to the earlier",
         bindings({{A::area, four}, {A::window, four}, {A::text, four}}),
         {{A::area, {}},
          {A::window, hotkey_problem::UsedBy{A::area}},
          {A::text, hotkey_problem::UsedBy{A::area}}}},
        {"bits beyond the four modifiers do not make a binding different",
         bindings({{A::window, four}, {A::fullScreen, key(KeyCode::digit4, controlShift | 64)}}),
         {{A::window, {}}, {A::fullScreen, hotkey_problem::UsedBy{A::window}}}},
        {"one more modifier does",
         bindings({{A::area, four}, {A::window, key(KeyCode::digit4, controlShift | M::option)}}),
         {{A::area, {}}, {A::window, {}}}},
        {"an invalid binding holds nothing for later ones",
         bindings({{A::area, key(0, M::shift)}, {A::window, key(0, M::shift)}}),
         {{A::area, hotkey_problem::Invalid{}}, {A::window, hotkey_problem::Invalid{}}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<A, std::optional<HotkeySet::Problem>>> got;
        for (const auto& planned : planHotkeys(c.set)) {
            // A binding with a problem still carries its keys unchanged in the plan.
            EXPECT_EQ(planned.hotkey, c.set[planned.action]) << c.name;
            got.emplace_back(planned.action, planned.problem);
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(HotkeyRegistrationTest, ErrorMessagesComeFromTheTextTable)
{
    const Strings strings(AppLanguage::en);
    HotkeySet set = HotkeySet::defaults();
    set.set(A::fullScreen, key(KeyCode::digit3, M::shift));
    set.set(A::text, std::nullopt);
    // Written by hand rather than taken from a registration. A failure without a problem of its
    // own, and with the default refusal, means that the keys are held by another program.
    const std::vector<HotkeyFailure> failures = {
        {A::area, std::nullopt},
        {A::window, hotkey_problem::UsedBy{A::area}},
        {A::fullScreen, hotkey_problem::Invalid{}},
        {A::text, std::nullopt}, // unbound meanwhile: nothing to show
    };
    const std::map<A, QString> expected = {
        {A::area, strings.format(S::hotkeyUnavailable, defaultHotkey(A::area).display())},
        {A::window, strings.format(S::hotkeyInUse, strings.name(A::area))},
        {A::fullScreen, strings[S::hotkeyInvalid]},
    };
    EXPECT_EQ(hotkeyErrors(set, failures, strings), expected);
    // The expected map is built from the same text table as the result, so only this line pins the
    // actual wording.
    EXPECT_TRUE(expected.at(A::area).startsWith("Another app already uses "));

    // Without an X11 session nothing is taken by anyone: the message says what is missing. A
    // problem of the binding itself still comes first.
    const std::vector<HotkeyFailure> sessionless = {
        {A::area, std::nullopt, HotkeyRefusal::noX11Session},
        {A::window, hotkey_problem::UsedBy{A::area}, HotkeyRefusal::noX11Session},
    };
    EXPECT_EQ(hotkeyErrors(set, sessionless, strings),
              (std::map<A, QString>{
                  {A::area, "Shortcuts and screenshots work only in an X11 desktop session."},
                  {A::window, strings.format(S::hotkeyInUse, strings.name(A::area))}}));
}

// The unit tests run without an X server, as a program does on a desktop that is not X11.
TEST(HotkeyRegistrationTest, WithoutX11EveryValidBindingFails)
{
    HotkeyCenter center;
    int calls = 0;
    // No key can be grabbed here, so the action must never be called; the count is checked at the
    // end.
    center.setOnAction(&center, [&](A) { ++calls; });

    std::vector<HotkeyFailure> expected;
    for (const auto action : allHotkeyActions)
        expected.push_back({action, std::nullopt, HotkeyRefusal::noX11Session});
    // Failures are compared as a list, so they have to come in the order of allHotkeyActions.
    const auto failures = center.registerSet(HotkeySet::defaults());
    EXPECT_EQ(failures, expected);
    // Every row says so, in either language, and none blames another program.
    for (const auto language : {AppLanguage::en, AppLanguage::nl}) {
        const Strings strings(language);
        const auto errors = hotkeyErrors(HotkeySet::defaults(), failures, strings);
        ASSERT_EQ(errors.size(), allHotkeyActions.size());
        for (const auto& [action, message] : errors)
            EXPECT_EQ(message, strings[S::needsX11Session]) << toString(language).toStdString();
    }

    // Only area gets as far as needing a session. Window repeats area's keys and fullScreen has
    // Shift alone, so both are reported for the binding itself, without the session as refusal.
    // Text is unbound and not reported.
    const auto set = bindings({{A::area, defaultHotkey(A::area)},
                               {A::window, defaultHotkey(A::area)},
                               {A::fullScreen, key(KeyCode::digit3, M::shift)}});
    EXPECT_EQ(center.registerSet(set),
              (std::vector<HotkeyFailure>{{A::area, std::nullopt, HotkeyRefusal::noX11Session},
                                          {A::window, hotkey_problem::UsedBy{A::area}},
                                          {A::fullScreen, hotkey_problem::Invalid{}}}));
    // Has to work although nothing was ever registered, and an empty set afterwards has nothing
    // that could fail.
    center.unregisterAll();
    EXPECT_TRUE(center.registerSet(HotkeySet{}).empty());
    EXPECT_EQ(calls, 0);
}

TEST(HotkeyRegistrationTest, ModifierBitsFollowTheMapping)
{
    // The bit is 1 shifted by the row's index: Alt in row 3 gives 8, NumLock in row 4 gives 16,
    // Super in row 6 gives 64. ScrollLock is in no row and gives 0.
    EXPECT_EQ(x11::modifierBits(stockRows),
              (x11::ModifierBits{.alt = 8, .super = 64, .numLock = 16, .scrollLock = 0}));

    // Moved around: the bits come from where the keys are, not from habit.
    const std::array<std::vector<std::uint32_t>, 8> moved = {{
        {},
        {x11::keysym::numLock}, // Shift, Lock and Control keep their meaning
        {},
        {x11::keysym::superR},
        {},
        {x11::keysym::numLock},
        {x11::keysym::altR},
        {x11::keysym::scrollLock},
    }};
    // NumLock is in rows 1 and 5, but row 1 is Lock and is passed over, so it gets 32. Alt and
    // Super are found by their right-hand keys alone, in rows 6 and 3, which gives 64 and 8.
    EXPECT_EQ(x11::modifierBits(moved),
              (x11::ModifierBits{.alt = 64, .super = 8, .numLock = 32, .scrollLock = 128}));
    EXPECT_EQ(x11::modifierBits({}), x11::ModifierBits{});
}

TEST(HotkeyRegistrationTest, GrabMaskNamesPhysicalModifiers)
{
    const auto bits = x11::modifierBits(stockRows);
    struct Case {
        std::int64_t modifiers;
        // Empty when the keyboard lacks one of the modifiers asked for.
        std::optional<std::uint16_t> mask;
    };
    // Control and Shift have fixed bits, 4 and 1, while option and command go through the mapping
    // to Alt's 8 and Super's 64. The 256 in the third case names no modifier and is dropped, which
    // leaves 4 + 8 + 1 + 64 = 77.
    const Case cases[] = {
        {controlShift, x11::controlMask | x11::shiftMask},
        {M::option | M::command, 8 | 64},
        {M::control | M::option | M::shift | M::command | 256, 4 | 8 | 1 | 64},
        {M::command, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(x11::grabMask(M(c.modifiers), bits), c.mask) << c.modifiers;

    // A modifier the keyboard does not have cannot be grabbed.
    const x11::ModifierBits noSuper{.alt = 8, .super = 0, .numLock = 16, .scrollLock = 0};
    // Leaving Super out and grabbing with Shift alone would take a different shortcut from the one
    // that was chosen, so there is no mask at all.
    EXPECT_EQ(x11::grabMask(M(M::command | M::shift), noSuper), std::nullopt);
    EXPECT_EQ(x11::grabMask(M(M::control), noSuper), x11::controlMask);
}

TEST(HotkeyRegistrationTest, LockVariantsCoverEveryLockState)
{
    const std::uint16_t mask = x11::controlMask | x11::shiftMask;
    struct Case {
        const char* name;
        x11::ModifierBits bits;
        std::set<std::uint16_t> variants;
    };
    // X matches a grab on the exact modifier state, so a shortcut needs one grab for each
    // combination of locks, or it would stop working with NumLock on. The mask is 5 and CapsLock
    // is 2: with NumLock at 16 that makes 5, 7, 21 and 23, and a third lock doubles it to eight.
    // In the last case NumLock shares Super's bit and ScrollLock shares CapsLock's, so only 5 and
    // 7 remain.
    const Case cases[] = {
        {"CapsLock and NumLock",
         x11::modifierBits(stockRows),
         {mask, mask | 2, mask | 16, mask | 2 | 16}},
        {"with ScrollLock too",
         {.alt = 8, .super = 64, .numLock = 16, .scrollLock = 128},
         {mask, mask | 2, mask | 16, mask | 128, mask | 2 | 16, mask | 2 | 128, mask | 16 | 128,
          mask | 2 | 16 | 128}},
        {"a lock on the same modifier as Super or another lock is not varied",
         {.alt = 8, .super = 64, .numLock = 64, .scrollLock = 2},
         {mask, mask | 2}},
    };
    for (const auto& c : cases) {
        const auto variants = x11::lockVariants(mask, c.bits);
        EXPECT_EQ(variants.front(), mask) << c.name;
        EXPECT_EQ(std::set(variants.begin(), variants.end()), c.variants) << c.name;
        // The set above hides duplicates; comparing the sizes shows that no variant is listed
        // twice, which would grab the same keys again.
        EXPECT_EQ(variants.size(), c.variants.size()) << c.name;
    }
}

TEST(HotkeyRegistrationTest, RepeatFilterPassesOnlyNewPresses)
{
    enum Kind { press, release };
    struct Step {
        Kind kind;
        std::uint8_t keycode;
        std::uint32_t time;
        bool fresh; // for presses
    };
    // The steps run through one filter, so each depends on those before it. Key 13 is new at 100
    // and held at 760 and 800, as no release came between. Released at 900, it is new at 1500. The
    // release at 2160 is followed by a press with the same time, which marks a repeat; the one at
    // 2200 is followed by a press at 2500, which is new.
    const Step steps[] = {
        {press, 13, 100, true},   {press, 13, 760, false}, // detectable auto-repeat: presses only
        {press, 13, 800, false},  {press, 14, 810, true},  // another key is its own
        {release, 13, 900, {}},   {press, 13, 1500, true}, // pressed again
        {release, 13, 2160, {}}, // plain auto-repeat: release and press at one time
        {press, 13, 2160, false}, {release, 13, 2200, {}}, {press, 13, 2500, true},
    };
    x11::RepeatFilter filter;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        if (step.kind == press)
            EXPECT_EQ(filter.press(step.keycode, step.time), step.fresh) << "step " << i;
        else
            filter.release(step.keycode, step.time);
    }
    // A key whose release never came is free again after a new registration.
    filter.clear();
    // Key 13 was last pressed at 2500 and not released, so without the clear this press would
    // count as a repeat.
    EXPECT_TRUE(filter.press(13, 2600));
}
