/*
 * Splits a render into a picture without marks, kept between calls, and the marks drawn afresh
 * over a copy of it. A call first decides whether the two can be separated at all, then compares a
 * key of its inputs with the stored one and redraws the kept picture only on a mismatch. The kept
 * picture itself is never painted on, because later calls start from it again.
 */
#include "core/render_cache.hpp"

#include "core/image_memory.hpp"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <utility>

namespace omrel {

std::optional<QImage> RenderCache::render(const PreparedImage& prepared,
                                          const OmrelDocument& document,
                                          const RenderOptions& options)
{
    const CanvasLayout layout = Renderer::layout(prepared, document.style);
    // A frame that lets the background through casts its shadow together with its marks.
    if (!Renderer::canDrawMarksOver(prepared, layout))
        return Renderer::render(prepared, document, options);
    const std::optional<QSize> size = Renderer::outputSize(layout.canvasSize, options);
    if (!size)
        return std::nullopt;

    const Key key{prepared.image.cacheKey(),
                  prepared.edgeColor,
                  layout,
                  document.style.background,
                  *size,
                  options.opaque,
                  options.backgroundImage ? options.backgroundImage->cacheKey() : 0};
    if (!key_ || !(*key_ == key) || under_.isNull()) {
        // Emptied before drawing, so a failed render leaves no key that could match a stale
        // picture.
        clear();
        OmrelDocument bare = document;
        bare.annotations.clear();
        RenderOptions underOptions = options;
        underOptions.hiddenAnnotationIDs.clear();
        std::optional<QImage> under = Renderer::render(prepared, bare, underOptions);
        if (!under)
            return std::nullopt;
        under_ = std::move(*under);
        key_ = key;
        ++underRenders_;
    }

    const auto marks = document.marks();
    const bool anyShown = std::any_of(marks.begin(), marks.end(), [&](const Annotation& mark) {
        return !options.hiddenAnnotationIDs.contains(mark.id);
    });
    // QImage shares its pixels until one holder writes, so this return copies none.
    if (!anyShown)
        return under_;

    // Fresh from the system in one piece rather than detached through the allocator: the
    // copy is then one pass over the pixels with few faults.
    QImage image = ImageMemory::transparent(under_.size());
    // The single memcpy below needs equal row strides; when they differ, or the allocation failed,
    // Qt makes the copy instead.
    if (image.isNull() || image.bytesPerLine() != under_.bytesPerLine())
        image = under_.copy();
    else
        std::memcpy(image.bits(), under_.constBits(), size_t(under_.sizeInBytes()));
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(under_.colorSpace());
    QPainter painter;
    if (!painter.begin(&image))
        return std::nullopt;
    const double w = image.width();
    const double h = image.height();
    // Marks are laid out in canvas units: a canvas 800 wide on an image 1600 wide is scaled by 2.
    // Each axis has its own factor, since whole pixel sizes need not keep the exact ratio.
    painter.setTransform(
        QTransform::fromScale(w / layout.canvasSize.width(), h / layout.canvasSize.height()));
    Renderer::drawMarks(document, layout, options, painter, w / layout.canvasSize.width());
    painter.end();
    return image;
}

void RenderCache::clear()
{
    key_.reset();
    under_ = QImage();
}

} // namespace omrel
