#include "core/render/render_cache.hpp"

#include "core/image/image_memory.hpp"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <utility>

namespace omrel {

namespace {

// Room around a mark's bounds for what it casts: the soft shadow and the halo of plain labels
// are blurs of 3 points (about 5 points of reach) moved down by a point at most.
constexpr double castRoom = 10;
// And in device pixels: antialiasing, the blur's rounding and the shadow's pixel of slack.
constexpr int pixelRoom = 4;
// Beyond this many pixels a point, shadows are blurred on a reduced copy whose blocks follow
// the layer's place: a mark drawn cut to a part would not match one drawn whole.
constexpr double largestExactScale = 5;

QRect deviceRect(const Rect& points, const QTransform& toDevice)
{
    return toDevice.mapRect(points.toQRectF())
        .toAlignedRect()
        .adjusted(-pixelRoom, -pixelRoom, pixelRoom, pixelRoom);
}

std::vector<Annotation> shownMarks(const OmrelDocument& document, const RenderOptions& options)
{
    std::vector<Annotation> marks = document.marks();
    std::erase_if(marks, [&](const Annotation& mark) {
        return options.hiddenAnnotationIDs.contains(mark.id);
    });
    return marks;
}

bool contains(const std::vector<Annotation>& marks, const Annotation& mark)
{
    return std::find(marks.begin(), marks.end(), mark) != marks.end();
}

} // namespace

Rect RenderCache::reach(const Annotation& mark)
{
    double room = castRoom;
    // Glyphs may overhang a plain label's box, and their halo with them.
    if (const auto* text = std::get_if<shape::Text>(&mark.shape); text && !text->filled)
        room += fontSize(mark.size) / 2;
    return mark.bounds().outsetBy(room);
}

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
        clear();
        OmrelDocument bare = document;
        bare.annotations.clear();
        RenderOptions underOptions = options;
        underOptions.hiddenAnnotationIDs.clear();
        std::optional<QImage> under = Renderer::render(prepared, bare, underOptions);
        if (!under)
            return std::nullopt;
        under_ = std::move(*under);
        // Marks over opaque pixels leave them opaque, and an opaque picture is drawn by copying.
        underOpaque_ = ImageMemory::everyPixelOpaque(under_);
        if (underOpaque_)
            under_.reinterpretAsFormat(QImage::Format_RGB32);
        key_ = key;
        ++underRenders_;
    }

    std::vector<Annotation> shown = shownMarks(document, options);
    if (shown.empty())
        return under_;

    const double sx = double(size->width()) / layout.canvasSize.width();
    const double sy = double(size->height()) / layout.canvasSize.height();
    const QTransform toDevice = layout.sourceToCanvas() * QTransform::fromScale(sx, sy);

    // The last render, when nobody else holds it any more, is brought up to date where its
    // marks differ.
    if (last_.isDetached() && last_.size() == under_.size() &&
        std::max(sx, sy) <= largestExactScale) {
        if (const std::optional<QRegion> changed = changedArea(shown, toDevice)) {
            QImage image = std::exchange(last_, QImage());
            const QRegion area = *changed & QRegion(image.rect());
            for (const QRect& r : area) {
                const qsizetype offset = qsizetype(r.x()) * 4;
                for (int y = r.top(); y <= r.bottom(); ++y)
                    std::memcpy(image.scanLine(y) + offset, under_.constScanLine(y) + offset,
                                size_t(r.width()) * 4);
            }
            drawMarks(image, document, layout, options, &area);
            last_ = std::move(image);
            lastMarks_ = std::move(shown);
            return last_;
        }
    }

    // Otherwise a copy of the framing with every mark over it: in fresh memory from the system
    // in one piece, or in the last render's when that is free.
    QImage image;
    if (last_.isDetached() && last_.size() == under_.size())
        image = std::exchange(last_, QImage());
    else
        image = ImageMemory::transparent(under_.size());
    last_ = QImage();
    if (image.isNull() || image.bytesPerLine() != under_.bytesPerLine())
        image = under_.copy();
    else
        std::memcpy(image.bits(), under_.constBits(), size_t(under_.sizeInBytes()));
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(under_.colorSpace());
    drawMarks(image, document, layout, options, nullptr);
    ++fullMarkRenders_;
    last_ = std::move(image);
    lastMarks_ = std::move(shown);
    return last_;
}

std::optional<QRegion> RenderCache::changedArea(const std::vector<Annotation>& shown,
                                                const QTransform& toDevice) const
{
    // Marks on both sides must keep their order, or everything they overlap changes.
    std::vector<const Annotation*> keptBefore;
    std::vector<const Annotation*> keptNow;
    QRegion area;
    for (const Annotation& mark : lastMarks_) {
        if (contains(shown, mark))
            keptBefore.push_back(&mark);
        else
            area += deviceRect(reach(mark), toDevice);
    }
    for (const Annotation& mark : shown) {
        if (contains(lastMarks_, mark))
            keptNow.push_back(&mark);
        else
            area += deviceRect(reach(mark), toDevice);
    }
    const bool sameOrder =
        std::equal(keptBefore.begin(), keptBefore.end(), keptNow.begin(), keptNow.end(),
                   [](const Annotation* a, const Annotation* b) { return *a == *b; });
    if (!sameOrder)
        return std::nullopt;
    return area;
}

void RenderCache::drawMarks(QImage& image, const OmrelDocument& document,
                            const CanvasLayout& layout, const RenderOptions& options,
                            const QRegion* area) const
{
    if (area && area->isEmpty())
        return;
    const double sx = image.width() / layout.canvasSize.width();
    const double sy = image.height() / layout.canvasSize.height();
    OmrelDocument reaching;
    const OmrelDocument* marks = &document;
    if (area) {
        // Only the marks that reach the area; the others would be cut away whole.
        const QTransform toDevice = layout.sourceToCanvas() * QTransform::fromScale(sx, sy);
        const QRect bounds = area->boundingRect();
        for (const Annotation& mark : document.annotations) {
            if (!mark.isRedaction() && deviceRect(reach(mark), toDevice).intersects(bounds))
                reaching.annotations.push_back(mark);
        }
        marks = &reaching;
    }
    // Drawn as the renderer draws them: premultiplied.
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        if (area)
            painter.setClipRegion(*area);
        painter.setTransform(QTransform::fromScale(sx, sy));
        Renderer::drawMarks(*marks, layout, options, painter, sx);
    }
    if (underOpaque_)
        image.reinterpretAsFormat(QImage::Format_RGB32);
}

void RenderCache::clear()
{
    key_.reset();
    under_ = QImage();
    underOpaque_ = false;
    last_ = QImage();
    lastMarks_.clear();
}

} // namespace omrel
