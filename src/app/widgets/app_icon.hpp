#pragma once

#include <QPixmap>
#include <QRectF>

class QPainter;

namespace omrel {

// The program's own icon in colour: the viewfinder of the tray icon (four rounded corner
// brackets around a small solid rectangle) in white on a blue-to-violet tile. For the About
// tab, the permission prompt, window icons and the desktop entry.
void paintAppIcon(QPainter& painter, const QRectF& box);

// The icon `size` points square, drawn at the device pixel ratio it will be shown at.
QPixmap appIcon(int size, qreal devicePixelRatio = 1);

} // namespace omrel
