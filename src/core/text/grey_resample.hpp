#pragma once

#include <QImage>
#include <QSize>

namespace omrel {

// `grey` (Format_Grayscale8) at `size`: each pixel the average of the area it covers when
// reducing, interpolated linearly between its neighbours when enlarging. Reducing text this
// way keeps thin strokes that dropping pixels would break. A flat image stays exactly flat.
// Null when the result cannot be allocated.
QImage resampledGrey(const QImage& grey, QSize size);

} // namespace omrel
