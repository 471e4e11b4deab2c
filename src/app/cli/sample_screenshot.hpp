#pragma once

#include "core/base/geometry.hpp"
#include "core/document/annotation.hpp"
#include "core/export/export.hpp"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>

namespace omrel::SampleScreenshot {

// A made-up project-management window, drawn from scratch so that the promotional images and
// the editor self-test work on the same picture on every machine: a sidebar of lists and
// projects, a project title, four task rows, a contact line and a weekly chart. Geometry is in
// points, origin top left, y down; colours are sRGB 0x00RRGGBB. Main thread only.

inline constexpr QSizeF size{880, 560};
inline constexpr double scale = 2; // pixels per point

// The vertical reference of each task row; a row's top is 20 points above it.
inline constexpr std::array<double, 4> taskRowY = {170, 222, 274, 326};
// Over the contact line; the demonstration document redacts exactly this.
inline constexpr Rect contactRect{288, 372, 330, 22};

struct SidebarItem {
    QString title;
    bool selected = false;
    bool operator==(const SidebarItem&) const = default;
};

struct Task {
    QString title;
    QString tag;
    std::uint32_t tagColor = 0; // 0x00RRGGBB
    bool done = false;
    bool operator==(const Task&) const = default;
};

// The window's texts in one language.
struct Content {
    QString title;
    QString subtitle; // a task count and a due date joined by " · "
    std::array<SidebarItem, 6> sidebarItems;
    QString sectionHeader; // in capitals
    std::array<Task, 4> tasks;
    QString contactLine;
    QString cardTitle;
    std::array<QString, 7> weekdayLabels; // Monday first
    bool operator==(const Content&) const = default;
};

// Dutch for nl, English otherwise.
Content content(AppLanguage language);

// The window at `scale`: 1760 × 1120 pixels, premultiplied, transparent outside its rounded
// corners.
QImage image(AppLanguage language);

// Seven marks over the sample (a highlighter over the due date, the contact line redacted, a
// rectangle round the second task, an arrow and a label at the chart's best day, two step
// badges) framed on the "dusk" background. Each call gives new identifiers.
OmrelDocument document(AppLanguage language);

// Lays `string` out with TextMetrics and draws its first line with the baseline's left end at
// (x, y), opaque in `color`.
void text(QPainter& painter, const QString& string, double x, double y, double fontSize,
          double weight, std::uint32_t color);

// Fills a rounded rectangle (the same radius both ways) with `color` at `alpha`.
void roundedFill(QPainter& painter, const QRectF& rect, double radius, std::uint32_t color,
                 double alpha);

} // namespace omrel::SampleScreenshot
