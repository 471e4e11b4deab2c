#include "core/text/ocr_image.hpp"
#include "core/text/ocr_regions.hpp"

#include "text_pictures.hpp"

#include <QPainter>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

struct Counts {
    int dark = 0;  // below 128
    int ink = 0;   // below 208: what the page is cut along
    int white = 0; // above 240
    int all = 0;
};

Counts count(const QImage& grey, const QRect& rect)
{
    Counts c;
    const QRect r = rect & grey.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const int v = grey.constScanLine(y)[x];
            c.dark += v < 128;
            c.ink += v < 208;
            c.white += v > 240;
            ++c.all;
        }
    return c;
}

QImage normalised(const QImage& image)
{
    QImage grey = OcrImage::flattenedGrey(image);
    OcrImage::normalize(grey);
    return grey;
}

} // namespace

TEST(OcrRegionsTest, ACountOnABadgeIsReadAgainstTheBadge)
{
    // Badges smaller than the tiles that judge backgrounds, on a light page and on a dark one:
    // the count becomes dark on white, the badge white.
    struct Case {
        const char* name;
        QColor page;
        QColor badge;
        double diameter;
        const char* count;
    };
    const Case cases[] = {
        {"red on white", QColor(252, 252, 252), QColor(222, 54, 48), 21, "7"},
        {"blue on dark", QColor(30, 31, 36), QColor(47, 110, 230), 22, "12"},
        {"small blue on dark", QColor(30, 31, 36), QColor(47, 110, 230), 15, "2"},
    };
    for (const Case& c : cases) {
        omrel::testing::Page page(QSize(120, 60), c.page);
        QPainter painter(&page.image);
        // Text beside it, as in a list, so the page has text of its own to measure.
        page.text(painter, "Inbox", QPointF(6, 22), 13,
                  c.page.lightness() > 128 ? Qt::black : Qt::white);
        const QPointF centre(90, 30);
        omrel::testing::disc(painter, centre, c.diameter, c.badge);
        const double size = c.diameter * 0.55;
        const auto block = TextMetrics::layout(c.count, size, std::nullopt, 0.4);
        const QRectF digits =
            page.text(painter, c.count,
                      centre - QPointF(block.lines[0].width / 2, block.ascent - 0.36 * size), size,
                      Qt::white, 0.4);
        painter.end();
        const QImage grey = normalised(page.image);
        const Counts ink = count(grey, digits.toAlignedRect());
        EXPECT_GE(ink.dark, ink.all / 4) << c.name << ": the count is lost";
        // The badge around the count: a ring inside its edge.
        const QRect badge =
            QRectF(centre.x() - c.diameter / 2, centre.y() - c.diameter / 2, c.diameter, c.diameter)
                .toAlignedRect();
        const Counts around = count(grey, badge);
        EXPECT_LE(around.ink - count(grey, digits.toAlignedRect().adjusted(-1, -1, 1, 1)).ink, 4)
            << c.name << ": the badge itself is ink";
    }
}

TEST(OcrRegionsTest, EdgesBetweenRegionsLeaveNoInk)
{
    // Shapes without text: a bubble with round corners, a card, the bars of a chart side by
    // side a pixel apart, a disc, on light and dark pages.
    for (const QColor background : {QColor(248, 248, 250), QColor(24, 25, 29)}) {
        QImage image(400, 260, QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(47, 110, 230));
        painter.drawRoundedRect(QRectF(20.5, 20.5, 160, 44), 14, 14);
        painter.setBrush(QColor(236, 237, 240));
        painter.drawRoundedRect(QRectF(200, 20, 180, 60), 8, 8);
        omrel::testing::barChart(painter, QRectF(20, 100, 200, 140), 5, 7, QColor(47, 124, 246),
                                 QColor(250, 170, 40), QColor(background), QColor(background));
        omrel::testing::disc(painter, QPointF(300, 170), 50, QColor(200, 90, 80));
        painter.end();
        const Counts all = count(normalised(image), image.rect());
        EXPECT_EQ(all.ink, 0) << "on " << background.name().toStdString();
    }
}

TEST(OcrRegionsTest, BoldTextKeepsItsStrokes)
{
    // The strokes of bold text are flat runs of one colour too, but too thin for a
    // background: they stay ink, however large the heading, alone on a page or over body text
    // whose strokes are much thinner.
    struct Line {
        const char* text;
        double size;
        double weight;
    };
    struct Case {
        std::vector<Line> lines;
        int kept; // percent of the ink, at least
    };
    const std::vector<Case> pages = {
        {{{"Berichten", 13, 0.4}, {"Meeting notes", 13, 0.3}}, 95},
        {{{"Berichten", 26, 0.4}, {"Meeting notes", 26, 0.3}}, 95},
        {{{"Berichten", 36, 0.4}, {"Meeting notes", 36, 0.3}}, 95},
        // Large bold letters may lose a little of the blur along their edges.
        {{{"Support Desk - Week 51", 26, 0.7},
          {"Open tickets: 14, closed this week: 37.", 15, 0},
          {"Average first answer within 2 hours and 10 minutes.", 15, 0},
          {"Window Wizard Work", 39, 0.7},
          {"Three windows still wait for a review.", 22, 0},
          {"Wednesday's release notes are ready.", 22, 0}},
         90},
    };
    for (const auto& [lines, kept] : pages) {
        for (const bool dark : {false, true}) {
            omrel::testing::Page page(QSize(900, 420),
                                      dark ? QColor(30, 31, 36) : QColor(250, 250, 250));
            QPainter painter(&page.image);
            double top = 10;
            for (const Line& line : lines) {
                page.text(painter, line.text, QPointF(20, top), line.size,
                          dark ? QColor(232, 232, 236) : QColor(20, 20, 24), line.weight);
                top += line.size * 1.6;
            }
            painter.end();
            // Ink: what stands out from the page by more than a faint edge does.
            QImage original = OcrImage::flattenedGrey(page.image);
            const int background = original.constScanLine(0)[0];
            for (int y = 0; y < original.height(); ++y)
                for (int x = 0; x < original.width(); ++x) {
                    uchar& v = original.scanLine(y)[x];
                    v = std::abs(v - background) > 48 ? 0 : 255;
                }
            const QImage grey = normalised(page.image);
            for (const omrel::testing::Page::Drawn& drawn : page.drawn) {
                const QRect box = drawn.ink.toAlignedRect();
                EXPECT_GE(count(grey, box).ink, count(original, box).ink * kept / 100)
                    << drawn.text.toStdString() << " at " << drawn.ink.height() << " px"
                    << (dark ? " on dark" : "");
            }
        }
    }
}

TEST(OcrRegionsTest, DiscsAreToldFromRoundedSquaresAndPills)
{
    QImage image(400, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 90, 80));
    painter.drawEllipse(QRectF(20, 30, 48, 48));              // an avatar
    painter.drawRoundedRect(QRectF(120, 30, 48, 50), 18, 18); // a bubble round a "1"
    painter.drawRoundedRect(QRectF(220, 40, 80, 30), 15, 15); // a pill
    painter.drawEllipse(QRectF(340, 45, 20, 20));             // a badge
    painter.end();
    const QImage grey = OcrImage::flattenedGrey(image);
    QImage out = grey.copy();
    const std::vector<OcrRegions::Region> regions = OcrRegions::refine(grey, out, {});
    const auto discAt = [&](int x, double diameter) {
        return std::any_of(regions.begin(), regions.end(), [&](const OcrRegions::Region& r) {
            return r.box.contains(x, r.box.center().y()) && OcrRegions::isDisc(r, diameter);
        });
    };
    EXPECT_TRUE(discAt(44, 40));
    EXPECT_FALSE(discAt(144, 40));
    EXPECT_FALSE(discAt(260, 25));
    // Round, but smaller than asked for.
    EXPECT_FALSE(discAt(350, 40));
}
