/*
 * Checks what the clipboard data holds, by reading it back through Qt's application clipboard and
 * by decoding the TIFF with Qt's image reader.
 */
#include "app/shared/clipboard.hpp"

#include <QClipboard>
#include <QColorSpace>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

TEST(ClipboardTest, TheApplicationClipboardHoldsWhatWasPut)
{
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 30, 60, 128));
    const auto tiff = ClipboardData::tiff(image, 1);
    ASSERT_TRUE(tiff);

    SystemClipboard clipboard;
    // The bytes are no real PNG: they must come back unchanged, without being decoded on the way.
    clipboard.setContents(ClipboardData::image("png bytes", *tiff));
    const QMimeData* held = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->data(QStringLiteral("image/png")), "png bytes");
    EXPECT_EQ(held->data(QStringLiteral("image/tiff")), *tiff);

    // New contents replace the old ones as a whole, so the picture formats must be gone
    // afterwards.
    clipboard.setContents(ClipboardData::text(QStringLiteral("Ünïcode\ntext")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ünïcode\ntext"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
}

TEST(ClipboardTest, TheTiffKeepsThePixelsAndRecordsTheScale)
{
    QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Draws an opaque diagonal of changing colours on a transparent ground. With x up to 63, the
    // row reaches 31 and the red value 252, so both stay in range.
    for (int x = 0; x < 64; ++x)
        image.setPixelColor(x, x / 2, QColor(x * 4, 255 - x * 4, 90, 255));
    image.setColorSpace(QColorSpace::DisplayP3);

    for (const double factor : {1.0, 2.0}) {
        const auto tiff = ClipboardData::tiff(image, factor);
        ASSERT_TRUE(tiff);
        QImage back = QImage::fromData(*tiff, "tiff");
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32_Premultiplied), image);
        EXPECT_EQ(back.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        // Its size in points, as a receiver reads it.
        const double dpi = back.dotsPerMeterX() * 0.0254;
        // At factor 2 the file records 144 dots per inch: 64 * 72 / 144 is 32 points, half the
        // pixel width.
        EXPECT_NEAR(64 * 72 / dpi, 64 / factor, 0.01);
        EXPECT_EQ(back.dotsPerMeterX(), back.dotsPerMeterY());
    }
    // A null image gives no TIFF.
    EXPECT_FALSE(ClipboardData::tiff(QImage(), 1));
}

} // namespace
