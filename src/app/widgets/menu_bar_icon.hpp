#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>
#include <QSize>

class QPainter;

namespace omrel::MenuBarIcon {

// The tray icon: a viewfinder of four rounded corner brackets around a small solid rectangle,
// designed on an 18 × 18 grid and scaled to whatever square it is drawn in.
inline constexpr double designSize = 18;

// The four brackets, to be stroked (1.6 units at the design size, round caps and joins), for
// the drawing square `rect`.
QPainterPath brackets(const QRectF& rect);
// The solid rectangle in the middle.
QPainterPath centre(const QRectF& rect);

// Draws the icon in `ink`, fitted into the largest square centred in `box`.
void paint(QPainter& painter, const QRectF& box, const QColor& ink);

// A tray has no notion of a template image that the desktop tints, so the icon picks its ink
// itself: white on a dark panel, black on a light one.
enum class Panel { light, dark };
QColor ink(Panel panel);
// Desktop panels follow the desktop's colour scheme, which the application palette reflects:
// a dark window colour means a dark scheme and so, most likely, a dark panel.
Panel panelFor(const QPalette& palette);

// The sizes a tray asks for, in device-independent pixels; every one also comes at twice the
// pixel ratio.
const QList<QSize>& traySizes();

// The icon in the ink for `panel`, drawn afresh at each size and pixel ratio it is asked for.
QIcon icon(Panel panel);

} // namespace omrel::MenuBarIcon
