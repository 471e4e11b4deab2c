#include "core/image/source_image.hpp"
#include "core/render/redactor.hpp"

#include <QPainter>

#include <benchmark/benchmark.h>

using namespace omrel;

namespace {

// A screenshot-like picture: a light window background with rows of dark "text" and a few
// coloured panels, so that neither pixelation nor blur sees a uniform image.
QImage syntheticScreenshot(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, width, 56), QColor(222, 224, 230));
    p.fillRect(QRect(0, 56, 280, height - 56), QColor(236, 238, 242));
    p.fillRect(QRect(width / 2, height / 3, width / 4, height / 4), QColor(47, 124, 246));
    for (int y = 90; y < height - 20; y += 22) {
        for (int x = 320; x < width - 60; x += 70)
            p.fillRect(QRect(x, y, 40 + (x * 7 + y) % 25, 11), QColor(40, 40, 48));
    }
    return image;
}

Annotation redaction(Rect rect, RedactStyle style)
{
    return {newIdentifier(), shape::Redact{rect, style}, RGBA::black, StrokeSize::medium};
}

void redactWholeImage(benchmark::State& state, RedactStyle style)
{
    const QImage image = syntheticScreenshot(2880, 1800);
    // A 2× screenshot: 1440 × 900 points, which gives the largest blur and block.
    const std::vector<Annotation> annotations{redaction(Rect(0, 0, 1440, 900), style)};
    for (auto _ : state) {
        auto result = Redactor::apply(annotations, image, 2);
        benchmark::DoNotOptimize(result);
    }
}

void BM_BlurWholeScreenshot(benchmark::State& state)
{
    redactWholeImage(state, RedactStyle::blur);
}

void BM_PixelateWholeScreenshot(benchmark::State& state)
{
    redactWholeImage(state, RedactStyle::pixelate);
}

} // namespace

BENCHMARK(BM_BlurWholeScreenshot)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PixelateWholeScreenshot)->Unit(benchmark::kMillisecond)->MinTime(2);
