#include "core/image/image_memory.hpp"

#include "core/base/work_pool.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace omrel::ImageMemory {

bool everyPixelOpaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb all = 0xFF000000;
        for (int x = 0; x < width; ++x)
            all &= row[x];
        if ((all & 0xFF000000) != 0xFF000000)
            return false;
    }
    return true;
}

void touchPages(uchar* begin, qsizetype bytes)
{
    // The smallest page there is; touching a large page more than once costs nothing more.
    constexpr qsizetype page = 4096;
    // A strip is worth handing to another core from a few hundred pages on.
    constexpr qsizetype strip = 256 * page;
    if (!begin || bytes <= 0)
        return;
    const auto first = qsizetype(reinterpret_cast<std::uintptr_t>(begin) % page);
    const qsizetype pages = (first + bytes + page - 1) / page;
    const int strips = int(std::min<qsizetype>((pages * page + strip - 1) / strip, 1 << 16));
    WorkPool::forEach(strips, [&](int index) {
        const qsizetype from = pages * index / strips;
        const qsizetype to = pages * (index + 1) / strips;
        for (qsizetype p = from; p < to; ++p) {
            // The first byte of the buffer on each page; written back as read, so that the page
            // is the process's own and not the system's shared page of zeros.
            volatile uchar* byte = begin + std::max<qsizetype>(0, p * page - first);
            *byte = *byte;
        }
    });
}

namespace {

// Below this calloc is as quick: the allocator keeps such blocks and hands them out again.
constexpr std::size_t ownMappingFrom = std::size_t(1) << 20;

// Far beyond any bitmap that can be made, and safe from overflowing a byte count.
constexpr qint64 largestImage = qint64(1) << 40;

QImage fromCalloc(QSize size, qsizetype bytesPerLine, std::size_t bytes)
{
    void* pixels = std::calloc(bytes, 1);
    if (!pixels)
        return {};
    return QImage(
        static_cast<uchar*>(pixels), size.width(), size.height(), bytesPerLine,
        QImage::Format_ARGB32_Premultiplied, [](void* p) { std::free(p); }, pixels);
}

#if defined(__linux__)
constexpr std::size_t largePage = std::size_t(2) << 20;

struct Mapping {
    void* base = nullptr;
    std::size_t length = 0;
};

QImage fromMapping(QSize size, qsizetype bytesPerLine, std::size_t bytes)
{
    // One large page more than asked, so that the pixels can start on a large-page boundary;
    // the unused part is never touched and costs nothing.
    const std::size_t length = bytes + largePage;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return {};
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    auto* pixels = reinterpret_cast<uchar*>((address + largePage - 1) & ~(largePage - 1));
    // Only a hint: where the system has no large page free, small pages serve.
    madvise(pixels, (bytes + largePage - 1) & ~(largePage - 1), MADV_HUGEPAGE);
    auto* mapping = new Mapping{base, length};
    return QImage(
        pixels, size.width(), size.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied,
        [](void* info) {
            auto* m = static_cast<Mapping*>(info);
            munmap(m->base, m->length);
            delete m;
        },
        mapping);
}
#endif

} // namespace

QImage transparent(QSize size)
{
    if (size.isEmpty())
        return {};
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const qint64 bytes = qint64(bytesPerLine) * size.height();
    if (bytes > largestImage)
        return {};
#if defined(__linux__)
    if (std::size_t(bytes) >= ownMappingFrom)
        return fromMapping(size, bytesPerLine, std::size_t(bytes));
#endif
    return fromCalloc(size, bytesPerLine, std::size_t(bytes));
}

} // namespace omrel::ImageMemory
