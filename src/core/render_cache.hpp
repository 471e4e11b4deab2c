#pragma once

#include "core/geometry.hpp"
#include "core/layout.hpp"
#include "core/renderer.hpp"
#include "core/style.hpp"

#include <QImage>
#include <QSize>

#include <optional>

namespace omrel {

// Renders of one document made again and again at one size, as the editor's canvas makes
// them. What lies under the marks (the background, the frame's shadow, the screenshot averaged
// onto the device's pixels) depends only on the layout and the prepared screenshot, and is
// most of the cost; it is kept, so that a render after a change of the marks alone (a mark
// added, moved or left out) is a copy of it with the marks drawn over. Main thread only.
class RenderCache {
public:
    // Renderer::render of the same arguments, pixel for pixel.
    std::optional<QImage> render(const PreparedImage& prepared, const OmrelDocument& document,
                                 const RenderOptions& options);

    // How often the picture under the marks has been drawn.
    int underRenders() const { return underRenders_; }

    void clear();

private:
    struct Key {
        qint64 image = 0; // the prepared pixels, by their cache key
        RGBA edgeColor;
        CanvasLayout layout;
        Background background;
        QSize size;
        bool opaque = false;
        qint64 picture = 0; // 0: none

        bool operator==(const Key&) const = default;
    };

    std::optional<Key> key_;
    QImage under_;
    int underRenders_ = 0;
};

} // namespace omrel
