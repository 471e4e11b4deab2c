#pragma once

// What the benchmarks share: the screenshot the rendering and exporting ones frame, a way to run
// on fewer cores, and the clocks and memory counters they read.

#include "core/base/work_pool.hpp"

#include "bench_app.hpp"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <sched.h>

namespace bench {

// A 2880 × 1800 screenshot of a document window at point scale 2: title bar, sidebar with a
// list, paragraphs of antialiased text, a toolbar of coloured buttons and a photo-like panel
// with smooth gradients and fine detail.
inline QImage syntheticScreenshot()
{
    ensureApplication();
    const int width = 2880;
    const int height = 1800;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 251));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRect(0, 0, width, 76), QColor(232, 233, 237));
    p.setBrush(QColor(255, 95, 87));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor::fromHsv(i * 40, 180, 240));
        p.drawEllipse(QPointF(40 + i * 40, 38), 12, 12);
    }
    p.fillRect(QRect(0, 76, 520, height - 76), QColor(240, 241, 244));
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(26);
    p.setFont(font);
    p.setPen(QColor(40, 42, 48));
    for (int i = 0; i < 28; ++i) {
        if (i == 5)
            p.fillRect(QRect(16, 100 + i * 56 - 38, 488, 52), QColor(47, 124, 246));
        p.drawText(48, 100 + i * 56, QStringLiteral("Folder item number %1").arg(i + 1));
    }
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor::fromHsv(i * 55, 160, 220));
        p.drawRoundedRect(QRectF(580 + i * 190, 110, 170, 56), 12, 12);
    }
    const QString line = QStringLiteral(
        "Sphinx of black quartz, judge my vow. The five boxing wizards jump quickly %1.");
    for (int i = 0; i < 34; ++i)
        p.drawText(580, 230 + i * 44, line.arg(i * 37 % 101));
    QLinearGradient sky(QPointF(0, 1000), QPointF(0, 1700));
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(250, 190, 120));
    const QRectF photo(1900, 980, 900, 720);
    p.fillRect(photo, sky);
    for (int i = 0; i < 400; ++i) {
        const double x = photo.left() + (i * 97) % 900;
        const double y = photo.top() + 300 + (i * 53) % 420;
        p.setBrush(QColor::fromHsv((i * 13) % 360, 90, 80 + (i * 7) % 120));
        p.drawEllipse(QPointF(x, y), 6 + i % 9, 4 + i % 7);
    }
    return image;
}

// Qt blends, fills and converts large images on its thread pool, and our encoders work on
// ours; a goal for fewer cores than the machine has is measured by keeping every thread of the
// process (and so every thread it starts later) on that many cores, the one the benchmark runs
// on first, and letting go afterwards. The work pool has counted the cores before.
class PinnedCores {
public:
    explicit PinnedCores(int count)
    {
        omrel::WorkPool::threadCount();
        sched_getaffinity(0, sizeof m_main, &m_main);
        const int cpu = sched_getcpu();
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        CPU_SET(cpu < 0 ? 0 : cpu, &chosen);
        for (int c = 0; c < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++c) {
            if (CPU_ISSET(c, &m_main))
                CPU_SET(c, &chosen);
        }
        for (const pid_t thread : threads()) {
            cpu_set_t before;
            if (sched_getaffinity(thread, sizeof before, &before) == 0 &&
                sched_setaffinity(thread, sizeof chosen, &chosen) == 0)
                m_before.emplace_back(thread, before);
        }
    }
    ~PinnedCores()
    {
        // Threads started meanwhile inherited the pin; they get what the main thread had.
        for (const pid_t thread : threads())
            sched_setaffinity(thread, sizeof m_main, &m_main);
        for (const auto& [thread, before] : m_before)
            sched_setaffinity(thread, sizeof before, &before);
    }
    PinnedCores(const PinnedCores&) = delete;
    PinnedCores& operator=(const PinnedCores&) = delete;

private:
    static std::vector<pid_t> threads()
    {
        std::vector<pid_t> ids;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& name : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            ids.push_back(name.toInt());
        return ids;
    }

    cpu_set_t m_main{};
    std::vector<std::pair<pid_t, cpu_set_t>> m_before;
};

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Kilobytes of a field of /proc/self/status ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline long statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Starts the process's peak resident memory (VmHWM) again from what it holds now, so that a
// peak read later counts what came after.
inline void resetPeakMemory()
{
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

} // namespace bench
