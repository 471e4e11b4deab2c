#include "app/editor/prepared_image_cache.hpp"

#include "bench_app.hpp"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace omrel;

namespace {

// A 2880 × 1800 screenshot at point scale 2: panels, lines of text and a photo-like gradient.
SourceImage screenshot()
{
    ensureApplication();
    QImage image(2880, 1800, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 251));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 2880, 76), QColor(232, 233, 237));
    p.fillRect(QRect(0, 76, 520, 1724), QColor(240, 241, 244));
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(26);
    p.setFont(font);
    p.setPen(QColor(40, 42, 48));
    for (int i = 0; i < 34; ++i)
        p.drawText(580, 230 + i * 44,
                   QStringLiteral("Sphinx of black quartz, judge my vow %1.").arg(i * 37 % 101));
    QLinearGradient sky(QPointF(0, 1000), QPointF(0, 1700));
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(250, 190, 120));
    p.fillRect(QRectF(1900, 980, 900, 720), sky);
    p.end();
    return SourceImage(image, 2);
}

Annotation redaction(Rect rect, RedactStyle style)
{
    return Annotation{newIdentifier(), shape::Redact{rect, style}, RGBA::white, StrokeSize::medium};
}

// The crop tool with a crop set and two redactions: on every pointer event the canvas asks
// for the document uncropped and unbalanced, while the export section's pixel count asks for
// it as it is. Each iteration is one such pair of lookups; a redraw has 16 ms in all. With one
// entry each lookup prepares the screenshot again.
void cropToolLookups(benchmark::State& state)
{
    const SourceImage source = screenshot();
    OmrelDocument document;
    document.crop = Rect(100, 80, 1000, 600);
    document.style.balance = true;
    document.annotations.push_back(redaction(Rect(300, 200, 400, 150), RedactStyle::blur));
    document.annotations.push_back(redaction(Rect(800, 500, 200, 120), RedactStyle::pixelate));
    OmrelDocument shown = document;
    shown.crop.reset();
    shown.style.balance = false;

    PreparedImageCache cache(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.lookup(source, shown));
        benchmark::DoNotOptimize(cache.lookup(source, document));
    }
}
BENCHMARK(cropToolLookups)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
