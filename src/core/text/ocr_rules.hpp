#pragma once

#include <QImage>

namespace omrel::OcrRules {

// The straight lines of a screenshot's frames, boxes, tables and rules, which hold what they
// enclose together as one block, so that no white row or column parts its lines and labels:
// runs of ink much longer than any letter (`xHeight` is that of the page's text) and no thicker
// than a line of a few pixels. Whatever crosses such a line (a descender through an underline)
// stays. Turns them white in `grey` (Format_Grayscale8, dark text on white); returns whether
// there were any.
bool remove(QImage& grey, double xHeight);

} // namespace omrel::OcrRules
