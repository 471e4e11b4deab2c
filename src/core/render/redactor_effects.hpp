#pragma once

#include "core/document/annotation.hpp"

#include <QImage>
#include <QRect>

#include <functional>
#include <optional>
#include <vector>

// The redactor's effects, working in place on an area of a premultiplied ARGB32 image so that
// a whole-screenshot redaction needs no second copy of the screenshot. Each reads only the
// area and replaces it. They report allocation failure by throwing std::bad_alloc, which may
// leave the area half done.
namespace omrel::redacting {

void pixelate(QImage& image, const QRect& area, double block);
void blur(QImage& image, const QRect& area, double sigma);

// One redaction's effect on its area of the working image, scale pixels per point.
using Effect = std::function<void(QImage& image, const QRect& area, const shape::Redact& redaction,
                                  double scale)>;
void redact(QImage& image, const QRect& area, const shape::Redact& redaction, double scale);

// Redactor::apply with the effect given.
std::optional<QImage> applyWith(const std::vector<Annotation>& annotations, const QImage& image,
                                double scale, const Effect& effect);

} // namespace omrel::redacting
