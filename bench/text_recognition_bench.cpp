// Text recognition of a full screenshot from a 2x display: 2880 x 1800 pixels holding about
// 40 lines of English and Dutch interface text, engine start-up included.
//
// For the time on one core, pin the process and keep Tesseract's OpenMP to one thread:
//     OMP_THREAD_LIMIT=1 taskset -c 0 build/plain/bench/omrel_bench --benchmark_filter=Text
// Wall time is the "Time" column; "CPU" counts every thread of the process.

#include "core/ocr_image.hpp"
#include "core/text_metrics.hpp"
#include "core/text_recognition.hpp"

#include "bench_app.hpp"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace omrel;

namespace {

void draw(QPainter& painter, const QString& text, QPointF at, double size, QColor colour,
          double weight = 0)
{
    painter.setPen(colour);
    TextMetrics::layout(text, size, std::nullopt, weight).lines[0].layout->draw(&painter, at);
}

// A mail-like window: a dark menu bar, a grey sidebar, a column of notes, a status column
// and a dark log panel, all at twice the usual interface sizes.
QImage screenshot()
{
    QImage image(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(248, 248, 250));
    QPainter painter(&image);
    painter.fillRect(0, 0, 2880, 104, QColor(36, 37, 41));
    const QStringList menu = {"File", "Edit", "View", "Window", "Help"};
    for (int i = 0; i < menu.size(); ++i)
        draw(painter, menu[i], {60.0 + i * 190, 30}, 28, QColor(230, 230, 230), 0.23);
    painter.fillRect(0, 104, 560, 1696, QColor(236, 237, 240));
    const QStringList sidebar = {"Inbox 24", "Drafts",     "Sent items", "Archive 2023",
                                 "Spam",     "Prullenbak", "Projecten",  "Vakantie 2024"};
    for (int i = 0; i < sidebar.size(); ++i)
        draw(painter, sidebar[i], {60, 160.0 + i * 80}, 26, QColor(40, 40, 44));
    const QStringList notes = {
        "Meeting notes for the quarterly review on 12 April",
        "The new export dialog saves images as PNG or JPEG at 1x or 2x.",
        QString::fromUtf8("Attendees: Anna, Bram, Chloë and Daan joined the call at 09:30."),
        "We agreed to ship version 2.4 before the end of the month.",
        "De nieuwe versie bevat 17 verbeteringen voor het tijdschema.",
        "Het overzicht van de ijsbaan is bijgewerkt op 3 mei.",
        QString::fromUtf8("Reünie van het team staat gepland voor vrijdag om 16:00."),
        "Open questions about the crop tool and the step badges remain.",
        "Please review the 38 open issues before Thursday afternoon.",
        "Zij willen de knoppen groter maken en de kleuren aanpassen.",
        "Budget for the next quarter is 42,500 euro in total.",
        "Action items are tracked in the shared spreadsheet.",
        "Niemand heeft bezwaar gemaakt tegen de nieuwe indeling.",
        "The design team will send mockups by next Tuesday.",
        "Testing on Linux and X11 covers the tray and hot keys.",
        "Dit is de laatste regel van het verslag van vandaag.",
    };
    for (int i = 0; i < notes.size(); ++i)
        draw(painter, notes[i], {640, 170.0 + i * 62}, 28, QColor(30, 30, 34));
    painter.fillRect(640, 1200, 2180, 540, QColor(30, 31, 35));
    const QStringList log = {"Build finished in 4.2 seconds with 0 errors",
                             "Running 128 tests from 31 suites",
                             "All tests passed on the first attempt",
                             "Coverage report written to build/coverage",
                             "Waarschuwing: 2 bestanden zijn niet opgeslagen",
                             "Gereed om te publiceren naar de server"};
    for (int i = 0; i < log.size(); ++i)
        draw(painter, log[i], {700, 1240.0 + i * 78}, 26, QColor(220, 220, 220));
    const QStringList status = {"Status: online", "Last sync 5 min ago", "Storage 61% used",
                                "Versie 2.4.1"};
    for (int i = 0; i < status.size(); ++i)
        draw(painter, status[i], {2400, 170.0 + i * 62}, 24, QColor(90, 90, 96));
    return image;
}

const QImage& sample()
{
    ensureApplication();
    static const QImage image = screenshot();
    return image;
}

} // namespace

static void TextRecognitionScreenshot(benchmark::State& state)
{
    const QImage& image = sample();
    const QStringList languages = {"en-US", "nl-NL"};
    qsizetype lines = 0;
    for (auto _ : state) {
        const auto text = TextRecognition::recognize(image, languages);
        if (!text) {
            state.SkipWithError("recognition failed");
            return;
        }
        lines = text->count(QLatin1Char('\n')) + 1;
        benchmark::DoNotOptimize(text);
    }
    state.counters["rows"] = static_cast<double>(lines);
}
BENCHMARK(TextRecognitionScreenshot)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

// The share of the above spent preparing the pixels for the engine.
static void TextRecognitionPreparation(benchmark::State& state)
{
    const QImage& image = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(OcrImage::prepared(image));
}
BENCHMARK(TextRecognitionPreparation)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
