/*
 * Checks grey image scaling against values worked out by hand: area averages when reducing, blends
 * of neighbours when enlarging, and no drift in flat images.
 */
#include "core/text/grey_resample.hpp"

#include <gtest/gtest.h>

#include <vector>

using omrel::resampledGrey;

namespace {

QImage greyRow(const std::vector<int>& values)
{
    QImage image(static_cast<int>(values.size()), 1, QImage::Format_Grayscale8);
    for (size_t x = 0; x < values.size(); ++x)
        image.scanLine(0)[x] = static_cast<uchar>(values[x]);
    return image;
}

// Reads width() pixels and no more, because QImage pads each line to a multiple of four bytes.
std::vector<int> row(const QImage& image, int y = 0)
{
    std::vector<int> values;
    for (int x = 0; x < image.width(); ++x)
        values.push_back(image.constScanLine(y)[x]);
    return values;
}

} // namespace

// In the three-pixel row the middle pixel is shared by halves: (0 + 90/2) / 1.5 = 30 and (90/2 +
// 180) / 1.5 = 150.
TEST(GreyResampleTest, ReducingAveragesTheCoveredArea)
{
    QImage blocks(4, 4, QImage::Format_Grayscale8);
    const int levels[2][2] = {{0, 100}, {200, 255}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            blocks.scanLine(y)[x] = static_cast<uchar>(levels[y / 2][x / 2]);
    const QImage half = resampledGrey(blocks, QSize(2, 2));
    EXPECT_EQ(row(half, 0), (std::vector<int>{0, 100}));
    EXPECT_EQ(row(half, 1), (std::vector<int>{200, 255}));

    // Each of two pixels covers one and a half of three.
    EXPECT_EQ(row(resampledGrey(greyRow({0, 90, 180}), QSize(2, 1))), (std::vector<int>{30, 150}));
}

// Pixel centres are what line up: the four results fall at -0.25, 0.25, 0.75 and 1.25 in the
// source. The outer two are held to the edge pixels, the inner two give 50 and 150.
TEST(GreyResampleTest, EnlargingInterpolatesBetweenNeighbours)
{
    EXPECT_EQ(row(resampledGrey(greyRow({0, 200}), QSize(4, 1))),
              (std::vector<int>{0, 50, 150, 200}));
    EXPECT_EQ(row(resampledGrey(greyRow({77}), QSize(3, 1))), (std::vector<int>{77, 77, 77}));
}

// The uneven ratios make fractional weights, whose rounding must not turn 255 into 254 or wrap it
// to 0.
TEST(GreyResampleTest, FlatImagesStayExactlyFlat)
{
    for (const int level : {0, 137, 255}) {
        for (const auto& [from, to] :
             {std::pair{QSize(1000, 7), QSize(333, 3)}, std::pair{QSize(10, 10), QSize(37, 23)},
              std::pair{QSize(641, 480), QSize(400, 299)}}) {
            QImage flat(from, QImage::Format_Grayscale8);
            flat.fill(level);
            const QImage result = resampledGrey(flat, to);
            ASSERT_EQ(result.size(), to);
            for (int y = 0; y < to.height(); ++y)
                for (int x = 0; x < to.width(); ++x)
                    ASSERT_EQ(result.constScanLine(y)[x], level) << x << "," << y;
        }
    }
}
