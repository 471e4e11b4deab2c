#pragma once

#include "core/render/layer.hpp"

#include <QPainter>
#include <QRectF>

namespace omrel::RoundedShadow {

// The shadow a filled rounded rectangle casts, painted without the layer Layers::draw would
// make for it. A blurred rectangle is the product of two blurred intervals, one across and one
// down, each a handful of error functions per pixel row or column; a rounded rectangle differs
// from its rectangle only by its four corner pieces, which are blurred on their own in small
// windows and taken off. So the cost is that of painting the shadow's pixels once, however
// wide the blur, and nothing the size of the frame is allocated.
//
// The result matches a layer holding the filled shape and casting `shadow` through
// Layers::draw, within the few levels by which box blurs differ from a true Gaussian.

// Whether `cast` can work for this painter: its device transformation must only scale and
// move.
bool canCast(const QPainter& painter);

// Paints the shadow of the rounded rectangle `rect` with corner radius `radius` (both in the
// painter's user space) under whatever is drawn next. Shadow sizes are the shadow's points
// times `pixelScale`, as in Layers::draw. `covered`, in user space and possibly empty, is an
// area the caller paints over opaquely afterwards: the shadow is not worked out there.
void cast(QPainter& painter, double pixelScale, const DropShadow& shadow, const QRectF& rect,
          double radius, const QRectF& covered = {});

} // namespace omrel::RoundedShadow
