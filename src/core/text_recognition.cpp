#include "core/text_recognition.hpp"

#include "core/ocr_image.hpp"
#include "core/text_engine.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

namespace omrel::TextRecognition {

namespace {

struct Language {
    const char* code;        // as callers ask for it
    const char* traineddata; // Tesseract's name
};

constexpr std::array<Language, 2> knownLanguages = {{{"en-US", "eng"}, {"nl-NL", "nld"}}};
constexpr const char* defaultTraineddata = "eng";

QString dataDirectory()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    return prefix.isEmpty() ? QStringLiteral("/usr/share/tesseract-ocr/5/tessdata") : prefix;
}

const char* traineddataFor(const QString& code)
{
    for (const Language& language : knownLanguages)
        if (code == QLatin1String(language.code))
            return language.traineddata;
    return nullptr;
}

// The engine module: beside the program's folder as installed ("<prefix>/lib/omrel"), else
// where this build made it (tests and benchmarks run from other folders of the build). Loaded
// once and never unloaded.
engine::ReadLines loadEngine()
{
    // Kept for the rest of the process, like the module it holds.
    static QLibrary* library = nullptr;
    static engine::ReadLines readLines = [] {
        const QString name = QStringLiteral("libomrel_text_engine.so");
        QStringList candidates;
        if (QCoreApplication::instance())
            candidates << QCoreApplication::applicationDirPath() +
                              QStringLiteral("/../lib/omrel/") + name;
        candidates << QStringLiteral(OMREL_TEXT_ENGINE_BUILD_PATH);
        for (const QString& path : candidates) {
            if (!QFileInfo(path).isFile())
                continue;
            library = new QLibrary(path);
            library->setLoadHints(QLibrary::PreventUnloadHint);
            if (auto function =
                    reinterpret_cast<engine::ReadLines>(library->resolve(engine::entryPoint)))
                return function;
            qWarning("Text recognition: %s", qPrintable(library->errorString()));
            delete library;
            library = nullptr;
        }
        qWarning("Text recognition: the engine module was not found");
        return engine::ReadLines(nullptr);
    }();
    return readLines;
}

template <class T>
void runInBackground(QObject* context, std::function<Result<T>()> work, Completion<T> completion)
{
    if (!context)
        return;
    // The worker may finish while `context` is being destroyed on its own thread. Posting
    // happens under the lock that the destroyed signal also takes, so it either reaches a
    // live object (whose destructor then discards the queued call) or is not made at all.
    struct Delivery {
        std::mutex mutex;
        bool contextGone = false;
        QMetaObject::Connection watch;
    };
    auto delivery = std::make_shared<Delivery>();
    delivery->watch = QObject::connect(context, &QObject::destroyed, [delivery] {
        const std::lock_guard lock(delivery->mutex);
        delivery->contextGone = true;
    });
    QThreadPool::globalInstance()->start(
        [context, delivery, work = std::move(work), completion = std::move(completion)] {
            Result<T> result = work();
            const std::lock_guard lock(delivery->mutex);
            if (delivery->contextGone)
                return;
            QMetaObject::invokeMethod(
                context,
                [delivery, completion, result = std::move(result)] {
                    QObject::disconnect(delivery->watch);
                    completion(result);
                },
                Qt::QueuedConnection);
        });
}

} // namespace

QStringList supportedLanguages()
{
    const QString directory = dataDirectory();
    QStringList codes;
    for (const Language& language : knownLanguages) {
        const QFileInfo file(directory + QLatin1Char('/') + QLatin1String(language.traineddata) +
                             QLatin1String(".traineddata"));
        if (file.isFile() && file.isReadable())
            codes << QLatin1String(language.code);
    }
    return codes;
}

Result<std::vector<Line>> recognizeLines(const QImage& image, const QStringList& languages)
{
    const QStringList supported = supportedLanguages();
    QByteArrayList kept;
    for (const QString& code : languages)
        if (supported.contains(code))
            kept << traineddataFor(code);
    // With none of them, the engine's default. Said explicitly: given no language at all,
    // this version of Tesseract loads none and crashes when it recognises.
    const QByteArray languageString =
        kept.isEmpty() ? QByteArray(defaultTraineddata) : kept.join('+');

    const OcrImage::Prepared input = OcrImage::prepared(image);
    if (input.grey.isNull())
        return std::unexpected(Failure::visionFailed);

    const engine::ReadLines readLines = loadEngine();
    if (!readLines)
        return std::unexpected(Failure::visionFailed);
    std::vector<Line> lines;
    const QByteArray directory = QFile::encodeName(dataDirectory());
    if (!readLines(input.grey, directory.constData(), languageString.constData(), lines))
        return std::unexpected(Failure::visionFailed);
    return lines;
}

Result<QString> recognize(const QImage& image, const QStringList& languages)
{
    auto lines = recognizeLines(image, languages);
    if (!lines)
        return std::unexpected(lines.error());
    const QString text = arrange(std::move(*lines));
    // Blanks alone are no text: callers would otherwise report a copy of nothing.
    if (text.trimmed().isEmpty())
        return QString();
    return text;
}

void recognize(const QImage& image, const QStringList& languages, QObject* context,
               Completion<QString> completion)
{
    runInBackground<QString>(
        context, [image, languages] { return recognize(image, languages); }, std::move(completion));
}

void recognizeLines(const QImage& image, const QStringList& languages, QObject* context,
                    Completion<std::vector<Line>> completion)
{
    runInBackground<std::vector<Line>>(
        context, [image, languages] { return recognizeLines(image, languages); },
        std::move(completion));
}

QString arrange(std::vector<Line> lines)
{
    std::erase_if(lines, [](const Line& line) { return line.text.isEmpty(); });
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.box.midY() < b.box.midY(); });

    // Each row is judged against the line that started it, never the one added last, so a
    // row cannot creep downwards one slightly lower line at a time.
    std::vector<std::vector<Line>> rows;
    for (Line& line : lines) {
        if (!rows.empty()) {
            const Rect& first = rows.back().front().box;
            const double smaller =
                std::min(line.box.standardized().height, first.standardized().height);
            if (std::abs(line.box.midY() - first.midY()) < 0.5 * smaller) {
                rows.back().push_back(std::move(line));
                continue;
            }
        }
        rows.push_back({std::move(line)});
    }

    QStringList text;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const Line& a, const Line& b) { return a.box.minX() < b.box.minX(); });
        QStringList pieces;
        for (const Line& line : row)
            pieces << line.text;
        text << pieces.join(QLatin1Char(' '));
    }
    return text.join(QLatin1Char('\n'));
}

} // namespace omrel::TextRecognition
