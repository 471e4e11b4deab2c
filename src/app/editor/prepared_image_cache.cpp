#include "app/editor/prepared_image_cache.hpp"

#include <algorithm>
#include <cassert>

namespace omrel {

PreparedImageCache::PreparedImageCache(std::size_t capacity) : capacity_(capacity)
{
    assert(capacity_ > 0);
    entries_.reserve(capacity_);
}

std::optional<PreparedImage> PreparedImageCache::lookup(const SourceImage& source,
                                                        const OmrelDocument& document)
{
    PreparedImage::Key key(document);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found != entries_.end()) {
        std::rotate(entries_.begin(), found, found + 1);
        return entries_.front().second;
    }
    // Let go first, so that the pixels of the entry given up can be freed before the new ones
    // are made.
    if (entries_.size() == capacity_)
        entries_.pop_back();
    std::optional<PreparedImage> prepared = Renderer::prepare(source, document);
    if (!prepared)
        return std::nullopt;
    entries_.emplace(entries_.begin(), std::move(key), *prepared);
    return prepared;
}

} // namespace omrel
