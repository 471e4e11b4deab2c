#pragma once

#include "core/document/annotation.hpp"
#include "core/image/source_image.hpp"
#include "core/render/renderer.hpp"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace omrel {

// Prepared images of one source image, kept by the documents' keys, so that the canvas and
// the exports prepare the screenshot again only when its crop, balancing or a redaction
// changes. Main thread only.
class PreparedImageCache {
public:
    explicit PreparedImageCache(std::size_t capacity);

    // The kept preparation whose key equals the document's, else a new one, which replaces the
    // entry used longest ago. None when the image cannot be prepared; nothing is kept then.
    // The result shares its pixels with the kept entry.
    std::optional<PreparedImage> lookup(const SourceImage& source, const OmrelDocument& document);

private:
    std::size_t capacity_;
    std::vector<std::pair<PreparedImage::Key, PreparedImage>> entries_; // most recent first
};

} // namespace omrel
