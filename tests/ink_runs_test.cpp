#include "core/text/ink_runs.hpp"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

using namespace omrel;

// Rows of every width up to a few blocks of sixteen, with runs long and short of ink, of
// background and of pixels at the threshold, ending anywhere within a block: every start and
// both kinds of run end where a pixel-by-pixel look says, and the runs of ink of the row are
// the ones it finds.
TEST(InkRunsTest, RunsEndWherePixelByPixelTheyDo)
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
            InkRuns::forEach(line.data(), width, inkBelow,
                             [&runs](int first, int after) { runs.emplace_back(first, after); });
            ASSERT_EQ(runs, expectedRuns) << "width " << width;

            for (int x = 0; x <= width; ++x)
                for (const bool ink : {false, true}) {
                    int expected = x;
                    while (expected < width &&
                           (line[static_cast<size_t>(expected)] < inkBelow) == ink)
                        ++expected;
                    ASSERT_EQ(InkRuns::end(line.data(), x, width, inkBelow, ink), expected)
                        << "width " << width << " from " << x << (ink ? " in ink" : "");
                }
        }
}
