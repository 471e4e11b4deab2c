/*
 * Checks global hot keys against a real X server. A test registers a set of bindings with the
 * centre, types combinations through xdotool, and compares the actions collected in `received`
 * with the exact list it expects. A second X connection plays another program: it takes
 * combinations first, or probes whether the centre still holds them. Key presses arrive
 * asynchronously, so a test ends its typing with a marker combination, and only after that action
 * has come can the absence of others be judged.
 */
#include "core/settings/strings.hpp"
#include "platform/hotkeys_x11.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace omrel;

namespace {

using M = Hotkey::Modifiers;
using A = HotkeyAction;

// The same two modifiers in two forms: these bits are for the program's own `Hotkey`, while
// `controlShiftMask` is what the X server takes in a grab.
constexpr std::int64_t controlShift = M::control | M::shift;
// X keycodes of the stock keymap: evdev + 8.
constexpr std::uint8_t key4 = 13, key5 = 14, key7 = 16;
constexpr std::uint16_t controlShiftMask = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

// An ASSERT in a helper leaves only the helper. The test is marked failed but runs on.
void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << arguments.join(' ').toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

void press(const QString& keys)
{
    xdotool({QStringLiteral("key"), keys});
}

// Another program on the same X server, with a connection of its own.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr))
    {
        // Grabs are made on the root window, so they apply whichever window has the focus.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool connected() const { return xcb_connection_has_error(connection_) == 0; }

    // False when someone else holds the combination.
    bool grab(std::uint8_t keycode, std::uint16_t modifiers)
    {
        // The checked form lets the refusal be fetched below as this request's own error, where
        // the plain form would put it among the connection's events.
        const auto cookie = xcb_grab_key_checked(connection_, 0, root_, modifiers, keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        std::free(error);
        return error == nullptr;
    }

    void ungrab(std::uint8_t keycode, std::uint16_t modifiers)
    {
        xcb_ungrab_key(connection_, keycode, root_, modifiers);
        // Sends the request without waiting for an answer. The server handles one connection's
        // requests in order, so a later grab from this client already finds the key released.
        xcb_flush(connection_);
    }

    // Whether the combination with every lock state is free to take.
    bool canGrabEveryVariant(std::uint8_t keycode, std::uint16_t modifiers)
    {
        // X matches a grab on the exact modifier state, so each lock state needs its own. For
        // Control+Shift (5) with Caps Lock (2) and Num Lock (16) the masks are 5, 7, 21 and 23.
        // The `0u +` gives the braced list a single type.
        for (const unsigned locks : {0u, 0u + XCB_MOD_MASK_LOCK, 0u + XCB_MOD_MASK_2,
                                     0u + (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
            if (!grab(keycode, modifiers | locks))
                return false;
            // Each variant is released before the next is tried, so the probe leaves nothing held,
            // even when it stops early. It also drops a grab this client held before the call.
            ungrab(keycode, modifiers | locks);
        }
        return true;
    }

    // The modifier and lock state of the keyboard now.
    std::uint16_t modifierState()
    {
        const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr),
            &std::free);
        // The mask can also carry pointer buttons, so callers pick out the bits they need. Without
        // a reply it is 0, which looks the same as no modifiers.
        return reply ? reply->mask : 0;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// Counts the presses of one key that reach the program, before the centre sees them.
class PressCounter final : public QAbstractNativeEventFilter {
public:
    explicit PressCounter(std::uint8_t keycode) : keycode_(keycode)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The type is compared first, so the message is read as an xcb event only when it is one.
        // The mask 0x7f drops the top bit, which marks events sent by another client.
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<const xcb_key_press_event_t*>(event)->detail == keycode_)
            ++presses;
        // False lets the event travel on, so counting does not keep it from the centre.
        return false;
    }

    int presses = 0;

private:
    std::uint8_t keycode_;
};

Hotkey key(std::uint32_t code, std::int64_t modifiers)
{
    return {code, M(modifiers)};
}

HotkeySet bindings(std::initializer_list<std::pair<A, Hotkey>> entries)
{
    HotkeySet set;
    for (const auto& [action, hotkey] : entries)
        set.set(action, hotkey);
    return set;
}

// `center` is held by pointer so that a test can destroy it early and look at what remains
// grabbed.
class HotkeyCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(other.connected());
        center->setOnAction(center.get(), [this](A action) { received.push_back(action); });
    }

    // Waits, within bounds, until `count` actions have arrived in all.
    bool waitForActions(std::size_t count)
    {
        // The count is of all actions since the test began, so a caller waiting for one more
        // passes the earlier size plus one.
        return QTest::qWaitFor([&] { return received.size() >= count; }, 5000);
    }

    // Presses the keys of `marker` and waits for its action. Actions are delivered in the order
    // of their key presses, so whatever the presses before it caused has arrived by then.
    void settleWith(const QString& keys, A marker)
    {
        // The search below covers the whole list, so a marker that had already arrived would end
        // the wait at once. Choose an action the test has not triggered before.
        press(keys);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return std::ranges::find(received, marker) != received.end(); }, 5000))
            << keys.toStdString();
    }

    OtherClient other;
    std::unique_ptr<HotkeyCenter> center = std::make_unique<HotkeyCenter>();
    std::vector<A> received;
};

} // namespace

TEST_F(HotkeyCenterTest, ShortcutArrivesWhateverLocksAreOn)
{
    ASSERT_TRUE(center->registerSet(HotkeySet::defaults()).empty());

    struct Case {
        QStringList locks;
        std::uint16_t state;
    };
    const Case cases[] = {
        {{}, 0},
        {{QStringLiteral("Num_Lock")}, XCB_MOD_MASK_2},
        {{QStringLiteral("Caps_Lock")}, XCB_MOD_MASK_LOCK},
        {{QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")},
         XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK},
    };
    for (const auto& c : cases) {
        const std::size_t before = received.size();
        for (const auto& lock : c.locks)
            press(lock);
        // Proves that the locks really are on. Otherwise a lock key that did nothing would let the
        // case pass as the plain one.
        ASSERT_EQ(other.modifierState() & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), c.state);

        press(QStringLiteral("ctrl+shift+4"));
        EXPECT_TRUE(waitForActions(before + 1)) << c.locks.join('+').toStdString();

        // Lock keys toggle, so a second press turns them off and the next case starts from a clean
        // state.
        for (const auto& lock : c.locks)
            press(lock);
    }
    // The four cases must give exactly four area actions before the marker; a combination that
    // fired twice would show up in the list.
    settleWith(QStringLiteral("ctrl+shift+5"), A::window);
    EXPECT_EQ(received, (std::vector<A>{A::area, A::area, A::area, A::area, A::window}));
}

// Option is typed as Alt and command as Super. Key code 0 is a real key, A, and must not be taken
// for an empty binding.
TEST_F(HotkeyCenterTest, ModifiersNamePhysicalKeys)
{
    const auto set = bindings({
        {A::area, key(0 /* A */, M::option | M::command)},
        {A::window, key(49 /* Space */, M::control)},
        {A::fullScreen, key(111 /* F12 */, M::control | M::option | M::shift | M::command)},
        {A::text, key(50 /* ` */, controlShift)},
    });
    ASSERT_TRUE(center->registerSet(set).empty());

    // Control+A is not Alt+Super+A, and Ctrl+Shift+4 is nobody's here.
    press(QStringLiteral("ctrl+a"));
    // Area has this combination in the default set, but the set registered here gives area another
    // one, so nothing may fire.
    press(QStringLiteral("ctrl+shift+4"));
    press(QStringLiteral("alt+super+a"));
    press(QStringLiteral("ctrl+space"));
    press(QStringLiteral("ctrl+alt+shift+super+F12"));
    settleWith(QStringLiteral("ctrl+shift+grave"), A::text);
    EXPECT_EQ(received, (std::vector<A>{A::area, A::window, A::fullScreen, A::text}));
}

TEST_F(HotkeyCenterTest, HeldKeyFiresOnce)
{
    ASSERT_TRUE(center->registerSet(HotkeySet::defaults()).empty());
    // Counts by keycode alone, whatever the modifiers, and so sees the repeats that the centre
    // must swallow.
    PressCounter counter(key4);

    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+shift+4")});
    // The server repeats a held key after its delay; wait for a few repeats to have come by.
    const bool repeated = QTest::qWaitFor([&] { return counter.presses >= 3; }, 5000);
    // Released before the result is asserted, so a failure does not leave the keys down for the
    // tests that follow.
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+shift+4")});
    ASSERT_TRUE(repeated);

    // Pressed again after the release, it fires again; the repeats did not.
    press(QStringLiteral("ctrl+shift+4"));
    settleWith(QStringLiteral("ctrl+shift+5"), A::window);
    EXPECT_EQ(received, (std::vector<A>{A::area, A::area, A::window}));
}

TEST_F(HotkeyCenterTest, CombinationHeldByAnotherProgramFailsForItsActionOnly)
{
    // Only the variant without locks is taken. The three with locks stay free, so the centre can
    // be granted some before it is refused.
    ASSERT_TRUE(other.grab(key5, controlShiftMask));

    const auto failures = center->registerSet(HotkeySet::defaults());
    EXPECT_EQ(failures, (std::vector<HotkeyFailure>{{A::window, std::nullopt}}));
    const Strings strings(AppLanguage::en);
    const auto errors = hotkeyErrors(HotkeySet::defaults(), failures, strings);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.at(A::window),
              "Another app already uses " + defaultHotkey(A::window).display() + ".");

    // The lock variants granted before the refusal were given back.
    other.ungrab(key5, controlShiftMask);
    EXPECT_TRUE(other.canGrabEveryVariant(key5, controlShiftMask));
    // The probe above let go of everything, so the combination is taken again. The next press then
    // belongs to the other program and must bring no window action.
    ASSERT_TRUE(other.grab(key5, controlShiftMask));

    press(QStringLiteral("ctrl+shift+5"));
    settleWith(QStringLiteral("ctrl+shift+4"), A::area);
    EXPECT_EQ(received, std::vector<A>{A::area});
}

TEST_F(HotkeyCenterTest, FormerShortcutsGoQuiet)
{
    ASSERT_TRUE(center->registerSet(HotkeySet::defaults()).empty());
    center->unregisterAll();
    EXPECT_TRUE(other.canGrabEveryVariant(key4, controlShiftMask));
    press(QStringLiteral("ctrl+shift+4"));

    // A new registration replaces the old one: area moves from 4 to 7.
    ASSERT_TRUE(center->registerSet(HotkeySet::defaults()).empty());
    const auto moved =
        bindings({{A::area, key(26 /* 7 */, controlShift)}, {A::text, defaultHotkey(A::text)}});
    ASSERT_TRUE(center->registerSet(moved).empty());
    // The new set has no binding for window, so its former key must be free in all lock states.
    EXPECT_TRUE(other.canGrabEveryVariant(key5, controlShiftMask));
    press(QStringLiteral("ctrl+shift+4"));
    press(QStringLiteral("ctrl+shift+5"));
    press(QStringLiteral("ctrl+shift+7"));
    settleWith(QStringLiteral("ctrl+shift+2"), A::text);
    EXPECT_EQ(received, (std::vector<A>{A::area, A::text}));

    // Gone with the centre.
    center.reset();
    // Area was on this key until the reset, so finding it free shows that destroying the centre
    // releases its grabs without a call to `unregisterAll`.
    EXPECT_TRUE(other.canGrabEveryVariant(key7, controlShiftMask));
}

TEST_F(HotkeyCenterTest, SecondActionOnTheSameCombinationIsReported)
{
    // Bits beyond the four modifiers reach no keyboard: both are Ctrl+Shift+4.
    const auto set = bindings({{A::area, defaultHotkey(A::area)},
                               {A::window, defaultHotkey(A::window)},
                               {A::text, key(KeyCode::digit4, controlShift | 64)}});
    // The stored modifiers of area and text differ by 64, so comparing the raw values would miss
    // the clash. Area keeps the combination, and the failure for text names area as its holder.
    const auto failures = center->registerSet(set);
    EXPECT_EQ(failures, (std::vector<HotkeyFailure>{{A::text, hotkey_problem::UsedBy{A::area}}}));
    const Strings strings(AppLanguage::en);
    EXPECT_EQ(hotkeyErrors(set, failures, strings).at(A::text),
              strings.format(S::hotkeyInUse, strings.name(A::area)));

    // One press must bring one area action and none for text.
    press(QStringLiteral("ctrl+shift+4"));
    settleWith(QStringLiteral("ctrl+shift+5"), A::window);
    EXPECT_EQ(received, (std::vector<A>{A::area, A::window}));
}
