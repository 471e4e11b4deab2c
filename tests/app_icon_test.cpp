#include "app/widgets/app_icon.hpp"

#include <QImage>

#include <gtest/gtest.h>

using namespace omrel;

TEST(AppIcon, AColouredTileWithAWhiteViewfinderAtAnyPixelRatio)
{
    for (const double ratio : {1.0, 2.0}) {
        const QPixmap pixmap = appIcon(64, ratio);
        const int side = static_cast<int>(64 * ratio);
        ASSERT_EQ(pixmap.size(), QSize(side, side));
        EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
        const QImage image = pixmap.toImage();
        const auto at = [&](double x, double y) {
            return QColor::fromRgba(
                image.pixel(static_cast<int>(x * side), static_cast<int>(y * side)));
        };
        // Room at the corners, the tile's colour between the edge and the brackets, the solid
        // white rectangle in the middle.
        EXPECT_EQ(at(0.01, 0.01).alpha(), 0) << ratio;
        const QColor tile = at(0.12, 0.5);
        EXPECT_EQ(tile.alpha(), 255) << ratio;
        EXPECT_GT(tile.blue(), tile.red() + 60) << ratio;
        const QColor mark = at(0.5, 0.49);
        EXPECT_GT(std::min({mark.red(), mark.green(), mark.blue()}), 220) << ratio;
    }
}
