#include "core/text_recognition.hpp"

#include "core/grey_resample.hpp"
#include "core/ocr_image.hpp"
#include "core/ocr_pieces.hpp"
#include "core/ocr_words.hpp"
#include "core/text_engine.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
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

// What an engine is loaded with: its data folder and its language string, "eng+nld".
struct Setup {
    QByteArray directory;
    QByteArray languages;
};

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

// An engine borrowed from the module, handed back when this ends. Empty when none could be
// loaded.
class Borrowed {
public:
    Borrowed(const TextEngine::Api& api, const Setup& setup)
        : m_api(api), m_engine(api.take(setup.directory.constData(), setup.languages.constData()))
    {
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    ~Borrowed()
    {
        if (m_engine)
            m_api.giveBack(m_engine);
    }

    TextEngine::Engine* get() const { return m_engine; }

private:
    const TextEngine::Api& m_api;
    TextEngine::Engine* const m_engine;
};

Setup setupFor(const QStringList& languages)
{
    const QStringList supported = supportedLanguages();
    QByteArrayList kept;
    for (const QString& code : languages)
        if (supported.contains(code))
            kept << traineddataFor(code);
    // With none of them, the engine's default. Said explicitly: given no language at all,
    // this version of Tesseract loads none and crashes when it recognises.
    return {QFile::encodeName(dataDirectory()),
            kept.isEmpty() ? QByteArray(defaultTraineddata) : kept.join('+')};
}

// Engines for an image this size: a full screenshot keeps every core busy, a few words need
// one.
int workersFor(const TextEngine::Api& api, QSize size)
{
    constexpr double pixelsPerEngine = 400'000;
    const double pixels = static_cast<double>(size.width()) * size.height();
    return std::clamp(static_cast<int>(std::ceil(pixels / pixelsPerEngine)), 1, api.maxEngines());
}

// The engine writes "ij" as the single letter "ĳ" now and then, and "fi" as "ﬁ": the letters
// on the screen are the separate ones.
QString withoutLigatures(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.decompositionTag() != QChar::Compat ||
            !(c.unicode() == 0x0132 || c.unicode() == 0x0133 ||
              (c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06)))
            continue;
        const QString letters = c.decomposition();
        text.replace(i, 1, letters);
        i += letters.size() - 1;
    }
    return text;
}

// One page read by several engines: each worker takes an engine and then the pieces of the
// page one at a time, the largest first, until none are left.
class Reading {
public:
    void start(OcrImage::Prepared input, std::vector<QRect> pieces)
    {
        const std::lock_guard lock(m_mutex);
        m_input = std::move(input);
        m_pieces = std::move(pieces);
        m_results.resize(m_pieces.size());
        m_order.resize(m_pieces.size());
        std::iota(m_order.begin(), m_order.end(), size_t{0});
        std::stable_sort(m_order.begin(), m_order.end(), [this](size_t a, size_t b) {
            return m_pieces[a].width() * m_pieces[a].height() >
                   m_pieces[b].width() * m_pieces[b].height();
        });
        m_started = true;
        m_ready.notify_all();
    }

    void work(const TextEngine::Api& api, const Setup& setup)
    {
        api.useOneThreadPerEngine();
        const Borrowed borrowed(api, setup);
        TextEngine::Engine* const engine = borrowed.get();
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_started; });
            if (!engine)
                return;
            ++m_engines;
            if (m_input.grey.isNull())
                return;
        }
        api.startPage(engine);
        for (;;) {
            const size_t next = m_next.fetch_add(1);
            if (next >= m_order.size())
                break;
            const size_t index = m_order[next];
            if (!read(api, engine, m_pieces[index], m_results[index]))
                m_readFailed = true;
        }
        api.endPage(engine);
    }

    Result<std::vector<Line>> lines()
    {
        const std::lock_guard lock(m_mutex);
        // Pieces are only left unread when no engine could be loaded at all.
        if (m_input.grey.isNull() || m_engines == 0 || m_readFailed)
            return std::unexpected(Failure::visionFailed);
        std::vector<Line> all;
        for (std::vector<Line>& piece : m_results)
            std::move(piece.begin(), piece.end(), std::back_inserter(all));
        return all;
    }

private:
    bool read(const TextEngine::Api& api, TextEngine::Engine* engine, const QRect& piece,
              std::vector<Line>& lines)
    {
        const double factor = m_input.textScale;
        const int margin = std::max(4, static_cast<int>(std::lround(m_input.xHeight)));
        QImage cut = OcrPieces::cutOut(m_input.grey, piece, margin);
        if (!cut.isNull() && factor != 1)
            cut = resampledGrey(cut, OcrImage::scaled(cut.size(), factor));
        if (cut.isNull())
            return false;
        // A piece no taller than a line of text is one, and read as one: the layout analysis
        // of the other modes takes small pieces (a lone "1") for noise. Anything taller is read
        // as scattered labels, as the sparse mode finds the most of them.
        const bool singleLine = piece.height() <= 2.5 * std::max(m_input.xHeight, 4.0);
        std::vector<std::vector<OcrWords::Word>> found;
        if (!api.read(engine, cut, singleLine, found))
            return false;
        // A piece read as one short word is all that word: the engine's box can leave out
        // part of an icon it took for a letter, and the piece's shape tells the icon.
        if (found.size() == 1 && found.front().size() == 1)
            found.front().front().box |= QRectF(margin * factor, margin * factor,
                                                piece.width() * factor, piece.height() * factor)
                                             .toAlignedRect();

        const double width = m_input.grey.width();
        const double height = m_input.grey.height();
        for (std::vector<OcrWords::Word>& words : found) {
            const std::vector<OcrWords::Word> kept =
                OcrWords::text(std::move(words), m_input.xHeight * factor);
            if (kept.empty())
                continue;
            QStringList texts;
            QRect bounds;
            for (const OcrWords::Word& word : kept) {
                texts << word.text;
                bounds |= word.box;
            }
            // From the enlarged piece back to the page.
            const double left = bounds.left() / factor + piece.left() - margin;
            const double top = bounds.top() / factor + piece.top() - margin;
            lines.push_back({withoutLigatures(texts.join(QLatin1Char(' '))),
                             Rect(left / width, top / height, bounds.width() / factor / width,
                                  bounds.height() / factor / height)});
        }
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_started = false;
    OcrImage::Prepared m_input;
    std::vector<QRect> m_pieces;
    std::vector<size_t> m_order;
    std::vector<std::vector<Line>> m_results;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_readFailed{false};
    int m_engines = 0;
};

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
    if (image.isNull())
        return std::unexpected(Failure::visionFailed);
    const TextEngine::Api* const api = engines();
    if (!api)
        return std::unexpected(Failure::visionFailed);
    const Setup setup = setupFor(languages);

    // The engines load on their threads while this one prepares the page, which takes about
    // as long.
    Reading reading;
    std::vector<std::jthread> workers;
    const int count = workersFor(*api, image.size());
    for (int i = 0; i < count; ++i)
        workers.emplace_back([&reading, api, &setup] { reading.work(*api, setup); });

    OcrImage::Prepared input = OcrImage::prepared(image);
    std::vector<QRect> pieces;
    if (!input.grey.isNull())
        pieces = OcrPieces::split(input.grey, input.xHeight);
    reading.start(std::move(input), std::move(pieces));
    workers.clear();
    return reading.lines();
}

void warmUp(const QStringList& languages)
{
    const TextEngine::Api* const api = engines();
    if (!api)
        return;
    const Setup setup = setupFor(languages);
    api->warmUp(setup.directory.constData(), setup.languages.constData(), api->maxEngines());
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
