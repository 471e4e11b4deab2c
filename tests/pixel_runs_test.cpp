#include "core/text/pixel_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

using namespace omrel;

// Rows of every width up to a few blocks of sixteen, with runs long and short of ink, of
// background and of pixels at the threshold, ending anywhere within a block: every start and
// both kinds of run end where a pixel-by-pixel look says, and the runs of ink of the row are
// the ones it finds.
TEST(PixelRunsTest, RunsEndWherePixelByPixelTheyDo)
{
    constexpr uchar inkBelow = 208;
    std::mt19937 random(7);
    for (int width = 0; width <= 70; ++width)
        for (int round = 0; round < 20; ++round) {
            std::vector<uchar> line(static_cast<size_t>(width));
            const int runLength = 1 + static_cast<int>(random() % 40);
            const uchar levels[] = {0, 207, 208, 255};
            uchar level = levels[random() % 4];
            for (int x = 0; x < width; ++x) {
                if (x % runLength == 0)
                    level = levels[random() % 4];
                line[static_cast<size_t>(x)] = level;
            }
            std::vector<std::pair<int, int>> expectedRuns;
            for (int x = 0; x < width; ++x)
                if (line[static_cast<size_t>(x)] < inkBelow) {
                    if (expectedRuns.empty() || expectedRuns.back().second != x)
                        expectedRuns.emplace_back(x, x + 1);
                    else
                        ++expectedRuns.back().second;
                }
            std::vector<std::pair<int, int>> runs;
            PixelRuns::forEachInk(line.data(), width, inkBelow, [&runs](int first, int after) {
                runs.emplace_back(first, after);
            });
            ASSERT_EQ(runs, expectedRuns) << "width " << width;

            for (int x = 0; x <= width; ++x)
                for (const bool ink : {false, true}) {
                    int expected = x;
                    while (expected < width &&
                           (line[static_cast<size_t>(expected)] < inkBelow) == ink)
                        ++expected;
                    ASSERT_EQ(PixelRuns::end(line.data(), x, width, inkBelow, ink), expected)
                        << "width " << width << " from " << x << (ink ? " in ink" : "");
                }
        }
}

// Flat runs within a tolerance of their level, on rows of noise around it with masked pixels
// here and there: whole blocks of sixteen are taken up to the first block that holds a pixel
// too far off or masked, and their values are added.
TEST(PixelRunsTest, FlatRunsTakeWholeBlocksUpToTheFirstThatLeavesTheRun)
{
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        const int width = static_cast<int>(random() % 120);
        const int level = round % 3 == 0   ? 255
                          : round % 3 == 1 ? 0
                                           : static_cast<int>(random() % 256);
        const int tolerance = static_cast<int>(random() % 4);
        const bool withMask = random() % 2;
        std::vector<uchar> line(static_cast<size_t>(width));
        std::vector<std::uint8_t> mask(static_cast<size_t>(width), 0);
        for (int x = 0; x < width; ++x) {
            const int off =
                static_cast<int>(random() % 60) == 0 ? 5 : static_cast<int>(random() % 7) - 3;
            line[static_cast<size_t>(x)] = static_cast<uchar>(std::clamp(level + off, 0, 255));
            mask[static_cast<size_t>(x)] = withMask && random() % 50 == 0;
        }
        const auto inRun = [&](int x) {
            return std::abs(line[static_cast<size_t>(x)] - level) <= tolerance &&
                   !mask[static_cast<size_t>(x)];
        };
        const int start = width > 0 ? static_cast<int>(random() % static_cast<unsigned>(width)) : 0;
        int expected = start;
        int expectedSum = 0;
        for (; expected + 16 <= width; expected += 16) {
            bool whole = true;
            for (int x = expected; x < expected + 16; ++x)
                whole = whole && inRun(x);
            if (!whole)
                break;
            for (int x = expected; x < expected + 16; ++x)
                expectedSum += line[static_cast<size_t>(x)];
        }
        int sum = 7;
        ASSERT_EQ(PixelRuns::flatBlocks(line.data(), withMask ? mask.data() : nullptr, start, width,
                                        level, tolerance, sum),
                  expected)
            << "round " << round;
        ASSERT_EQ(sum, 7 + expectedSum) << "round " << round;
    }
}
