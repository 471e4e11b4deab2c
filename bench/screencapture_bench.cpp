// The screenshot command's full-screen capture and the program's reading of its file, on a
// 2880 × 1800 desktop. The capture runs on a private Xvfb server of that size, so that no
// real desktop is drawn over.

#include "core/export/png_writer.hpp"
#include "core/image/source_image.hpp"

#include "bench_app.hpp"
#include "x11/root_picture.hpp"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace omrel;

namespace {

using Clock = std::chrono::steady_clock;

const QSize screenSize(2880, 1800);
// The desktop's scale: 144 dots per inch.
constexpr int dotsPerMeter = 5669;

// A whole desktop at scale 2, which is what a full-screen capture holds: a photo-like
// wallpaper (gradients with fine grain, the hardest part to deflate), a document window with
// a sidebar and paragraphs of antialiased text, a dark terminal and a panel of icons.
QImage desktop()
{
    ensureApplication();
    QImage image(screenSize, QImage::Format_RGB32);
    {
        QPainter p(&image);
        QLinearGradient sky(QPointF(0, 0), QPointF(screenSize.width(), screenSize.height()));
        sky.setColorAt(0, QColor(38, 70, 140));
        sky.setColorAt(0.55, QColor(190, 120, 150));
        sky.setColorAt(1, QColor(245, 190, 120));
        p.fillRect(image.rect(), sky);
    }
    QRandomGenerator grain(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(grain.bounded(7)) - 3;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRect(0, 0, screenSize.width(), 56), QColor(30, 30, 34));
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(24);
    p.setFont(font);
    p.setPen(QColor(230, 230, 235));
    p.drawText(40, 38, QStringLiteral("Activities      Files      Tue 14:07"));

    const QRect document(180, 140, 1700, 1380);
    p.fillRect(document, QColor(250, 250, 251));
    p.fillRect(QRect(document.topLeft(), QSize(document.width(), 72)), QColor(232, 233, 237));
    p.fillRect(QRect(document.left(), document.top() + 72, 420, document.height() - 72),
               QColor(240, 241, 244));
    p.setPen(QColor(40, 42, 48));
    for (int i = 0; i < 22; ++i)
        p.drawText(document.left() + 40, document.top() + 130 + i * 54,
                   QStringLiteral("Folder item number %1").arg(i + 1));
    const QString line = QStringLiteral(
        "Sphinx of black quartz, judge my vow. The five boxing wizards jump quickly %1.");
    for (int i = 0; i < 26; ++i)
        p.drawText(document.left() + 470, document.top() + 140 + i * 46, line.arg(i * 37 % 101));

    const QRect terminal(1980, 420, 800, 1100);
    p.fillRect(terminal, QColor(24, 26, 30));
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(22);
    p.setFont(mono);
    for (int i = 0; i < 36; ++i) {
        p.setPen(i % 5 == 0 ? QColor(120, 200, 120) : QColor(210, 210, 210));
        p.drawText(terminal.left() + 20, terminal.top() + 40 + i * 29,
                   QStringLiteral("$ make -j3 target_%1 && ./run --step %2").arg(i).arg(i * 7));
    }

    p.fillRect(QRect(900, 1660, 1080, 120), QColor(40, 40, 46, 220));
    for (int i = 0; i < 9; ++i) {
        p.setBrush(QColor::fromHsv(i * 40, 170, 230));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(930 + i * 116, 1676, 88, 88), 20, 20);
    }
    return image;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// An Xvfb server of our own for as long as this lives; it picks a free display itself.
class PrivateXServer {
public:
    explicit PrivateXServer(QSize size)
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        const std::string fd = std::to_string(ends[1]);
        const std::string screen =
            std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24";
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(),  "-screen", "0",
                              screen.c_str(), "-noreset",   "-nolisten", "tcp",     nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const bool spawned = posix_spawnp(&m_server, "Xvfb", &actions, nullptr,
                                          const_cast<char* const*>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (!spawned) {
            m_server = 0;
            close(ends[0]);
            return;
        }
        // The server writes its display number and a line end once it listens; it ends
        // itself when it cannot, so the pipe stays open as long as the server runs.
        m_pipe = ends[0];
        std::string line;
        pollfd ready{m_pipe, POLLIN, 0};
        char c = 0;
        while (line.find('\n') == std::string::npos && poll(&ready, 1, 20000) == 1 &&
               read(m_pipe, &c, 1) == 1)
            line += c;
        if (line.find('\n') != std::string::npos)
            m_display = ":" + std::to_string(std::atoi(line.c_str()));
    }
    ~PrivateXServer()
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
        if (m_pipe >= 0)
            close(m_pipe);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return m_display; }

private:
    pid_t m_server = 0;
    int m_pipe = -1;
    std::string m_display;
};

// The whole run of a program, start-up included: what the capture service waits for. -1
// when it did not end, or not with status 0 where that is asked for.
double runMilliseconds(std::vector<const char*> argv, bool needsSuccess = true)
{
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv.data()),
                     environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return WEXITSTATUS(status) == 0 || !needsSuccess ? ms : -1;
}

// `-D 1` on the desktop above, against the command's bare start-up (it refuses an empty
// argument list) and against maim writing the same screen, in the same loop. Goal: median
// ≤ 60 ms.
void fullScreenCapture(benchmark::State& state)
{
    const QImage picture = desktop();
    const PrivateXServer server(screenSize);
    if (server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const x11::Connection x(server.display().c_str());
    if (!x.ok() || x.size() != screenSize) {
        state.SkipWithError("no connection to Xvfb");
        return;
    }
    x11::setRootPicture(x, picture);
    // The commands run on that server.
    const QByteArray previousDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
    QTemporaryDir temp;
    const QByteArray ours = QFile::encodeName(temp.path() + QStringLiteral("/capture.png"));
    const QByteArray theirs = QFile::encodeName(temp.path() + QStringLiteral("/maim.png"));

    std::vector<double> captures, startups, maims;
    qint64 bytes = 0;
    for (auto _ : state) {
        const double capture =
            runMilliseconds({OMREL_SCREENCAPTURE, "-D", "1", "-x", "-t", "png", ours.constData()});
        if (capture < 0) {
            qputenv("DISPLAY", previousDisplay);
            state.SkipWithError("the command failed");
            return;
        }
        captures.push_back(capture);
        bytes = QFile(QFile::decodeName(ours)).size();
        QFile::remove(QFile::decodeName(ours));
        startups.push_back(runMilliseconds({OMREL_SCREENCAPTURE}, false));
        maims.push_back(runMilliseconds({"maim", "-u", theirs.constData()}));
        QFile::remove(QFile::decodeName(theirs));
        state.SetIterationTime(capture / 1000);
    }
    qputenv("DISPLAY", previousDisplay);
    const double capture = median(captures);
    state.counters["capture_ms"] = capture;
    state.counters["startup_ms"] = median(startups);
    state.counters["maim_ms"] = median(maims);
    state.counters["bytes"] = double(bytes);
    std::printf("full-screen capture 2880x1800: median %.1f ms (%lld bytes), of which start-up "
                "%.1f ms; maim %.1f ms, %.1fx as long (goal: 60 ms)\n",
                capture, static_cast<long long>(bytes), median(startups), median(maims),
                median(maims) / capture);
}
BENCHMARK(fullScreenCapture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

// Reading that file as the capture service does, against Qt's bare decoding of it. Goal:
// median ≤ 40 ms.
void loadCapture(benchmark::State& state)
{
    QTemporaryDir temp;
    const QString path = temp.path() + QStringLiteral("/capture.png");
    {
        const auto png = PngWriter::encode(desktop(), dotsPerMeter, PngWriter::Compression::none);
        QFile file(path);
        if (!png || !file.open(QIODevice::WriteOnly) || file.write(*png) != png->size()) {
            state.SkipWithError("no file to read");
            return;
        }
    }
    std::vector<double> loads, decodes;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto image = SourceImage::load(path);
        const double load = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!image || image->scale != 2 || image->image.size() != screenSize) {
            state.SkipWithError("the file did not load as the screen");
            return;
        }
        start = Clock::now();
        QImage decoded(path);
        benchmark::DoNotOptimize(decoded);
        decodes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        loads.push_back(load);
        state.SetIterationTime(load / 1000);
    }
    state.counters["load_ms"] = median(loads);
    state.counters["qt_decode_ms"] = median(decodes);
    std::printf("loading the capture: median %.1f ms; Qt's decoding alone %.1f ms, ratio %.2f "
                "(goal: 40 ms)\n",
                median(loads), median(decodes), median(loads) / median(decodes));
}
BENCHMARK(loadCapture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

} // namespace
