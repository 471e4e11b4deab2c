#pragma once

// Whole pages for the recognition tests and the benchmark: windows as screenshots show them,
// with the text they hold in reading order.

#include "text_pictures.hpp"

#include <optional>

namespace omrel::testing {

// A window as a screenshot shows it: a dark menu bar, a toolbar of icons alone, a sidebar
// with an icon before each entry, notes behind check marks, a coloured banner, a dark log,
// labels of a word or a digit and a row of buttons. Icons and marks are no text.
//
// With `pictures`, a column beside it holds a photograph, a gradient, a bar chart with its
// months below, static and a photograph at night, and a large icon; avatars with initials
// stand beside the menu and some notes, and unread counts in badges beside sidebar entries.
inline Page interfacePage(double size, bool pictures = false)
{
    struct Row {
        QStringList pieces; // drawn far apart on one row
        std::optional<Icon> icon = std::nullopt;
        double weight = 0;
        QString badge = {};
        QString avatar = {};
    };
    struct Block {
        QColor ink;
        QColor background;
        std::vector<Row> rows;
    };
    const QColor darkInk(30, 30, 34);
    const QColor lightInk(228, 228, 230);
    const std::vector<Block> blocks = {
        {lightInk,
         QColor(36, 37, 41),
         {{{"Bestand", "Bewerken", "Beeld", "Help"}, Icon::menu, 0, {}, "JD"}}},
        {darkInk, QColor(246, 246, 248), {{{}, Icon::magnifier}, {{}, Icon::star}}},
        {darkInk,
         QColor(232, 236, 242),
         {{{"Inbox 24"}, Icon::envelope, 0, "3"},
          {{"Projecten 2024"}, Icon::folder},
          {{"Belangrijk"}, Icon::star, 0, "7"},
          {{"Prullenbak"}, Icon::trash, 0, "1"},
          {{"Instellingen"}, Icon::gear}}},
        {darkInk,
         QColor(252, 252, 252),
         {{{QString::fromUtf8("Chloë heeft 12 bestanden gedeeld op 3 mei.")},
           Icon::check,
           0,
           {},
           "CV"},
          {{"Het ijsje kost 2,50 euro bij de ijssalon."}, Icon::check},
          {{QString::fromUtf8("Reünie van het team om 16:00 in zaal 4.")}, Icon::bell, 0, {}, "RB"},
          {{"Export 2 images at 1920 by 1080 pixels"}, Icon::avatar},
          {{"Undo 7 changes before closing the window"}},
          {{"1", "ij", "OK", "Help"}},
          {{}, Icon::menu}}},
        {QColor(Qt::white),
         QColor(47, 124, 246),
         {{{"Wijzigingen opslaan in map 2024"}, std::nullopt, 0.3}}},
        {lightInk,
         QColor(30, 31, 35),
         {{{"Build finished in 4.2 seconds with 0 errors"}},
          {{QString::fromUtf8("Waarschuwing: 3 bestanden zijn niet opgeslagen")}, Icon::bell},
          {{"Vrijdag 8 november om 09:45 vergaderen"}}}},
        {darkInk, QColor(240, 240, 242), {{{"OK", "Annuleren", "Toepassen"}}}},
    };
    const double lineStep = std::ceil(size * 2.2);
    const double margin = std::ceil(size * 1.2);
    const double iconSize = std::round(size * 1.25);
    const double textLeft = margin + iconSize + std::ceil(size);
    const double pieceStep = std::ceil(size * 9);
    const double textWidth = textLeft + 32 * size;
    const double columnLeft = textWidth + size;
    const double columnWidth = std::round(20 * size);
    double height = 0;
    std::vector<double> blockTops;
    for (const Block& block : blocks) {
        blockTops.push_back(height);
        height += 2 * margin + static_cast<double>(block.rows.size()) * lineStep;
    }
    Page page(QSize(static_cast<int>(pictures ? columnLeft + columnWidth + size : textWidth),
                    static_cast<int>(height)),
              Qt::white);
    QPainter painter(&page.image);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        const double top = blockTops[b];
        const double blockHeight = 2 * margin + static_cast<double>(block.rows.size()) * lineStep;
        painter.fillRect(QRectF(0, top, page.image.width(), blockHeight), block.background);
        double y = top + margin;
        for (const Row& row : block.rows) {
            if (row.icon)
                drawIcon(painter, *row.icon,
                         QRectF(margin, y + size * 0.6 - iconSize / 2, iconSize, iconSize),
                         block.ink);
            QRectF ink;
            for (qsizetype i = 0; i < row.pieces.size(); ++i)
                ink |= page.text(painter, row.pieces[i],
                                 QPointF(textLeft + static_cast<double>(i) * pieceStep, y), size,
                                 block.ink, row.weight);
            if (pictures && !row.badge.isEmpty()) {
                // A red disc the height of the line, its count in small white figures.
                const double diameter = std::round(size * 1.3);
                const QPointF centre(textLeft + 12 * size, ink.center().y());
                disc(painter, centre, diameter, QColor(222, 54, 48));
                const double digits = size * 0.75;
                const auto digitBlock = TextMetrics::layout(row.badge, digits, std::nullopt, 0.4);
                page.text(painter, row.badge,
                          centre - QPointF(digitBlock.lines[0].width / 2,
                                           digitBlock.ascent - 0.36 * digits),
                          digits, Qt::white, 0.4);
            }
            if (pictures && !row.avatar.isEmpty()) {
                // At the far end of the menu bar; beside a note.
                const double diameter = std::round(size * 2.4);
                const double x = row.pieces.size() > 1 ? page.image.width() - size - diameter / 2
                                                       : textWidth - diameter;
                avatar(painter, QPointF(x, y + size * 0.6), diameter,
                       QColor(120 + row.avatar[0].unicode() % 5 * 20, 90, 170), row.avatar);
            }
            y += lineStep;
        }
    }
    if (pictures) {
        const auto rowTop = [&](size_t block, int row) {
            return blockTops[block] + margin + row * lineStep;
        };
        const double left = columnLeft;
        const double w = columnWidth;
        // Beside the toolbar: a gradient card; beside the sidebar, a landscape.
        gradientPanel(painter, QRectF(left, blockTops[1] + margin / 2, w, 2 * lineStep + margin),
                      QColor(255, 140, 90), QColor(120, 60, 200), size * 0.6);
        painter.drawImage(QPointF(left, rowTop(2, 0)),
                          photo(Photo::landscape,
                                QSize(static_cast<int>(w), static_cast<int>(5 * lineStep)), 11));
        // Beside the notes: two series of bars over six months, the months below them.
        const QRectF chart(left, rowTop(3, 0), w, 5.4 * lineStep);
        barChart(painter, chart, 6, 21, QColor(47, 124, 246), QColor(250, 170, 40),
                 QColor(60, 60, 66), QColor(225, 225, 230));
        const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
        for (qsizetype i = 0; i < months.size(); ++i)
            page.text(painter, months[i],
                      QPointF(left + w / 6 * static_cast<double>(i) + w / 6 * 0.15, rowTop(3, 6)),
                      size * 0.85, QColor(90, 90, 96));
        // Beside the log: static, and a city at night.
        painter.drawImage(
            QPointF(left, blockTops[5] + margin / 2),
            noise(QSize(static_cast<int>(w * 0.45), static_cast<int>(3 * lineStep + margin)), 31,
                  false));
        painter.drawImage(
            QPointF(left + w * 0.5, blockTops[5] + margin / 2),
            photo(Photo::night,
                  QSize(static_cast<int>(w * 0.5), static_cast<int>(3 * lineStep + margin)), 41));
        // Beside the buttons: a large icon.
        appIcon(painter, QRectF(left, blockTops[6] + margin * 0.4, 2.6 * size, 2.6 * size),
                QColor(90, 200, 120), QColor(20, 120, 90), Icon::folder);
    }
    return page;
}

// A dark window of messages, drawn at `scale` times its size on a 1440 × 900 screen: a rail of
// round icons, a list of conversations with avatars, names, times and unread badges, and a
// conversation of bubbles in light text on dark grey and white on blue, with avatars, photos,
// a line chart, short answers and a field to type in. Text from 8 to 13 pixels at scale 1.
inline Page chatPage(double scale)
{
    const auto s = [scale](double v) { return v * scale; };
    Page page(QSize(static_cast<int>(s(1440)), static_cast<int>(s(900))), QColor(24, 25, 29));
    QPainter painter(&page.image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor light(232, 232, 236);
    const QColor dim(150, 152, 162);
    const QColor faint(120, 122, 130);

    // The rail.
    painter.fillRect(QRectF(0, 0, s(64), s(900)), QColor(18, 19, 22));
    const Icon rail[] = {Icon::envelope, Icon::bell, Icon::folder, Icon::star, Icon::gear};
    for (int i = 0; i < 5; ++i)
        roundIcon(painter, QPointF(s(32), s(40 + i * 56)), s(38),
                  i == 0 ? QColor(47, 110, 230) : QColor(52, 54, 62), light, rail[i]);

    // The conversations.
    painter.fillRect(QRectF(s(64), 0, s(336), s(900)), QColor(30, 31, 36));
    page.text(painter, "Berichten", QPointF(s(84), s(22)), s(13), light, 0.4);
    struct Conversation {
        const char* initials;
        QColor colour;
        const char* name;
        const char* time;
        const char* preview;
        const char* unread;
    };
    const Conversation conversations[] = {
        {"AB", QColor(200, 90, 80), "Anna Bakker", "09:41", "Leuk! Waar is dat?", "2"},
        {"TW", QColor(80, 150, 110), "Team Website", "08:15", "Sem: de build is groen", "12"},
        {"MJ", QColor(110, 100, 200), "Mark Jansen", "gisteren", "OK, tot morgen", ""},
        {"LV", QColor(200, 150, 60), "Lisa Visser", "12 juni", "I sent you a copy", "1"},
        {"PK", QColor(60, 130, 190), "Peter Kok", "3 mei", "Zie je op de markt", ""},
    };
    for (int i = 0; i < 5; ++i) {
        const Conversation& c = conversations[i];
        const double y = s(70 + i * 75);
        if (i == 0)
            painter.fillRect(QRectF(s(72), y - s(6), s(320), s(68)), QColor(44, 46, 54));
        avatar(painter, QPointF(s(106), y + s(28)), s(44), c.colour, c.initials);
        page.text(painter, c.name, QPointF(s(140), y + s(8)), s(10.5), light, 0.3);
        const auto time = TextMetrics::layout(c.time, s(8.5), std::nullopt, 0);
        page.text(painter, c.time, QPointF(s(380) - time.lines[0].width, y + s(9.5)), s(8.5), dim);
        const QRectF preview =
            page.text(painter, c.preview, QPointF(s(140), y + s(30)), s(9.5), dim);
        if (*c.unread) {
            const QString count = QString::fromUtf8(c.unread);
            const double digits = s(8);
            const auto block = TextMetrics::layout(count, digits, std::nullopt, 0.4);
            const double width = std::max(s(18), block.lines[0].width + s(9));
            const QPointF centre(s(380) - width / 2, preview.center().y());
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(47, 110, 230));
            painter.drawRoundedRect(QRectF(centre.x() - width / 2, centre.y() - s(9), width, s(18)),
                                    s(9), s(9));
            page.text(painter, count,
                      centre - QPointF(block.lines[0].width / 2, block.ascent - 0.36 * digits),
                      digits, Qt::white, 0.4);
        }
    }
    // A picture shared in a conversation further down the list.
    painter.drawImage(
        QPointF(s(84), s(470)),
        photo(Photo::foliage, QSize(static_cast<int>(s(300)), static_cast<int>(s(150))), 51));
    page.text(painter, "Gedeelde media", QPointF(s(84), s(632)), s(9.5), dim, 0.3);
    for (int i = 0; i < 4; ++i)
        painter.drawImage(QPointF(s(84 + i * 76), s(656)),
                          photo(i % 2 ? Photo::night : Photo::landscape,
                                QSize(static_cast<int>(s(68)), static_cast<int>(s(68))), 60 + i));

    // The conversation's header: avatar, name, state and round buttons.
    painter.fillRect(QRectF(s(400), 0, s(1040), s(60)), QColor(34, 35, 40));
    avatar(painter, QPointF(s(432), s(30)), s(36), conversations[0].colour, "AB");
    page.text(painter, "Anna Bakker", QPointF(s(462), s(12)), s(13), light, 0.4);
    page.text(painter, "online", QPointF(s(462), s(33)), s(9), QColor(110, 200, 130));
    const Icon buttons[] = {Icon::magnifier, Icon::bell, Icon::menu};
    for (int i = 0; i < 3; ++i)
        roundIcon(painter, QPointF(s(1300 + i * 44), s(30)), s(34), QColor(52, 54, 62), light,
                  buttons[i]);

    // The bubbles: received on the left behind an avatar, sent on the right.
    const QColor received(48, 50, 58);
    const QColor sent(47, 110, 230);
    const double text = s(10);
    double y = s(82);
    const auto bubble = [&](bool mine, const QStringList& lines, const QString& time) {
        double width = 0;
        for (const QString& line : lines)
            width =
                std::max(width, TextMetrics::layout(line, text, std::nullopt, 0).lines[0].width);
        const double lineStep = s(17);
        const double h = s(16) + lineStep * static_cast<double>(lines.size());
        const double w = width + s(28);
        const double left = mine ? s(1400) - w : s(470);
        if (!mine)
            avatar(painter, QPointF(s(440), y + h - s(14)), s(28), conversations[0].colour, "AB");
        painter.setPen(Qt::NoPen);
        painter.setBrush(mine ? sent : received);
        painter.drawRoundedRect(QRectF(left, y, w, h), s(12), s(12));
        for (qsizetype i = 0; i < lines.size(); ++i)
            page.text(painter, lines[i],
                      QPointF(left + s(14), y + s(8) + lineStep * static_cast<double>(i)), text,
                      mine ? QColor(Qt::white) : light);
        y += h + s(4);
        if (!time.isEmpty()) {
            const auto block = TextMetrics::layout(time, s(8), std::nullopt, 0);
            page.text(painter, time,
                      QPointF(mine ? s(1400) - block.lines[0].width : left + s(4), y), s(8), faint);
            y += s(18);
        }
        y += s(6);
    };
    bubble(false, {"Goedemorgen! Is de presentatie al klaar?"}, {});
    bubble(true, {"Bijna, ik stuur je de grafiek zo."}, "09:12");
    bubble(false, {"Top. Zet je hem op de gedeelde schijf?"}, {});
    // A chart sent as a picture.
    {
        const QRectF card(s(1400) - s(380), y, s(380), s(120));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(36, 38, 46));
        painter.drawRoundedRect(card, s(12), s(12));
        lineChart(painter, card.adjusted(s(18), s(18), -s(18), -s(18)), 9, 71, QColor(90, 200, 250),
                  QColor(60, 62, 72), s(2));
        y += card.height() + s(10);
    }
    bubble(false,
           {"I think the numbers for June are a bit low.", "Can you check them from this",
            "morning before the call?"},
           {});
    bubble(true, {"OK"}, {});
    bubble(false, {"Which one do you mean, 1 or 2?"}, {});
    bubble(true, {"1"}, "09:20");
    // Two photographs sent side by side.
    painter.drawImage(
        QPointF(s(470), y),
        photo(Photo::landscape, QSize(static_cast<int>(s(180)), static_cast<int>(s(110))), 81));
    painter.drawImage(
        QPointF(s(660), y),
        photo(Photo::night, QSize(static_cast<int>(s(180)), static_cast<int>(s(110))), 82));
    y += s(120);
    bubble(false, {"Leuk! Waar is dat?"}, {});
    bubble(true, {"Bij de ijsbaan in Utrecht, op de foto is het net donker."}, "09:24");

    // The field to type in.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 41, 47));
    painter.drawRoundedRect(QRectF(s(430), s(836), s(900), s(44)), s(22), s(22));
    page.text(painter, "Typ een bericht", QPointF(s(456), s(850)), s(10), faint);
    roundIcon(painter, QPointF(s(1370), s(858)), s(40), sent, Qt::white, Icon::check);
    return page;
}

} // namespace omrel::testing
