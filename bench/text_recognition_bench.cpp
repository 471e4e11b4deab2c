// Text recognition of full screenshots from a 2x display, 2880 x 1800 pixels, engine start-up
// included, against the engine's own command on the same picture: the mail-like window of 40
// lines of English and Dutch interface text at 14 to 18 pixels with icons and coloured panels
// (page 0), the same with photographs, static, charts, gradients, avatars and badges between
// the text (page 1), and a dark window of messages between such pictures (page 2). Each also
// reports how well it was read: characters right, rows and lines that are not text, words lost.
//
//     build/plain/bench/omrel_bench --benchmark_filter=TextRecognition
//     taskset -c 0,1 build/plain/bench/omrel_bench --benchmark_filter=TextRecognition
// Run it without OMP_THREAD_LIMIT in the environment: the command is measured both ways.

#include "core/document/text_metrics.hpp"
#include "core/text/engine/ocr_engines.hpp"
#include "core/text/ocr_image.hpp"
#include "core/text/text_recognition.hpp"

#include "bench_app.hpp"
#include "export_fixture.hpp"
#include "text_pages.hpp"
#include "text_score.hpp"
#include "text_screenshot.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

extern char** environ;

using namespace omrel;

namespace {

using bench::Clock;
using bench::median;
using bench::millisecondsSince;
using bench::resetPeakMemory;
using bench::statusKilobytes;

constexpr int pageCount = 3;
const char* const pageNames[pageCount] = {"mail window", "mail window with pictures",
                                          "dark messages"};

// Each drawn the first time it is asked for: the measuring process of peak memory holds only
// its own.
const omrel::testing::Page& page(int index)
{
    ensureApplication();
    static std::array<std::optional<omrel::testing::Page>, pageCount> pages;
    index = std::clamp(index, 0, pageCount - 1);
    std::optional<omrel::testing::Page>& made = pages[static_cast<size_t>(index)];
    if (!made) {
        made = index == 2 ? omrel::testing::chatPage(2) : bench::textScreenshot(index == 1);
        // A piece of text a pixel away from joining another's row would make the expected
        // text a matter of chance.
        for (const QString& pair : made->ambiguousRows())
            std::fprintf(stderr, "warning: the %s has rows hard to tell apart: %s\n",
                         pageNames[index], qPrintable(pair));
    }
    return *made;
}

const QStringList languages = {"en-US", "nl-NL"};

// --- Peak memory of one recognition, measured in a process of its own so that nothing the
// allocator kept from earlier work hides what the recognition takes.

constexpr const char* peakChildVariable = "OMREL_BENCH_OCR_PEAK_CHILD";

[[maybe_unused]] const int peakChild = [] {
    if (qEnvironmentVariableIsEmpty(peakChildVariable))
        return 0;
    const QImage& image = page(qEnvironmentVariableIntValue(peakChildVariable) - 1).image;
    const long before = statusKilobytes("VmRSS:");
    resetPeakMemory();
    const auto text = TextRecognition::recognize(image, languages);
    const long peak = statusKilobytes("VmHWM:");
    // Then idle until the engines are let go.
    OcrEngines::setIdleTime(std::chrono::milliseconds(100));
    while (OcrEngines::loadedEngines() > 0)
        QThread::msleep(20);
    const long idle = statusKilobytes("VmRSS:");
    std::printf("%ld %ld %ld %d\n", (peak - before) * 1024, peak * 1024, (idle - before) * 1024,
                text ? 1 : 0);
    std::fflush(stdout);
    _exit(0);
}();

double cpuMilliseconds(const rusage& usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// This process's processor time so far, all threads.
double ownCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuMilliseconds(usage);
}

struct CommandRun {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0; // all its threads
    double peakBytes = 0;
};

// The engine's own command on `picture` with the same languages, as a user would run it, or
// with its threads limited to one; killed after `limitMs` (on a busy machine its own threads
// can spin for minutes), which counts as that long.
CommandRun runCommand(const QString& picture, bool oneThread, int limitMs)
{
    std::vector<QByteArray> variables;
    for (char** e = environ; *e; ++e)
        if (!QByteArray(*e).startsWith("OMP_THREAD_LIMIT="))
            variables.emplace_back(*e);
    if (oneThread)
        variables.emplace_back("OMP_THREAD_LIMIT=1");
    std::vector<char*> envp;
    for (QByteArray& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QByteArray path = QFile::encodeName(picture);
    char command[] = "tesseract";
    char toStdout[] = "-";
    char option[] = "-l";
    char both[] = "eng+nld";
    char* argv[] = {command, path.data(), toStdout, option, both, nullptr};
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, command, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    int status = 0;
    rusage usage{};
    bool killed = false;
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
        if (!killed && millisecondsSince(start) > limitMs) {
            kill(child, SIGKILL);
            killed = true;
        }
        QThread::msleep(1);
    }
    if (!killed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        return {};
    return {true, killed ? limitMs : millisecondsSince(start), cpuMilliseconds(usage),
            static_cast<double>(usage.ru_maxrss) * 1024};
}

// Goal: at most 1.2 times the command's peak.
void TextRecognitionPeakMemory(benchmark::State& state)
{
    double peak = 0;
    double processPeak = 0;
    double idle = 0;
    double command = 0;
    const int index = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("screenshot.png"));
    if (!folder.isValid() || !page(index).image.save(picture)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(peakChildVariable, QString::number(index + 1));
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral("/proc/self/exe"), {});
        const bool finished = child.waitForFinished(120'000);
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (!finished || fields.size() != 4 || fields[3] != "1") {
            state.SkipWithError(("the measuring process failed: " + child.errorString() + " " +
                                 child.readAllStandardError())
                                    .toStdString()
                                    .c_str());
            return;
        }
        peak = fields[0].toDouble();
        processPeak = fields[1].toDouble();
        idle = fields[2].toDouble();
        const CommandRun run = runCommand(picture, false, 120'000);
        command = run.peakBytes;
        if (!run.ok) {
            state.SkipWithError("the tesseract command failed");
            return;
        }
    }
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["process_peak_MB"] = processPeak / 1e6;
    state.counters["idle_MB"] = idle / 1e6;
    state.counters["command_peak_MB"] = command / 1e6;
    std::printf("text recognition peak memory, %s: %.1f MB over the process before it, %.1f MB "
                "the whole process; %.1f MB over it once the engines are let go; the tesseract "
                "command %.1f MB: %.2fx over the process before, %.2fx whole (goal 1.2)\n",
                pageNames[index], peak / 1e6, processPeak / 1e6, idle / 1e6, command / 1e6,
                peak / command, processPeak / command);
}
BENCHMARK(TextRecognitionPeakMemory)
    ->DenseRange(0, pageCount - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Lets go of every loaded engine, so the next recognition starts them again.
void releaseEngines()
{
    const auto kept = OcrEngines::idleTime();
    OcrEngines::setIdleTime(std::chrono::milliseconds(0));
    while (OcrEngines::loadedEngines() > 0)
        QThread::msleep(5);
    OcrEngines::setIdleTime(kept);
}

} // namespace

// Goals: engine start-up included, at least 3.5 times as fast as the command on 2 cores (the
// command on one thread) and 6 times on 8; no row or line that is not text, no word lost, at
// least 99.5 % of the characters right.
static void TextRecognitionScreenshot(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    const QImage& image = page(index).image;
    if (const QString folder = qEnvironmentVariable("OMREL_WRITE_PICTURES"); !folder.isEmpty())
        image.save(folder + QStringLiteral("/text_page_%1.png").arg(index));
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("screenshot.png"));
    if (!folder.isValid() || !image.save(picture)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    std::vector<double> cold, coldCpu, warm, command, commandOneThread, commandCpu;
    omrel::testing::Score score;
    for (auto _ : state) {
        releaseEngines();
        const double cpu = ownCpuMilliseconds();
        auto start = Clock::now();
        const auto lines = TextRecognition::recognizeLines(image, languages);
        const QString text = lines ? TextRecognition::arrange(*lines) : QString();
        cold.push_back(millisecondsSince(start));
        coldCpu.push_back(ownCpuMilliseconds() - cpu);
        if (!lines) {
            state.SkipWithError("recognition failed");
            return;
        }
        score = omrel::testing::score(page(index), text, &*lines);
        state.SetIterationTime(cold.back() / 1000);

        // Warmed up while the user still chooses the area.
        releaseEngines();
        TextRecognition::warmUp(languages);
        while (OcrEngines::loadedEngines() < OcrEngines::maxEngines())
            QThread::msleep(5);
        start = Clock::now();
        benchmark::DoNotOptimize(TextRecognition::recognize(image, languages));
        warm.push_back(millisecondsSince(start));

        // With its threads the command is slower on a busy machine, and on a quiet one no
        // faster than on one thread: the faster of the two is the reference.
        if (command.empty()) {
            const CommandRun run = runCommand(picture, false, 60'000);
            if (!run.ok) {
                state.SkipWithError("the tesseract command failed");
                return;
            }
            command.push_back(run.wallMs);
        }
        const CommandRun run = runCommand(picture, true, 120'000);
        if (!run.ok) {
            state.SkipWithError("the tesseract command failed");
            return;
        }
        commandOneThread.push_back(run.wallMs);
        commandCpu.push_back(run.cpuMs);
    }
    const double reference = std::min(median(command), median(commandOneThread));
    state.counters["chars_right_pct"] = score.charactersRight();
    state.counters["nontext_rows"] = static_cast<double>(score.nonTextRows.size());
    state.counters["nontext_lines"] = static_cast<double>(score.nonTextLines.size());
    state.counters["lost_words"] = static_cast<double>(score.lostWords.size());
    state.counters["stray_word_rows"] = static_cast<double>(score.strayWords.size());
    state.counters["cold_ms"] = median(cold);
    state.counters["warm_ms"] = median(warm);
    state.counters["command_ms"] = median(command);
    state.counters["command_1thread_ms"] = median(commandOneThread);
    state.counters["speedup"] = reference / median(cold);
    state.counters["cpu_ms"] = median(coldCpu);
    state.counters["command_cpu_ms"] = median(commandCpu);
    std::printf("text recognition of the %s, %dx%d, on %d cores (%d engines): %.0f ms with "
                "engine start, %.0f ms warmed up; tesseract command %.0f ms (%.0f ms on one "
                "thread): %.2fx as fast (goal 3.5 on 2 cores, 6 on 8); processor time %.0f ms, the "
                "command's on one thread %.0f ms\n  read: %s\n",
                pageNames[index], image.width(), image.height(), QThread::idealThreadCount(),
                OcrEngines::maxEngines(), median(cold), median(warm), median(command),
                median(commandOneThread), reference / median(cold), median(coldCpu),
                median(commandCpu), score.report().c_str());
}
BENCHMARK(TextRecognitionScreenshot)
    ->DenseRange(0, pageCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The share of the above spent preparing the pixels for the engine.
static void TextRecognitionPreparation(benchmark::State& state)
{
    const QImage& image = page(static_cast<int>(state.range(0))).image;
    for (auto _ : state)
        benchmark::DoNotOptimize(OcrImage::prepared(image));
}
BENCHMARK(TextRecognitionPreparation)
    ->DenseRange(0, pageCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
