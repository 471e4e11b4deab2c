#include "capture_file.hpp"

#include "grab.hpp"

#include "core/base/files.hpp"
#include "core/base/work_pool.hpp"
#include "core/export/stored_png.hpp"
#include "core/image/png_chunks.hpp"
#include "platform/temp_folder.hpp"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <stdio.h>

namespace omrel::screencapture {

namespace {

// The first failure of any strip; the others stop at once.
class FirstFailure {
public:
    void set(const QString& reason)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_reason)
            m_reason = reason;
        m_failed.store(true);
    }
    bool failed() const { return m_failed.load(); }
    QString reason() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reason.value_or(QString());
    }

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_reason;
    std::atomic<bool> m_failed = false;
};

} // namespace

std::expected<void, QString> writeCapture(xcb_connection_t* connection, const xcb_screen_t* screen,
                                          QRect area, int dotsPerMeter, const QByteArray& target)
{
    const int width = area.width();
    const int height = area.height();
    const auto png = StoredPng::plan(width, height, false,
                                     PngChunks::start(width, height, false) +
                                         PngChunks::physicalSize(dotsPerMeter));
    if (!png)
        return std::unexpected(QStringLiteral("The area is too large for a picture"));
    // One band a strip: each strip is written as soon as its rows are in. The shared memory
    // holds two bands for each thread, so that the server stays ahead of them.
    std::vector<int> bandEnds;
    for (int strip = 0; strip < png->stripCount(); ++strip)
        bandEnds.push_back(png->endRow(strip));
    auto grab = ScreenGrab::start(connection, screen, area, bandEnds, 2 * WorkPool::threadCount());
    if (!grab)
        return std::unexpected(grab.error());
    ScreenGrab& pixels = **grab;

    const QByteArray part =
        target + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".part";
    auto file = ExclusiveFile::create(QFile::decodeName(part));
    if (!file)
        return std::unexpected(file.error());
    const QByteArray& head = png->head();
    if (auto written = file->writeAt(0, head.constData(), std::size_t(head.size())); !written)
        return written;

    std::vector<StoredPng::StripSums> sums(static_cast<std::size_t>(png->stripCount()));
    FirstFailure failure;
    const auto fail = [&](const QString& reason) {
        failure.set(reason);
        pixels.abandon();
    };
    const auto rows = [&](int y, std::uint8_t* out) {
        pixels.rgbRow(y, out);
        return true;
    };
    WorkPool::forEach(png->stripCount(), [&](int strip) {
        // However the strip ends, its band's memory goes on to a later band.
        auto release = qScopeGuard([&] { pixels.release(strip); });
        if (failure.failed())
            return;
        if (!pixels.wait(strip)) {
            fail(QStringLiteral("The X server gave no pixels"));
            return;
        }
        // Kept by each thread from strip to strip, so the memory is not taken afresh.
        thread_local std::vector<std::uint8_t> buffer;
        buffer.resize(png->largestStripSize());
        const auto written = png->writeStrip(strip, rows, buffer.data());
        release.dismiss();
        pixels.release(strip);
        if (!written) {
            fail(QStringLiteral("The picture could not be written"));
            return;
        }
        sums[std::size_t(strip)] = *written;
        if (auto stored =
                file->writeAt(png->stripOffset(strip), buffer.data(), png->stripSize(strip));
            !stored)
            fail(stored.error());
    });
    grab->reset();
    if (failure.failed())
        return std::unexpected(failure.reason());
    const QByteArray tail = png->tail(sums);
    if (auto written = file->writeAt(png->tailOffset(), tail.constData(), std::size_t(tail.size()));
        !written)
        return written;
    if (auto finished = file->finish(); !finished)
        return finished;

    // Whatever has come to stand at the path meanwhile is not replaced either.
    if (const auto free = checkReplaceable(target); !free) {
        ::unlink(part.constData());
        return std::unexpected(free.error());
    }
    if (::rename(part.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(part.constData());
        return std::unexpected(
            fileFailure(QFile::decodeName(target), QString::fromLocal8Bit(std::strerror(error))));
    }
    return {};
}

} // namespace omrel::screencapture
