#pragma once

#include "core/base/geometry.hpp"
#include "core/document/annotation.hpp"
#include "core/document/layout.hpp"
#include "core/document/style.hpp"
#include "core/render/renderer.hpp"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QTransform>

#include <optional>
#include <vector>

namespace omrel {

// Renders of one document made again and again at one size, as the editor's canvas makes
// them. What lies under the marks (the background, the frame's shadow, the screenshot averaged
// onto the device's pixels) depends only on the layout and the prepared screenshot, and is
// most of the cost: it is kept. A render after a change of the marks alone (a mark added,
// moved, changed or left out) then draws again only where marks came or went: it puts back the
// kept framing there and draws the marks that reach the place over it, cut to it. Main thread
// only.
class RenderCache {
public:
    // Renderer::render of the same arguments, pixel for pixel; in Format_RGB32 when no pixel
    // lets anything through (then it is drawn by copying). A caller that lets go of the
    // previous render before asking for the next one lets it be updated in place.
    std::optional<QImage> render(const PreparedImage& prepared, const OmrelDocument& document,
                                 const RenderOptions& options);

    // Where a mark can paint, in points: its bounds with room for its shadow or halo.
    static Rect reach(const Annotation& mark);

    // How often the picture under the marks has been drawn, and how often all the marks.
    int underRenders() const { return underRenders_; }
    int fullMarkRenders() const { return fullMarkRenders_; }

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

    // Where the marks of `last_` and `shown` differ, in device pixels; none when they must all
    // be drawn again (their order changed).
    std::optional<QRegion> changedArea(const std::vector<Annotation>& shown,
                                       const QTransform& toDevice) const;
    void drawMarks(QImage& image, const OmrelDocument& document, const CanvasLayout& layout,
                   const RenderOptions& options, const QRegion* area) const;

    std::optional<Key> key_;
    QImage under_;
    bool underOpaque_ = false;
    QImage last_;                       // the last render with marks
    std::vector<Annotation> lastMarks_; // the marks it shows, bottom to top
    int underRenders_ = 0;
    int fullMarkRenders_ = 0;
};

} // namespace omrel
