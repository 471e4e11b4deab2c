// Text recognition of real windows against the engine's own command on the same screenshots:
// the pages of the tests' corpus (terminals, toolkit dialogs, bold titles over body text) shown
// by real programs under a window manager. Prints, per page, the characters right, the lines that
// are no text and the lines read twice, by the program and by the command, and the median time of
// each over a few runs (the program's engines stay loaded between runs, as in a running copy;
// the command starts its own each time, on one thread as the tests run it).
//
//     OMREL_XVFB_WM=1 tests/x11/run_under_xvfb.sh build/plain/bench/omrel_bench
//         --benchmark_filter=TextCorpus

#include "core/text/text_recognition.hpp"

#include "bench_app.hpp"
#include "text_corpus.hpp"
#include "text_corpus_score.hpp"
#include "text_corpus_shots.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace omrel;
using namespace omrel::testing::corpus;

namespace {

constexpr int runs = 3;

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The command's reading of `file`, and how long it took.
QString command(const QString& file, double& milliseconds)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("tesseract"),
                  {file, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("eng+nld")});
    process.waitForFinished(300000);
    milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return QString::fromUtf8(process.readAllStandardOutput());
}

void textCorpus(benchmark::State& state)
{
    ensureApplication();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a display with a window manager: run it under "
                            "tests/x11/run_under_xvfb.sh with OMREL_XVFB_WM=1");
        return;
    }
    const QStringList languages = {QStringLiteral("en-US"), QStringLiteral("nl-NL")};
    for (auto _ : state) {
        Shots shots(QStringLiteral(OMREL_SCREENCAPTURE), QStringLiteral(OMREL_TEXT_WINDOW));
        QTemporaryDir folder;
        std::printf("\n%-38s %21s %11s %11s %21s\n", "page", "characters right", "not text",
                    "twice", "median time, ms");
        std::printf("%-38s %10s %10s %5s %5s %5s %5s %10s %10s\n", "", "program", "command", "prog",
                    "cmd", "prog", "cmd", "program", "command");
        for (const Page& page : pages()) {
            QString error;
            const QImage shot = shots.take(page, error);
            if (shot.isNull()) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            const QString file = folder.filePath(QStringLiteral("page.png"));
            shot.save(file);
            QString ours;
            QString theirs;
            std::vector<double> ourTimes;
            std::vector<double> theirTimes;
            for (int run = 0; run < runs; ++run) {
                QElapsedTimer timer;
                timer.start();
                ours = TextRecognition::recognize(shot, languages).value_or(QString());
                ourTimes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                double milliseconds = 0;
                theirs = command(file, milliseconds);
                theirTimes.push_back(milliseconds);
            }
            const Score a = score(page.rows(), ours);
            const Score b = score(page.rows(), theirs);
            std::printf("%-38s %9.2f%% %9.2f%% %5lld %5lld %5lld %5lld %10.0f %10.0f\n",
                        qPrintable(page.name), a.charactersRight(), b.charactersRight(),
                        static_cast<long long>(a.junk.size()),
                        static_cast<long long>(b.junk.size()),
                        static_cast<long long>(a.repeated.size()),
                        static_cast<long long>(b.repeated.size()), medianOf(ourTimes),
                        medianOf(theirTimes));
            std::fflush(stdout);
        }
    }
}

} // namespace

BENCHMARK(textCorpus)->Iterations(1)->Unit(benchmark::kMillisecond);
