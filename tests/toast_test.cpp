#include "app/shell/toast.hpp"
#include "app/widgets/status_pill.hpp"
#include "pictures.hpp"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace omrel;
using namespace std::chrono_literals;

namespace {

// Short enough to wait through, long enough that a late event loop cannot blur the cases.
constexpr Toast::Timing testTiming{400ms, 100ms};

class ToastTest : public ::testing::Test {
protected:
    void SetUp() override { Toast::setTiming(testTiming); }
    void TearDown() override
    {
        delete Toast::panel();
        Toast::setTiming({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(ToastTest, APanelThatNeverTakesFocusAtTheTopOfTheWorkArea)
{
    EXPECT_EQ(Toast::Timing{}.shown, 2200ms);
    EXPECT_EQ(Toast::Timing{}.fade, 300ms);

    Toast::show(QStringLiteral("Text copied to the clipboard."));
    QWidget* panel = Toast::panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const Qt::WindowFlags flags = panel->windowFlags();
    EXPECT_EQ(panel->windowType(), Qt::ToolTip);
    for (const Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                      Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(panel->windowOpacity(), 1.0);

    // The pill, error flag off, its capsule with 10 points of room on every side.
    const auto* pill = panel->findChild<StatusPill*>();
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text(), QStringLiteral("Text copied to the clipboard."));
    EXPECT_FALSE(pill->isError());
    const QRect capsule = pill->capsuleRect().translated(pill->pos());
    EXPECT_EQ(capsule.topLeft(), QPoint(10, 10));
    EXPECT_EQ(panel->size(), capsule.size() + QSize(20, 20));

    // The pointer rests on the only screen here: centred, 24 below the top of its work area.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->pos(), QPoint(area.x() + (area.width() - panel->width()) / 2, area.y() + 24));

    // The capsule is drawn whole at once and the room around it stays clear.
    const QImage image = panel->grab().toImage();
    const QPoint centre = capsule.center();
    EXPECT_GE(qAlpha(image.pixel(centre)), 220);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    omrel::testing::writePicture(QStringLiteral("toast"), image);
}

// Qt passes the alert on only while a screen reader is listening, which no test machine has.
TEST_F(ToastTest, ScreenReadersSeeTheToastAsANotificationWithItsText)
{
    Toast::show(QStringLiteral("No text found."));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Toast::panel());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Notification);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("No text found."));
}

// When the first toast is replaced: while it is shown, or while it fades.
enum class Replaced { whileShown, whileFading };

TEST_F(ToastTest, ANewToastReplacesTheOldOneAtOnceAndStaysItsFullTime)
{
    for (const Replaced when : {Replaced::whileShown, Replaced::whileFading}) {
        SCOPED_TRACE(when == Replaced::whileShown ? "while shown" : "while fading");
        Toast::show(QStringLiteral("The screenshot could not be taken."));
        QPointer<QWidget> first = Toast::panel();
        ASSERT_TRUE(first);
        const auto* firstFade = first->findChild<QPropertyAnimation*>();

        // What the replacement finds at once, before the event loop turns again.
        QElapsedTimer clock;
        QPointer<QWidget> second;
        bool replaced = false;
        bool firstHidden = false;
        bool secondOpaque = false;
        qint64 fadeStarted = -1;
        const auto replace = [&] {
            clock.start();
            Toast::show(QStringLiteral("There is no image on the clipboard."));
            second = Toast::panel();
            replaced = true;
            if (!second)
                return;
            firstHidden = first && second != first && !first->isVisible();
            secondOpaque = second->windowOpacity() == 1.0;
            const auto* fade = second->findChild<QPropertyAnimation*>();
            QObject::connect(fade, &QAbstractAnimation::stateChanged, second, [&](auto state) {
                if (state == QAbstractAnimation::Running)
                    fadeStarted = clock.elapsed();
            });
        };
        if (when == Replaced::whileShown) {
            // From a timer that ends before the toast's own countdown: due timers run in the
            // order of their ends, so the first toast is still shown however late the loop
            // turns, and a part of its countdown has passed.
            bool shown = false;
            QTimer::singleShot(testTiming.shown / 3, Qt::PreciseTimer, [&] {
                shown = first && firstFade->state() != QAbstractAnimation::Running;
                replace();
            });
            ASSERT_TRUE(QTest::qWaitFor([&] { return replaced; }, 10000));
            EXPECT_TRUE(shown);
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return firstFade->state() == QAbstractAnimation::Running; }, 5000));
            replace();
        }
        ASSERT_TRUE(second);
        EXPECT_TRUE(firstHidden);
        EXPECT_TRUE(secondOpaque);

        ASSERT_TRUE(QTest::qWaitFor([&] { return !second; }, 10000));
        const qint64 gone = clock.elapsed();
        // The old toast's countdown and fade never reached the new one: it stayed a full
        // span from its own start, then faded.
        EXPECT_GE(fadeStarted, std::chrono::milliseconds(testTiming.shown).count());
        EXPECT_GE(gone - fadeStarted, std::chrono::milliseconds(testTiming.fade).count() - 20);
        EXPECT_EQ(Toast::panel(), nullptr);
        EXPECT_FALSE(first);
    }
}

TEST(ToastPlacement, TheScreenUnderThePointerElseThePrimary)
{
    // A primary screen with a panel along its top, and a second screen to its right.
    const std::vector<Toast::Screen> screens{
        {QRect(0, 0, 1920, 1080), QRect(0, 27, 1920, 1053)},
        {QRect(1920, 0, 1280, 800), QRect(1920, 0, 1280, 760)},
    };
    const struct {
        QPoint pointer;
        std::optional<QRect> area;
    } cases[] = {
        {{100, 100}, screens[0].workArea},
        {{2000, 500}, screens[1].workArea},
        // Frames hold their left and top edges, not their right and bottom ones.
        {{1920, 0}, screens[1].workArea},
        {{1919, 1079}, screens[0].workArea},
        {{3200, 10}, screens[0].workArea},
        {{-5, -5}, screens[0].workArea},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Toast::workArea(c.pointer, screens), c.area)
            << c.pointer.x() << "," << c.pointer.y();
    EXPECT_EQ(Toast::workArea({0, 0}, {}), std::nullopt);

    EXPECT_EQ(Toast::origin({300, 60}, screens[0].workArea), QPoint(810, 51));
    EXPECT_EQ(Toast::origin({301, 60}, screens[1].workArea), QPoint(2409, 24));
}

} // namespace
