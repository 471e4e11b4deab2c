#include "core/text/ocr_image.hpp"
#include "core/text/ocr_pictures.hpp"
#include "core/text/ocr_pieces.hpp"

#include "text_pictures.hpp"

#include <QPainter>

#include <gtest/gtest.h>

using namespace omrel;
using omrel::testing::Page;

namespace {

// Of the pixels of `grey` in `rect` darker than `below`, those `mask` takes.
int maskedIn(const QImage& grey, const std::vector<uint8_t>& mask, const QRect& rect, int below)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count +=
                grey.constScanLine(y)[x] < below && mask[static_cast<size_t>(y * grey.width() + x)];
    return count;
}

// A line of text between pictures: a photograph, static, a city at night, an avatar with
// initials and a chart, on a light page.
Page pictures(double size)
{
    Page page(QSize(static_cast<int>(size * 50), static_cast<int>(size * 16)),
              QColor(250, 250, 250));
    QPainter painter(&page.image);
    const auto side = static_cast<int>(size * 8);
    painter.drawImage(QPointF(size, size), omrel::testing::photo(omrel::testing::Photo::landscape,
                                                                 QSize(side, side), 1));
    painter.drawImage(QPointF(size * 10, size), omrel::testing::noise(QSize(side, side), 2, true));
    painter.drawImage(QPointF(size * 19, size),
                      omrel::testing::photo(omrel::testing::Photo::night, QSize(side, side), 3));
    omrel::testing::avatar(painter, QPointF(size * 31, size * 5), size * 2.4, QColor(120, 90, 170),
                           "CV");
    omrel::testing::barChart(painter, QRectF(size * 36, size, size * 12, side), 4, 5,
                             QColor(47, 124, 246), QColor(250, 170, 40), QColor(60, 60, 66),
                             QColor(225, 225, 230));
    page.text(painter, "Het ijsje kost 2,50 euro bij de ijssalon.", QPointF(size, size * 11), size,
              QColor(30, 30, 34));
    page.text(painter, "Undo 7 changes before closing", QPointF(size * 26, size * 11), size,
              QColor(30, 30, 34));
    return page;
}

// The tiles of 16 pixels of `grey` as page preparation measures them: each with the level most
// of its pixels share, or none.
OcrPictures::Tiles tilesOf(const QImage& grey)
{
    OcrPictures::Tiles tiles{4, (grey.width() + 15) / 16, (grey.height() + 15) / 16, {}, {}};
    for (int row = 0; row < tiles.rows; ++row)
        for (int column = 0; column < tiles.columns; ++column) {
            std::vector<int> histogram(256, 0);
            int pixels = 0;
            for (int y = row * 16; y < std::min(grey.height(), row * 16 + 16); ++y)
                for (int x = column * 16; x < std::min(grey.width(), column * 16 + 16); ++x) {
                    ++histogram[grey.constScanLine(y)[x]];
                    ++pixels;
                }
            int best = 0;
            for (int band = 0; band < 32; ++band) {
                int count = 0;
                for (int i = 0; i < 8; ++i)
                    count += histogram[static_cast<size_t>(band * 8 + i)];
                best = std::max(best, count);
            }
            tiles.levels.push_back(250);
            tiles.textured.push_back(2 * best < pixels ? 1 : 0);
        }
    return tiles;
}

// The ink of a prepared page in pieces, top first, as the page's reading hands them on.
std::vector<OcrPictures::Component> componentsFromTheTop(const QImage& grey)
{
    auto found = OcrPictures::components(grey, 207, 1'000'000);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.box.top() < b.box.top(); });
    return found;
}

} // namespace

TEST(OcrPicturesTest, PicturesLeaveNoInkAndTheTextItsOwnSize)
{
    // The specks of static and of lit windows outnumber the letters: measured with them, the
    // text would seem a third of its size and be enlarged to match.
    for (const double size : {14.0, 20.0}) {
        const Page page = pictures(size);
        const OcrImage::Prepared prepared = OcrImage::prepared(page.image);
        ASSERT_FALSE(prepared.grey.isNull());
        // Inter's x-height is 0.546 em; ink spreads about half a pixel either way.
        EXPECT_NEAR(prepared.xHeight, 0.546 * size + 0.5, 1.5) << size;
        int text = 0;
        int expected = 0;
        for (const Page::Drawn& drawn : page.drawn) {
            const QRect box = drawn.ink.toAlignedRect().adjusted(-2, -2, 2, 2);
            text += omrel::testing::inkIn(prepared.grey, box);
            QImage alone = OcrImage::flattenedGrey(page.image);
            expected += omrel::testing::inkIn(alone, box);
        }
        EXPECT_GE(text, expected * 9 / 10) << size;
        // What is read: the two lines of text, and nothing of the pictures above them.
        const std::vector<QRect> pieces = OcrPictures::textPieces(
            OcrPieces::split(prepared.grey, prepared.xHeight), prepared.ink, prepared.xHeight);
        EXPECT_EQ(pieces.size(), 2u) << size;
        for (const QRect& piece : pieces)
            EXPECT_GT(piece.top(), size * 10) << size << ": a piece of the pictures";
    }
}

TEST(OcrPicturesTest, TexturesAreFoundWithTheirEdgesButNotTheTextBesideThem)
{
    const Page page = pictures(16);
    QImage grey = OcrImage::flattenedGrey(page.image);
    const OcrPictures::Tiles tiles = tilesOf(grey);
    const std::vector<uint8_t> mask = OcrPictures::textures(grey, tiles);
    const auto masked = [&](const QRect& rect) { return maskedIn(grey, mask, rect, 256); };
    // The photograph and the static, to their edges, whatever the tiles.
    for (const QRect& picture : {QRect(16, 16, 128, 128), QRect(160, 16, 128, 128)})
        EXPECT_EQ(masked(picture), picture.width() * picture.height());
    for (const Page::Drawn& drawn : page.drawn)
        EXPECT_EQ(masked(drawn.ink.toAlignedRect().adjusted(-2, -2, 2, 2)), 0)
            << drawn.text.toStdString();
}

TEST(OcrPicturesTest, ALabelStartingInATextureTileIsNoPartOfIt)
{
    // A photograph whose last tile also holds the first letter of the label beside it, a few
    // pixels of background away.
    Page page(QSize(420, 160), QColor(250, 250, 250));
    QPainter painter(&page.image);
    const QRect photograph(16, 16, 122, 128);
    painter.drawImage(photograph.topLeft(), omrel::testing::photo(omrel::testing::Photo::landscape,
                                                                  photograph.size(), 1));
    page.text(painter, "beach-sunset.jpg", QPointF(143, 60), 14, QColor(30, 30, 34));
    painter.end();
    const QImage grey = OcrImage::flattenedGrey(page.image);
    const std::vector<uint8_t> mask = OcrPictures::textures(grey, tilesOf(grey));
    const auto masked = [&](const QRect& rect, int below) {
        return maskedIn(grey, mask, rect, below);
    };
    EXPECT_EQ(masked(photograph, 256), photograph.width() * photograph.height());
    EXPECT_EQ(masked(page.drawn.front().ink.toAlignedRect().adjusted(-2, -2, 2, 2), 208), 0);
}

TEST(OcrPicturesTest, APieceIsTextWhenMostOfItsInkIsLetters)
{
    // Pieces of a prepared page, by what they hold.
    QImage grey(400, 200, QImage::Format_Grayscale8);
    grey.fill(255);
    QPainter painter(&grey);
    painter.setPen(Qt::black);
    // A lone digit, and a line with a speck of a bubble's corner far above it.
    TextMetrics::layout("1", 16, std::nullopt, 0).lines[0].layout->draw(&painter, {20, 20});
    TextMetrics::layout("Leuk! Waar is dat?", 16, std::nullopt, 0)
        .lines[0]
        .layout->draw(&painter, {80, 20});
    painter.fillRect(QRect(70, 4, 3, 1), Qt::black);
    // Lit windows: rows of small solid blocks.
    for (int y = 80; y < 140; y += 10)
        for (int x = 20; x < 200; x += 8)
            if ((x * 7 + y * 3) % 5 < 3)
                painter.fillRect(QRect(x, y, 5, 7), Qt::black);
    // What is left of a chart: a line with its dots.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawPolyline(QPolygonF({{220, 150}, {260, 90}, {300, 130}, {340, 80}, {380, 140}}));
    painter.end();
    const std::vector<OcrPictures::Component> components = componentsFromTheTop(grey);
    const double xHeight = 9;
    const QRect one(18, 20, 12, 20);
    const QRect line(68, 2, 200, 38);
    const QRect windows(18, 78, 190, 72);
    const QRect chart(215, 75, 180, 80);
    const std::vector<QRect> kept =
        OcrPictures::textPieces({one, line, windows, chart}, components, xHeight);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(one.contains(kept[0]));
    // Without the speck: one line high.
    EXPECT_GT(kept[1].top(), 10);
    EXPECT_LE(kept[1].height(), 3 * xHeight);
}

TEST(OcrPicturesTest, ALabelBesideASliderIsReadApartFromIt)
{
    // "0 %", the groove of a slider a few pixels after it, and "100 %" after that, too close
    // to be cut apart along a gap: one piece, mostly the slider's ink.
    QImage grey(400, 40, QImage::Format_Grayscale8);
    grey.fill(255);
    QPainter painter(&grey);
    painter.setPen(Qt::black);
    TextMetrics::layout("0 %", 16, std::nullopt, 0).lines[0].layout->draw(&painter, {10, 10});
    painter.fillRect(QRect(48, 17, 280, 6), QColor(60, 60, 60));
    painter.fillRect(QRect(200, 11, 12, 18), QColor(40, 40, 40));
    TextMetrics::layout("100 %", 16, std::nullopt, 0).lines[0].layout->draw(&painter, {336, 10});
    painter.end();
    const std::vector<OcrPictures::Component> components = componentsFromTheTop(grey);
    const std::vector<QRect> kept = OcrPictures::textPieces({QRect(8, 8, 390, 26)}, components, 9);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_LT(kept[0].right(), 48);
    EXPECT_GT(kept[1].left(), 327);
}

TEST(OcrPicturesTest, ALineKeepsItsPunctuationAndNotTheEdgeOfItsWindow)
{
    // A window of a terminal: its last line above the window's edge, lines that start with a
    // dash and end with a full stop a space after the last word.
    const double size = 15;
    Page page(QSize(700, 200), QColor(250, 250, 250));
    QPainter painter(&page.image);
    const QColor ink(30, 30, 34);
    page.text(painter, "do not ignore entries starting with", QPointF(20, 20), size, ink);
    page.text(painter, ".", QPointF(20 + page.drawn.back().ink.width() + size * 0.6, 20), size,
              ink);
    page.text(painter, "-", QPointF(20, 60), size, ink);
    page.text(painter, "rw-r--r-- 1 root root 3106 Oct 15 2024", QPointF(20 + size * 0.9, 60), size,
              ink);
    page.text(painter, "Exit status: 0 if OK", QPointF(20, 100), size, ink);
    painter.fillRect(QRectF(0, 150, 700, 1), QColor(60, 60, 66));
    painter.end();
    const OcrImage::Prepared prepared = OcrImage::prepared(page.image);
    ASSERT_GT(prepared.xHeight, 0);
    const std::vector<QRect> pieces = OcrPictures::textPieces(
        OcrPieces::split(prepared.grey, prepared.xHeight), prepared.ink, prepared.xHeight);
    for (const Page::Drawn& drawn : page.drawn) {
        const QRect box = drawn.ink.toAlignedRect();
        EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(),
                                [&](const QRect& piece) { return piece.contains(box.center()); }))
            << "\"" << drawn.text.toStdString() << "\" is read in no piece";
    }
    for (const QRect& piece : pieces)
        EXPECT_LT(piece.bottom(), 140) << "a piece reaches the window's edge";
}
