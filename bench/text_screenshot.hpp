#pragma once

// A full screenshot from a 2x display for the text-recognition benchmark: 2880 x 1800 pixels
// holding 40 lines of English and Dutch interface text at 14 to 18 pixels, with icons and
// coloured panels; and the same with pictures between the text.

#include "core/document/text_metrics.hpp"

#include "text_pictures.hpp"

#include <QImage>
#include <QPainter>
#include <QStringList>

namespace bench {

using omrel::testing::drawIcon;
using omrel::testing::Icon;
using omrel::testing::Page;
using omrel::testing::Photo;

// Pictures in the free parts of the mail-like window below, and the text that goes with them.
inline void addPictures(Page& page, QPainter& painter)
{
    using namespace omrel::testing;
    const auto inkOf = [&page](const char* text) {
        for (const Page::Drawn& drawn : page.drawn)
            if (drawn.text == QLatin1String(text))
                return drawn.ink;
        return QRectF();
    };
    // Unread counts beside sidebar entries.
    const std::pair<const char*, const char*> counts[] = {
        {"Inbox 24", "5"}, {"Drafts", "2"}, {"Spam", "1"}};
    for (const auto& [entry, count] : counts) {
        const QPointF centre(470, inkOf(entry).center().y() + 1.5);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(222, 54, 48));
        painter.drawEllipse(centre, 13, 13);
        painter.restore();
        const auto block = omrel::TextMetrics::layout(count, 14, std::nullopt, 0.4);
        page.text(painter, count,
                  centre - QPointF(block.lines[0].width / 2, block.ascent - 0.36 * 14), 14,
                  Qt::white, 0.4);
    }
    // The user: in the menu bar, and on a card in the status column.
    avatar(painter, QPointF(2700, 32), 44, QColor(200, 90, 80), "AV");
    avatar(painter, QPointF(2448, 200), 88, QColor(200, 90, 80), "AV");
    page.text(painter, "Anna de Vries", QPointF(2510, 176), 18, QColor(20, 20, 24), 0.3);
    page.text(painter, "Ontwerpteam", QPointF(2510, 204), 14, QColor(90, 90, 96));
    gradientPanel(painter, QRectF(2400, 300, 440, 200), QColor(90, 60, 200), QColor(230, 80, 150),
                  16);
    page.text(painter, "Probeer de nieuwe versie", QPointF(2428, 330), 18, Qt::white, 0.4);
    // Beside the notes: a photograph, and a bar chart with its months.
    painter.drawImage(QPointF(1500, 160), photo(Photo::landscape, QSize(700, 360), 101));
    barChart(painter, QRectF(1500, 560, 700, 236), 6, 102, QColor(47, 124, 246),
             QColor(250, 170, 40), QColor(60, 60, 66), QColor(226, 226, 232));
    const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
    for (qsizetype i = 0; i < months.size(); ++i)
        page.text(painter, months[i], QPointF(1520 + 700.0 / 6 * static_cast<double>(i), 821), 14,
                  QColor(90, 90, 96));
    // In the log: a city at night.
    painter.drawImage(QPointF(1700, 1090), photo(Photo::night, QSize(560, 360), 103));
    // Under the sidebar: leaves, static and a line chart on a card.
    painter.drawImage(QPointF(40, 820), photo(Photo::foliage, QSize(440, 300), 104));
    painter.drawImage(QPointF(40, 1160), noise(QSize(440, 220), 105, false));
    painter.fillRect(QRectF(40, 1420, 440, 220), Qt::white);
    lineChart(painter, QRectF(60, 1440, 400, 180), 12, 106, QColor(47, 124, 246),
              QColor(230, 230, 236), 3);
    // Under the status: another photograph and coloured grain.
    painter.drawImage(QPointF(2400, 860), photo(Photo::landscape, QSize(440, 280), 107));
    painter.drawImage(QPointF(2400, 1180), noise(QSize(440, 200), 108, true));
    // Under the log: large icons and round buttons.
    const Icon icons[] = {Icon::folder, Icon::envelope, Icon::star, Icon::gear, Icon::bell};
    for (int i = 0; i < 5; ++i) {
        appIcon(painter, QRectF(640 + i * 100, 1510, 72, 72),
                QColor::fromHsv(40 + i * 60, 160, 230), QColor::fromHsv(80 + i * 60, 200, 150),
                icons[i]);
        roundIcon(painter, QPointF(1230 + i * 70, 1546), 52, QColor(225, 226, 230),
                  QColor(60, 60, 66), icons[4 - i]);
    }
}

// A mail-like window: a dark menu bar, a toolbar with buttons, a sidebar of folders with
// icons, a column of notes with a coloured banner and a dark log panel, a status column and
// a row of dialog buttons.
//
// With `pictures`, unread counts in badges beside sidebar entries, an avatar with initials in
// the menu bar and a user's card, a photograph and a bar chart beside the notes, a gradient
// card, photographs, static and a line chart in the side columns, and a row of large icons
// under the log.
inline Page textScreenshot(bool pictures = false)
{
    Page page(QSize(2880, 1800), QColor(248, 248, 250));
    QPainter painter(&page.image);
    const auto draw = [&](const QString& text, QPointF at, double size, QColor colour,
                          double weight = 0) {
        return page.text(painter, text, at, size, colour, weight);
    };

    painter.fillRect(0, 0, 2880, 64, QColor(36, 37, 41));
    const QColor light(230, 230, 230);
    drawIcon(painter, Icon::menu, {24, 20, 24, 24}, light);
    const QStringList menu = {"File", "Edit", "View", "Window", "Help"};
    for (int i = 0; i < menu.size(); ++i)
        draw(menu[i], {80.0 + i * 110, 20}, 16, light, 0.23);
    drawIcon(painter, Icon::bell, {2760, 20, 24, 24}, light);
    drawIcon(painter, Icon::avatar, {2810, 18, 28, 28}, light);

    painter.fillRect(0, 64, 2880, 60, QColor(236, 237, 240));
    drawIcon(painter, Icon::magnifier, {24, 82, 24, 24}, QColor(70, 70, 76));
    drawIcon(painter, Icon::star, {64, 82, 24, 24}, QColor(220, 160, 0));
    drawIcon(painter, Icon::trash, {104, 82, 24, 24}, QColor(70, 70, 76));
    const QStringList buttons = {"New message", "Reply", "Forward"};
    for (int i = 0; i < buttons.size(); ++i) {
        const QRectF button(600.0 + i * 200, 76, 170, 36);
        painter.fillRect(button, i == 0 ? QColor(47, 124, 246) : QColor(255, 255, 255));
        draw(buttons[i], button.topLeft() + QPointF(20, 9), 15,
             i == 0 ? QColor(Qt::white) : QColor(30, 30, 34), 0.23);
    }

    painter.fillRect(0, 124, 520, 1676, QColor(232, 236, 242));
    const QStringList sidebar = {"Inbox 24",   "Drafts",         "Sent items", "Archive 2023",
                                 "Spam",       "Prullenbak",     "Projecten",  "Vakantie 2024",
                                 "Belangrijk", "Gedeeld met mij"};
    for (int i = 0; i < sidebar.size(); ++i) {
        const double y = 220.0 + i * 46;
        drawIcon(painter, omrel::testing::allIcons[i % std::size(omrel::testing::allIcons)],
                 {36, y, 20, 20}, QColor(60, 90, 160));
        draw(sidebar[i], {72, y}, 15, QColor(40, 40, 44));
    }

    draw("Meeting notes for the quarterly review on 12 April", {600, 160}, 18, QColor(20, 20, 24),
         0.3);
    const QStringList notes = {
        "The new export dialog saves images as PNG or JPEG at 1x or 2x.",
        QString::fromUtf8("Attendees: Anna, Bram, Chloë and Daan joined the call at 09:30."),
        "We agreed to ship version 2.4 before the end of the month.",
        "De nieuwe versie bevat 17 verbeteringen voor het tijdschema.",
        "Het overzicht van de ijsbaan is bijgewerkt op 3 mei.",
        QString::fromUtf8("Reünie van het team staat gepland voor vrijdag om 16:00."),
        "Open questions about the crop tool and the step badges remain.",
        "Please review the 38 open issues before Thursday afternoon.",
        "Zij willen de knoppen groter maken en de kleuren aanpassen.",
        "Budget for the next quarter is 42,500 euro in total.",
        "Action items are tracked in the shared spreadsheet.",
        "Niemand heeft bezwaar gemaakt tegen de nieuwe indeling.",
        "The design team will send mockups by next Tuesday.",
        "Testing on Linux and X11 covers the tray and hot keys.",
    };
    for (int i = 0; i < notes.size(); ++i) {
        const double y = 220.0 + i * 46;
        drawIcon(painter, i % 3 ? Icon::check : Icon::star, {600, y, 18, 18}, QColor(90, 150, 90));
        draw(notes[i], {632, y}, 15 + i % 2, QColor(30, 30, 34));
    }

    painter.fillRect(600, 900, 1700, 110, QColor(255, 243, 205));
    drawIcon(painter, Icon::bell, {620, 926, 22, 22}, QColor(130, 90, 0));
    draw("Reminder: the office is closed on 27 December.", {660, 924}, 17, QColor(102, 70, 0));
    draw("Wij zijn bereikbaar via de chat tussen 10:00 en 14:00.", {660, 962}, 17,
         QColor(102, 70, 0));

    painter.fillRect(600, 1060, 1700, 420, QColor(30, 31, 35));
    const QStringList log = {"Build finished in 4.2 seconds with 0 errors",
                             "Running 128 tests from 31 suites",
                             "All tests passed on the first attempt",
                             "Coverage report written to build/coverage",
                             "Waarschuwing: 2 bestanden zijn niet opgeslagen",
                             "Gereed om te publiceren naar de server"};
    for (int i = 0; i < log.size(); ++i)
        draw(log[i], {640, 1100.0 + i * 60}, 14, QColor(220, 220, 220));

    painter.fillRect(2360, 124, 520, 1676, QColor(242, 244, 247));
    const QStringList status = {"Status: online", "Last sync 5 min ago", "Storage 61% used",
                                "Versie 2.4.1"};
    for (int i = 0; i < status.size(); ++i) {
        drawIcon(painter, omrel::testing::allIcons[(i + 3) % std::size(omrel::testing::allIcons)],
                 {2400, 590.0 + i * 46, 18, 18}, QColor(90, 90, 96));
        draw(status[i], {2432, 590.0 + i * 46}, 14, QColor(90, 90, 96));
    }

    const QStringList dialog = {"OK", "Cancel", "Help"};
    for (int i = 0; i < dialog.size(); ++i) {
        const QRectF button(1700.0 + i * 200, 1640, 160, 40);
        painter.fillRect(button, i == 0 ? QColor(47, 124, 246) : QColor(225, 226, 230));
        draw(dialog[i], button.topLeft() + QPointF(24, 10), 16,
             i == 0 ? QColor(Qt::white) : QColor(30, 30, 34));
    }
    if (pictures)
        addPictures(page, painter);
    return page;
}

} // namespace bench
