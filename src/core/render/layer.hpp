#pragma once

#include "core/document/color.hpp"
#include "core/document/layout.hpp"

#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <optional>

namespace omrel {

// A shadow cast by everything drawn into one layer. Lengths are points of the painter's user
// space; drawLayer turns them into device pixels with its pixel scale.
struct DropShadow {
    // The blur as drawing platforms take it (twice the Gaussian's standard deviation).
    double blur = 0;
    // Downward on screen.
    double offsetY = 0;
    // Alpha included: the shadow is this colour at the layer's alpha times this alpha.
    RGBA color = RGBA::black;

    // The frame's shadow: black at the layout's opacity.
    static DropShadow from(const ShadowSpec& spec);

    bool operator==(const DropShadow&) const = default;
};

namespace Layers {

// The device part of the painter's transformation: what maps the painter's device-independent
// pixels onto the device's own (the identity for images of pixel ratio 1).
QTransform deviceOnly(const QPainter& painter);

// The device's pixels that painting can still reach: all of them, cut to the painter's clip.
QRectF reachableDevicePixels(const QPainter& painter);

// Standard deviation of the Gaussian, in pixels, for a shadow blur in pixels.
double sigmaForBlur(double blurPixels);

// Paints `content` into a transparency layer of its own and puts the result onto `painter`
// as one piece: first, when a shadow is given, the layer's alpha blurred, tinted with the
// shadow's colour and moved down; then the layer itself over it. Both are composited with
// the painter's state (clip, composition mode, opacity), which the call leaves as it found.
//
// `content` gets a painter over the layer with the same transformation and render hints;
// `bounds`, in the painter's user space, must hold everything it draws (the layer is cut to
// it, and to what can still reach the device or its clip). Shadow sizes are the shadow's
// points times `pixelScale` (device pixels per point), never taken from the transformation.
void draw(QPainter& painter, double pixelScale, const std::optional<DropShadow>& shadow,
          const QRectF& bounds, const std::function<void(QPainter&)>& content);

// The most pixels that one image or plane made for a layer on this thread has had since the
// last call. However far content and shadow reach, a layer stays about the size of the device
// (or its clip) it is drawn into; tests hold it to that.
std::int64_t takeLargestLayerPixels();

} // namespace Layers

} // namespace omrel
