#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace omrel::Icons {

// Our own drawings of the symbols the interface names ("crop", "doc.on.doc", …): a headless
// machine has no icon theme, and vectors stay sharp at every device pixel ratio.
const QStringList& names();
bool has(const QString& name);

// Draws the symbol in `color`, fitted into the largest square centred in `box`. An unknown
// name draws "questionmark".
void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

// The colours a QIcon gives its symbol in each state.
struct Tint {
    QColor normal;
    QColor disabled;
    QColor selected; // a highlighted menu item, a chosen button
};

// An icon that draws the symbol at whatever size and pixel ratio it is asked for.
QIcon icon(const QString& name, const Tint& tint);

} // namespace omrel::Icons
