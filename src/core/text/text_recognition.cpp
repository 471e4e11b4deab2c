#include "core/text/text_recognition.hpp"

#include "core/base/delivery.hpp"
#include "core/text/ocr_image.hpp"
#include "core/text/ocr_pictures.hpp"
#include "core/text/ocr_pieces.hpp"
#include "core/text/ocr_reading.hpp"
#include "core/text/text_engine.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

// Defined where the engines are linked in rather than loaded (the tests): those are used as
// they are.
extern "C" const omrel::TextEngine::Api* omrel_text_engine() __attribute__((weak));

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
// once and never unloaded; null when it cannot be loaded, which fails every recognition.
const TextEngine::Api* engines()
{
    // Kept for the rest of the process, like the module it holds.
    static QLibrary* library = nullptr;
    static const TextEngine::Api* const api = []() -> const TextEngine::Api* {
        if (omrel_text_engine)
            return omrel_text_engine();
        const QString name = QLatin1String(TextEngine::moduleName);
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
            if (const auto entry = reinterpret_cast<TextEngine::EntryPoint>(
                    library->resolve(TextEngine::entryPointName)))
                return entry();
            qWarning("Text recognition: %s", qPrintable(library->errorString()));
            delete library;
            library = nullptr;
        }
        qWarning("Text recognition: the engine module %s was not found", qPrintable(name));
        return nullptr;
    }();
    return api;
}

OcrReading::Setup setupFor(const QStringList& languages)
{
    const QStringList supported = supportedLanguages();
    QByteArrayList kept;
    for (const QString& code : languages)
        if (supported.contains(code))
            kept << traineddataFor(code);
    // With none of them, the engine's default. Said explicitly: given no language at all,
    // this version of Tesseract loads none and crashes when it recognises.
    if (kept.isEmpty())
        kept << defaultTraineddata;
    return {QFile::encodeName(dataDirectory()), kept};
}

// Engines for an image this size: a full screenshot keeps every core busy, a few words need
// one.
int workersFor(const TextEngine::Api& api, QSize size)
{
    constexpr double pixelsPerEngine = 400'000;
    const double pixels = static_cast<double>(size.width()) * size.height();
    return std::clamp(static_cast<int>(std::ceil(pixels / pixelsPerEngine)), 1, api.maxEngines());
}

// From this many workers on, the engines of the other languages load with the first's.
constexpr int eagerWorkers = 3;

template <class T>
void runInBackground(QObject* context, std::function<Result<T>()> work, Completion<T> completion)
{
    if (!context)
        return;
    QThreadPool::globalInstance()->start(
        [work = std::move(work), deliver = deliveryTo(context, std::move(completion))] {
            deliver(work());
        });
}

} // namespace

const QStringList& languages()
{
    static const QStringList codes = [] {
        QStringList all;
        for (const Language& language : knownLanguages)
            all << QLatin1String(language.code);
        return all;
    }();
    return codes;
}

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
    if (image.isNull())
        return std::unexpected(Failure::visionFailed);
    const TextEngine::Api* const api = engines();
    if (!api)
        return std::unexpected(Failure::visionFailed);

    // The engines load on their threads while this one prepares the page.
    const int count = workersFor(*api, image.size());
    const OcrReading::Setup setup = setupFor(languages);
    // A page for three engines or more is large enough to hold, almost always, a word the
    // first language doubts, and there are cores enough to load the other languages' engines
    // beside the first's: they load now rather than once such a word is found, which would
    // leave the words read again to the end. With fewer cores they would only hold up the rest.
    if (count >= eagerWorkers)
        for (qsizetype language = 1; language < setup.languages.size(); ++language)
            api->warmUp(setup.directory.constData(), setup.languages[language].constData(),
                        OcrReading::otherLanguageWorkers(count, setup.languages.size()));
    OcrReading::Reading reading(*api, setup, count);
    std::vector<std::jthread> workers;
    for (int i = 0; i < count; ++i)
        workers.emplace_back([&reading, i] { reading.work(i); });

    OcrImage::Prepared input = OcrImage::prepared(image);
    std::vector<QRect> pieces;
    if (!input.grey.isNull())
        pieces = OcrPictures::textPieces(OcrPieces::split(input.grey, input.xHeight), input.ink,
                                         input.xHeight);
    reading.start(std::move(input), pieces);
    workers.clear();
    return reading.lines();
}

void warmUp(const QStringList& languages)
{
    const TextEngine::Api* const api = engines();
    if (!api)
        return;
    // As many as a full screenshot is read by.
    const OcrReading::Setup setup = setupFor(languages);
    const int workers = api->maxEngines();
    const int others = OcrReading::otherLanguageWorkers(workers, setup.languages.size());
    for (qsizetype language = 0; language < setup.languages.size(); ++language)
        api->warmUp(setup.directory.constData(), setup.languages[language].constData(),
                    language == 0 ? workers : others);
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
