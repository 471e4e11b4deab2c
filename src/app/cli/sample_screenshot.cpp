/*
 * Paints a made-up project window with QPainter and builds the annotated document that goes over
 * it. image() takes its texts from content(), clips to the rounded window shape and passes one
 * painter through the draw functions; document() takes the same texts to measure where the due
 * date stands. The marks in document() are coordinates in the same points as the drawing, so
 * moving a task row, the subtitle or the chart means moving the marks too. Nothing is cached
 * between calls.
 */
#include "app/cli/sample_screenshot.hpp"

#include "core/document/color.hpp"
#include "core/document/style.hpp"
#include "core/document/text_metrics.hpp"
#include "core/render/annotation_renderer.hpp"
#include "core/render/device_color.hpp"

#include <QColorSpace>
#include <QPainterPath>
#include <QPen>

#include <cassert>

namespace omrel::SampleScreenshot {

namespace {

// Indexed by sidebar position minus 3, where the projects begin: item 4 takes entry 1. Another
// project needs another colour here.
constexpr std::array<std::uint32_t, 3> projectDotColors = {0x2F7CF6, 0xF5A524, 0x2FB36B};
// Indexed by task row, as avatarInitials is, so both need an entry for each of Content::tasks.
constexpr std::array<std::uint32_t, 4> avatarColors = {0xEE7196, 0x5BC6E8, 0xF5A524, 0x8B5CF6};
// Bar heights as fractions of 64 points, Monday first. The highest value has to stay at index 3:
// drawChart() paints that bar in the strong blue and document() labels it as the best day.
constexpr std::array<double, 7> chartValues = {0.35, 0.55, 0.42, 0.78, 0.66, 0.2, 0.12};
const std::array<QString, 4> avatarInitials = {QStringLiteral("MV"), QStringLiteral("JB"),
                                               QStringLiteral("SK"), QStringLiteral("LD")};

// document() splits the subtitle at this text, so the subtitle of either language has to contain
// it, spaces included, exactly once.
const QString separator = QStringLiteral(" · ");

QColor colorOn(const QPainter& painter, std::uint32_t hex, double alpha = 1)
{
    return DeviceColor::qColorOn(painter, RGBA::fromHex(hex, alpha));
}

void fillEllipse(QPainter& painter, const QRectF& rect, std::uint32_t color)
{
    QPainterPath path;
    path.addEllipse(rect);
    painter.fillPath(path, colorOn(painter, color));
}

// Flat caps end a line exactly at its last point, and mitred joins keep the corner of the tick in
// drawTasks() sharp.
void stroke(QPainter& painter, const QPainterPath& path, std::uint32_t color, double width)
{
    painter.strokePath(
        path, QPen(colorOn(painter, color), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

void drawSidebar(QPainter& painter, const Content& c)
{
    painter.fillRect(QRectF(0, 0, 210, 560), colorOn(painter, 0xF3F3F6));
    painter.fillRect(QRectF(210, 0, 1, 560), colorOn(painter, 0xE2E2E7));

    constexpr std::array<std::uint32_t, 3> windowButtons = {0xFF5F57, 0xFEBC2E, 0x28C840};
    for (size_t i = 0; i < windowButtons.size(); ++i)
        fillEllipse(painter, QRectF(14 + 20.0 * double(i), 16, 12, 12), windowButtons[i]);

    // Rows are 32 points apart, and the section header pushes the projects down by another 26: the
    // lists start at y 64, 96 and 128, the header's baseline is at 168, and the projects start at
    // 186, 218 and 250.
    double y = 64;
    for (size_t i = 0; i < c.sidebarItems.size(); ++i) {
        if (i == 3) {
            text(painter, c.sectionHeader, 22, y + 8, 10, 0.4, 0x9A9AA3);
            y += 26;
        }
        const SidebarItem& item = c.sidebarItems[i];
        // The test comes first because i is unsigned: for the three lists, i - 3 would wrap round
        // to a huge index.
        std::uint32_t dot = i < 3 ? 0x8E8E96 : projectDotColors[i - 3];
        std::uint32_t titleColor = 0x2B2B30;
        double titleWeight = 0;
        // The pill is painted before the dot and the title, which would otherwise disappear under
        // it; both turn white to stand out against the blue.
        if (item.selected) {
            roundedFill(painter, QRectF(10, y - 4, 190, 28), 7, 0x2F7CF6, 1);
            dot = titleColor = 0xFFFFFF;
            titleWeight = 0.3;
        }
        fillEllipse(painter, QRectF(24, y + 5, 9, 9), dot);
        text(painter, item.title, 42, y + 15, 13, titleWeight, titleColor);
        if (i == 0)
            text(painter, QStringLiteral("4"), 182, y + 15, 12, 0, 0x9A9AA3);
        y += 32;
    }
}

void drawHeader(QPainter& painter, const Content& c, AppLanguage language)
{
    text(painter, c.title, 236, 84, 26, 0.45, 0x16161A);
    text(painter, c.subtitle, 236, 118, 13, 0, 0x7A7A84);
    roundedFill(painter, QRectF(760, 62, 96, 30), 8, 0x2F7CF6, 1);
    text(painter, language == AppLanguage::nl ? QStringLiteral("+ Taak") : QStringLiteral("+ Task"),
         784, 82, 13, 0.35, 0xFFFFFF);
}

void drawTasks(QPainter& painter, const Content& c)
{
    for (size_t i = 0; i < c.tasks.size(); ++i) {
        const Task& task = c.tasks[i];
        // Tops are at 150, 202, 254 and 306, so a row is 52 points high and its dividing line lies
        // 50 below the top. The rectangle and step badges in document() are placed by these rows.
        const double top = taskRowY[i] - 20;
        painter.fillRect(QRectF(236, top + 50, 620, 1), colorOn(painter, 0xEDEDF1));

        const QRectF check(240, top + 16, 18, 18);
        if (task.done) {
            fillEllipse(painter, check, 0x2FB36B);
            // The tick is placed relative to its circle. In the first row the circle starts at
            // (240, 166), which gives the points (245, 175), (248, 178.5) and (253.5, 171.5).
            QPainterPath mark;
            mark.moveTo(check.left() + 5, check.center().y());
            mark.lineTo(check.left() + 8, check.center().y() + 3.5);
            mark.lineTo(check.right() - 4.5, check.top() + 5.5);
            stroke(painter, mark, 0xFFFFFF, 2);
        } else {
            // Inset by half the 1.5-point line, so that the ring's outer edge is as large as the
            // filled circle of a finished task.
            QPainterPath ring;
            ring.addEllipse(check.adjusted(0.75, 0.75, -0.75, -0.75));
            stroke(painter, ring, 0xC4C4CC, 1.5);
        }

        text(painter, task.title, 272, top + 30, 14, 0.05, task.done ? 0x9A9AA3 : 0x1D1D22);

        // Measured with the size and weight the tag is drawn with below; they have to change
        // together. The 18 extra points leave 9 on either side, which is why the text starts at
        // 709 in a pill that starts at 700.
        const double tagWidth = TextMetrics::layout(task.tag, 11, std::nullopt, 0.3).size.width();
        roundedFill(painter, QRectF(700, top + 15, tagWidth + 18, 20), 10, task.tagColor, 0.16);
        text(painter, task.tag, 709, top + 29, 11, 0.3, task.tagColor);

        fillEllipse(painter, QRectF(826, top + 13, 24, 24), avatarColors[i]);
        text(painter, avatarInitials[i], 830.5, top + 29.5, 9.5, 0.5, 0xFFFFFF);
    }
}

void drawContactLine(QPainter& painter, const Content& c)
{
    // Drawn before the clip is set and starting at x 268, left of the rectangle's edge at 288, so
    // the envelope stays visible beside the redaction. U+FE0E asks for the plain text form of the
    // symbol instead of a colour emoji.
    text(painter, QStringLiteral("\u2709\uFE0E"), 268, 388, 13, 0, 0x9A9AA3);
    // The demonstration redacts exactly this rectangle, so nothing of the line may show past
    // it, whatever font the machine substitutes.
    painter.save();
    // Intersecting keeps the rounded window clip from image() in force. The restore below is just
    // as necessary: this rectangle ends at y 394 and the chart card starts at 412, so with the
    // clip left on, nothing of the chart would appear.
    QPainterPath clip;
    clip.addRect(contactRect.toQRectF());
    painter.setClipPath(clip, Qt::IntersectClip);
    text(painter, c.contactLine, 290, 388, 13, 0, 0x4A4A52);
    painter.restore();
}

// Bars stand on y 514 and grow upwards. Thursday's 0.78 gives a height of 49.92 and a top at
// 464.08, between x 512 and 552; the arrow in document() ends at (560, 478), just right of it.
void drawChart(QPainter& painter, const Content& c)
{
    roundedFill(painter, QRectF(236, 412, 620, 128), 12, 0xF6F7FA, 1);
    text(painter, c.cardTitle, 254, 440, 13, 0.35, 0x2B2B30);
    for (size_t i = 0; i < chartValues.size(); ++i) {
        const double h = 64 * chartValues[i];
        const double x = 260 + 84 * double(i);
        roundedFill(painter, QRectF(x, 514 - h, 40, h), 5, i == 3 ? 0x2F7CF6 : 0xB9CCF3, 1);
        text(painter, c.weekdayLabels[i], x + 6, 530, 10, 0, 0x8A8A93);
    }
}

} // namespace

// Both versions fill the same fixed slots, and positions carry meaning: the sidebar's first three
// items are lists and the rest projects, the selected project repeats the title, and the second
// task is the one document() frames.
Content content(AppLanguage language)
{
    if (language == AppLanguage::nl) {
        return {
            .title = QStringLiteral("Nieuwe website"),
            .subtitle = QStringLiteral("12 taken · klaar op 14 maart"),
            .sidebarItems = {{{QStringLiteral("Inbox")},
                              {QStringLiteral("Vandaag")},
                              {QStringLiteral("Binnenkort")},
                              {QStringLiteral("Nieuwe website"), true},
                              {QStringLiteral("Voorjaarsactie")},
                              {QStringLiteral("Werving")}}},
            .sectionHeader = QStringLiteral("PROJECTEN"),
            .tasks = {{{QStringLiteral("Feedback van de testgroep verzamelen"),
                        QStringLiteral("Onderzoek"), 0x2FB36B, true},
                       {QStringLiteral("Nieuwe prijspagina afronden"), QStringLiteral("Ontwerp"),
                        0x8B5CF6},
                       {QStringLiteral("Lanceringsbericht schrijven"), QStringLiteral("Tekst"),
                        0xF5A524},
                       {QStringLiteral("Persmap klaarzetten"), QStringLiteral("Marketing"),
                        0x2F7CF6}}},
            .contactLine = QStringLiteral("Contact: info@example.nl · 020 012 3456"),
            .cardTitle = QStringLiteral("Voortgang deze week"),
            .weekdayLabels = {QStringLiteral("ma"), QStringLiteral("di"), QStringLiteral("wo"),
                              QStringLiteral("do"), QStringLiteral("vr"), QStringLiteral("za"),
                              QStringLiteral("zo")},
        };
    }
    return {
        .title = QStringLiteral("Website relaunch"),
        .subtitle = QStringLiteral("12 tasks · due 14 March"),
        .sidebarItems = {{{QStringLiteral("Inbox")},
                          {QStringLiteral("Today")},
                          {QStringLiteral("Upcoming")},
                          {QStringLiteral("Website relaunch"), true},
                          {QStringLiteral("Spring campaign")},
                          {QStringLiteral("Hiring")}}},
        .sectionHeader = QStringLiteral("PROJECTS"),
        .tasks =
            {{{QStringLiteral("Collect feedback from the beta group"), QStringLiteral("Research"),
               0x2FB36B, true},
              {QStringLiteral("Finalise the new pricing page"), QStringLiteral("Design"), 0x8B5CF6},
              {QStringLiteral("Write the launch announcement"), QStringLiteral("Copy"), 0xF5A524},
              {QStringLiteral("Prepare the press kit"), QStringLiteral("Marketing"), 0x2F7CF6}}},
        .contactLine = QStringLiteral("Contact: hello@example.com · +1 202 555 0134"),
        .cardTitle = QStringLiteral("Progress this week"),
        .weekdayLabels = {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                          QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                          QStringLiteral("Sun")},
    };
}

QImage image(AppLanguage language)
{
    const Content c = content(language);
    QImage bitmap(int(size.width() * scale), int(size.height() * scale),
                  QImage::Format_ARGB32_Premultiplied);
    assert(!bitmap.isNull());
    bitmap.setColorSpace(QColorSpace::SRgb);
    // A new QImage holds uninitialised memory, and the clip keeps the drawing away from the
    // corners, so without this they would show whatever was there.
    bitmap.fill(Qt::transparent);

    QPainter painter(&bitmap);
    // From here on coordinates are points; the clip path below is set after this, so its 12-point
    // radius becomes 24 pixels.
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    QPainterPath window;
    window.addRoundedRect(QRectF(QPointF(0, 0), size), 12, 12);
    // Set before the first fill, so that the white ground and the sidebar are cut to the rounded
    // corners as well.
    painter.setClipPath(window);
    painter.fillRect(QRectF(QPointF(0, 0), size), colorOn(painter, 0xFFFFFF));

    drawSidebar(painter, c);
    drawHeader(painter, c, language);
    drawTasks(painter, c);
    drawContactLine(painter, c);
    drawChart(painter, c);
    // The painter would otherwise still be active on the bitmap while the return value is made,
    // since locals are destroyed only after that.
    painter.end();
    return bitmap;
}

OmrelDocument document(AppLanguage language)
{
    const Content c = content(language);
    const std::vector<RGBA>& palette = AnnotationPalette::colors();
    // The step badges use palette[4], the highest index taken below.
    assert(palette.size() >= 5);

    // "12 tasks · due 14 March" gives the prefix "12 tasks · " and the date "due 14 March". The
    // widths are measured with size 13 and weight 0, as drawHeader() draws the subtitle, so the
    // prefix's width is the distance from x 236 to the date in whatever font is used.
    const QStringList parts = c.subtitle.split(separator);
    const QString prefix = parts.front() + separator;
    const QString& due = parts.back();
    const double wP = TextMetrics::layout(prefix, 13, std::nullopt, 0).size.width();
    const double wD = TextMetrics::layout(due, 13, std::nullopt, 0).size.width();

    const auto mark = [](Annotation::Shape shape, const RGBA& color, StrokeSize strokeSize) {
        return Annotation{newIdentifier(), std::move(shape), color, strokeSize};
    };

    OmrelDocument doc;
    // The highlighter runs 4 points above the subtitle's baseline at 118 and stops 6 points short
    // of the date at either end. The rectangle spans y 208 to 242 in the second row and ends at x
    // 662, before the tags at 700. The badges sit at its vertical middle, 225, and one row of 52
    // points lower, at 277.
    doc.annotations = {
        mark(shape::Highlighter{{Point(236 + wP + 6, 114), Point(236 + wP + wD - 6, 114)}},
             AnnotationPalette::highlighter(), StrokeSize::medium),
        mark(shape::Redact{contactRect, RedactStyle::pixelate}, AnnotationPalette::defaultColor(),
             StrokeSize::medium),
        mark(shape::Rectangle{Rect(230, 208, 432, 34)}, palette[0], StrokeSize::small),
        mark(shape::Arrow{Point(606, 452), Point(560, 478)}, palette[0], StrokeSize::medium),
        mark(shape::Text{Point(596, 424),
                         language == AppLanguage::nl ? QStringLiteral("Beste dag tot nu toe")
                                                     : QStringLiteral("Best day so far"),
                         true},
             palette[0], StrokeSize::small),
        mark(shape::Step{Point(222, 225), 1}, palette[4], StrokeSize::small),
        mark(shape::Step{Point(222, 277), 2}, palette[4], StrokeSize::small),
    };
    doc.style = BeautifyStyle(background::Preset{QStringLiteral("dusk")}, 0.5, 0.28, 0.75, 0, false,
                              SizePreset::free);
    return doc;
}

void text(QPainter& painter, const QString& string, double x, double y, double fontSize,
          double weight, std::uint32_t color)
{
    // The colour goes into the layout because drawLine() is given only the line, the position and
    // the painter. Where document() merely measures, it passes no colour.
    const TextMetrics::Block block = TextMetrics::layout(
        string, fontSize, DeviceColor::on(painter, RGBA::fromHex(color)), weight);
    AnnotationRenderer::drawLine(block.lines.front(), QPointF(x, y), painter);
}

// A radius of half the height gives a pill, as with the tags: 20 points high, radius 10.
void roundedFill(QPainter& painter, const QRectF& rect, double radius, std::uint32_t color,
                 double alpha)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colorOn(painter, color, alpha));
}

} // namespace omrel::SampleScreenshot
