/*
 * Times the search for content in a 5120 × 2880 image and the making of the PixelBuffer it works
 * on. The images are painted in code, so no file or decoder takes part. Both analysis benchmarks
 * convert their image before the timed loop, and the conversion has a benchmark of its own.
 */
#include "core/image/source_image.hpp"

#include <QPainter>

#include <benchmark/benchmark.h>

using namespace omrel;

namespace {

// A 5K window capture: a uniform backdrop around an off-centre window full of detail, the
// case balancing exists for.
QImage windowCapture()
{
    QImage image(5120, 2880, QImage::Format_RGB32);
    image.fill(QColor(236, 238, 242));
    QPainter p(&image);
    // The margins differ on all four sides: 700 left, 820 right (5120 − 700 − 3600), 420 above and
    // 360 below.
    const QRect window(700, 420, 3600, 2100);
    p.fillRect(window, QColor(250, 250, 252));
    p.fillRect(QRect(window.topLeft(), QSize(window.width(), 80)), QColor(222, 224, 230));
    for (int y = window.top() + 120; y < window.bottom() - 40; y += 36) {
        // The bars are 80 to 129 wide and start 140 apart, so at least 11 pixels of window colour
        // separate neighbours.
        for (int x = window.left() + 60; x < window.right() - 200; x += 140)
            p.fillRect(QRect(x, y, 80 + (x * 7 + y) % 50, 18), QColor(40, 40, 48));
    }
    return image;
}

const PixelBuffer& capture()
{
    // Built on the first call, which the benchmark makes ahead of its loop, so neither painting
    // nor conversion is timed.
    static const PixelBuffer buffer = *PixelBuffer::fromImage(windowCapture());
    return buffer;
}

void BM_ContentBoundsAndBalancedRect(benchmark::State& state)
{
    const PixelBuffer& buffer = capture();
    for (auto _ : state) {
        // 0xECEEF2 is the backdrop's own colour, QColor(236, 238, 242), so the two must change
        // together.
        auto bounds = ImageAnalysis::contentBounds(buffer, RGBA::fromHex(0xECEEF2), 12);
        auto balanced = ImageAnalysis::balancedRect(buffer);
        benchmark::DoNotOptimize(bounds);
        benchmark::DoNotOptimize(balanced);
    }
}

// The worst case for the scan: nothing but background, every pixel read.
void BM_BalancedRectOfUniformImage(benchmark::State& state)
{
    QImage image(5120, 2880, QImage::Format_RGB32);
    image.fill(QColor(236, 238, 242));
    const PixelBuffer buffer = *PixelBuffer::fromImage(image);
    for (auto _ : state) {
        auto balanced = ImageAnalysis::balancedRect(buffer);
        benchmark::DoNotOptimize(balanced);
    }
}

void BM_PixelBufferFromImage(benchmark::State& state)
{
    // Painted once outside the loop, which leaves the conversion as the timed work.
    const QImage image = windowCapture();
    for (auto _ : state) {
        auto buffer = PixelBuffer::fromImage(image);
        benchmark::DoNotOptimize(buffer);
    }
}

} // namespace

BENCHMARK(BM_ContentBoundsAndBalancedRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BalancedRectOfUniformImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelBufferFromImage)->Unit(benchmark::kMillisecond);
