/*
 * Draws pages with known text and lines, turns them into normalised grey and checks that line
 * removal whitens frames and rules but spares letters. The ink counted in the same boxes before
 * and after removal is the measure. One page has lines to lose; the other has only text with a run
 * of dashes, and must come through unchanged.
 */
#include "core/text/ocr_image.hpp"
#include "core/text/ocr_pictures.hpp"
#include "core/text/ocr_pieces.hpp"
#include "core/text/ocr_rules.hpp"

#include "text_pictures.hpp"

#include <QPainter>

#include <gtest/gtest.h>

using namespace omrel;
using omrel::testing::Page;

using omrel::testing::inkIn;

TEST(OcrRulesTest, FramesAndRulesGoAndLettersStay)
{
    // A group box around a list of labels, a rule under its heading, and a link underlined
    // through its descenders, as dialogs draw them.
    Page page(QSize(420, 220), QColor(250, 250, 250));
    QPainter painter(&page.image);
    const QColor ink(30, 30, 34);
    painter.setPen(QColor(160, 160, 166));
    painter.drawRect(QRect(10, 10, 380, 190));
    page.text(painter, "Notifications", QPointF(24, 20), 15, ink, 0.7);
    painter.fillRect(QRect(24, 44, 350, 1), QColor(200, 200, 204));
    page.text(painter, "Show a preview after each capture", QPointF(24, 56), 14, ink);
    page.text(painter, "Play the capture sound", QPointF(24, 86), 14, ink);
    const QRectF link = page.text(painter, "Keep going", QPointF(24, 126), 14, QColor(20, 80, 200));
    // Placed from the ink's own box: it starts 3 pixels above the bottom, so the tails of "p" and
    // "g" cross it.
    painter.fillRect(QRectF(link.left(), link.bottom() - 3, link.width(), 1.5),
                     QColor(20, 80, 200));
    painter.end();

    const OcrImage::Prepared before = OcrImage::prepared(page.image);
    QImage grey = OcrImage::flattenedGrey(page.image);
    OcrImage::normalize(grey);
    // Removal works in place, so the comparison needs a copy of its own.
    const QImage original = grey.copy();
    ASSERT_TRUE(OcrRules::remove(grey, before.xHeight));
    // The frame's edges and the rule are white.
    EXPECT_EQ(inkIn(grey, QRect(10, 10, 381, 1)), 0);
    EXPECT_EQ(inkIn(grey, QRect(10, 10, 1, 191)), 0);
    // A one-pixel pen draws a rectangle's far edges at x + width: 10 + 380 = 390, and 191 rows
    // high.
    EXPECT_EQ(inkIn(grey, QRect(390, 10, 1, 191)), 0);
    EXPECT_EQ(inkIn(grey, QRect(24, 44, 350, 1)), 0);
    // Every letter keeps its ink, the descenders through the underline too.
    for (const Page::Drawn& drawn : page.drawn) {
        const QRect box = drawn.ink.toAlignedRect();
        // The link's lowest five rows are left out, since the underline's own ink goes from there.
        const QRect above =
            drawn.text == QLatin1String("Keep going") ? box.adjusted(0, 0, 0, -5) : box;
        EXPECT_EQ(inkIn(grey, above), inkIn(original, above)) << drawn.text.toStdString();
    }
    EXPECT_GT(inkIn(grey, QRect(link.left(), link.bottom() - 4, link.width(), 3)), 0)
        << "the descenders of \"going\" went with the underline";

    // Without the frame, every line is a piece of its own.
    const OcrImage::Prepared prepared = OcrImage::prepared(page.image);
    // Four texts were drawn, so four pieces are expected.
    const std::vector<QRect> pieces = OcrPictures::textPieces(
        OcrPieces::split(prepared.grey, prepared.xHeight), prepared.ink, prepared.xHeight);
    EXPECT_EQ(pieces.size(), page.drawn.size());
}

TEST(OcrRulesTest, APageWithoutLinesIsLeftAlone)
{
    Page page(QSize(300, 80), QColor(250, 250, 250));
    QPainter painter(&page.image);
    page.text(painter, "Wednesday --- the long dash", QPointF(10, 20), 16, QColor(30, 30, 34));
    painter.end();
    QImage grey = OcrImage::flattenedGrey(page.image);
    OcrImage::normalize(grey);
    const QImage original = grey.copy();
    // False reports that nothing was removed.
    EXPECT_FALSE(OcrRules::remove(grey, 9));
    EXPECT_EQ(grey, original);
}
