/*
 * Checks two calculations that take plain values, so no monitors are needed: which display number
 * a pointer position belongs to, and which scale follows from the X resources. Both fall back to 1
 * when their input gives no answer.
 */
#include "platform/displays.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace omrel;

namespace {

struct UnderCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits only.
    const char* name;
    std::vector<QRect> monitors;
    // Empty when the pointer is on another screen, which gives display 1.
    std::optional<QPoint> pointer;
    int expected;
};

class NumberUnder : public ::testing::TestWithParam<UnderCase> {};

// A monitor at 0 with a width of 100 covers 0 to 99, so a pointer at 100 belongs to the neighbour
// that starts there. Numbers follow the order of the list and not the place on the desktop: in
// sideBySide the left monitor is number 2. The first match wins, and a pointer in a gap gives 1.
TEST_P(NumberUnder, CountsFromOneAndHoldsOnlyTheLeftAndTopEdges)
{
    const UnderCase& c = GetParam();
    EXPECT_EQ(DisplayList::numberUnder(c.monitors, c.pointer), c.expected);
}

// The primary monitor comes first in the list, wherever it stands on the desktop.
const std::vector<QRect> sideBySide{QRect(1920, 0, 2560, 1440), QRect(0, 180, 1920, 1080)};

INSTANTIATE_TEST_SUITE_P(
    Displays, NumberUnder,
    ::testing::Values(UnderCase{"onTheFirst", sideBySide, QPoint(2000, 10), 1},
                      UnderCase{"onTheSecond", sideBySide, QPoint(10, 500), 2},
                      UnderCase{"leftEdgeIsInside", sideBySide, QPoint(1920, 0), 1},
                      UnderCase{"rightEdgeIsOutside",
                                {QRect(0, 0, 100, 100), QRect(100, 0, 100, 100)},
                                QPoint(100, 50),
                                2},
                      UnderCase{"bottomEdgeIsOutside",
                                {QRect(0, 0, 100, 100), QRect(0, 100, 100, 100)},
                                QPoint(50, 100),
                                2},
                      UnderCase{"farCornerIsOutside", {QRect(0, 0, 100, 100)}, QPoint(100, 100), 1},
                      UnderCase{"inTheGapBetween", sideBySide, QPoint(10, 10), 1},
                      UnderCase{"overlappingFirstWins",
                                {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
                                QPoint(5, 5),
                                1},
                      UnderCase{"leftOfTheOrigin",
                                {QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)},
                                QPoint(-1, 1023),
                                2},
                      UnderCase{"noMonitors", {}, QPoint(0, 0), 1},
                      UnderCase{"pointerOnAnotherScreen", sideBySide, std::nullopt, 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The scale is the value divided by 96, rounded and held between 1 and 3: 192 gives 2, and 480
// gives 5, which becomes 3. Text that is no number gives 1. The resource's name has to match in
// full, so Xft.dpix and My.Xft.dpi do not count.
TEST(DisplayScale, ComesFromTheXftDpiResource)
{
    const struct {
        QByteArray resources;
        int scale;
    } cases[] = {
        {"", 1},
        {"Xft.dpi:\t96\n", 1},
        {"Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2},
        {"Xft.dpi: 120", 1},    // 1.25 rounds down
        {"Xft.dpi:\t144\n", 2}, // 1.5 rounds away from zero
        {"Xft.dpi:\t288\n", 3},
        {"Xft.dpi:\t480\n", 3}, // never beyond 3
        {"Xft.dpi:\t48\n", 1},  // never below 1
        {"Xft.dpi:\tlarge\n", 1},
        {"Xft.dpi:\t-192\n", 1},
        {"Xft.dpix:\t192\nMy.Xft.dpi:\t192\n", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayList::scaleFromResources(c.resources), c.scale) << c.resources.data();
}

} // namespace
