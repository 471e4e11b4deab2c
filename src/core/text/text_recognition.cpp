#include "core/text/text_recognition.hpp"

#include "core/text/grey_resample.hpp"
#include "core/text/ocr_image.hpp"
#include "core/text/ocr_languages.hpp"
#include "core/text/ocr_pictures.hpp"
#include "core/text/ocr_pieces.hpp"
#include "core/text/ocr_words.hpp"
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
#include <condition_variable>
#include <deque>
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

// What the engines of a page are loaded with: their data folder, and a language each, in
// Tesseract's names ("eng", "nld"). Every piece is read in the first language.
struct Setup {
    QByteArray directory;
    QByteArrayList languages;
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
    Borrowed(const TextEngine::Api& api, const QByteArray& directory, const QByteArray& language)
        : m_api(api), m_engine(api.take(directory.constData(), language.constData()))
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

// How many of a page's `workers` also read in the languages after the first of `languages`,
// what the first doubts. Every worker reads in the first language; the words read again are
// few, and each of those workers holds an engine of every language.
int otherLanguageWorkers(int workers, qsizetype languages)
{
    if (languages <= 1)
        return 0;
    return std::clamp(static_cast<int>(std::lround(workers * 0.15)), 1, workers);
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

// One page read by several engines, one language each. Each worker borrows an engine for its
// language and takes pieces of the page one at a time, the largest first; a piece whose words
// the first language's engine doubts goes on to the next language's workers, and of the two
// readings the better one of each run of words is kept.
class Reading {
public:
    Reading(const TextEngine::Api& api, Setup setup, int workers)
        : m_api(api), m_setup(std::move(setup)), m_workers(workers),
          m_queues(static_cast<size_t>(m_setup.languages.size())),
          m_reading(static_cast<size_t>(m_setup.languages.size()), 0),
          m_alphabets(static_cast<size_t>(m_setup.languages.size()))
    {
    }

    void start(OcrImage::Prepared input, const std::vector<QRect>& pieces)
    {
        const std::lock_guard lock(m_mutex);
        m_input = std::move(input);
        m_margin = std::max(4, static_cast<int>(std::lround(m_input.xHeight)));
        for (const QRect& rect : pieces)
            m_pieces.push_back({rect, m_input.textScale, {}, {}});
        std::vector<size_t> order(m_pieces.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&pieces](size_t a, size_t b) {
            return pieces[a].width() * pieces[a].height() > pieces[b].width() * pieces[b].height();
        });
        m_queues.front().assign(order.begin(), order.end());
        m_started = true;
        m_changed.notify_all();
    }

    void work(int worker)
    {
        m_api.useOneThreadPerEngine();
        const std::vector<qsizetype> served = languagesOf(worker);
        std::vector<std::unique_ptr<Borrowed>> engines(m_queues.size());
        // The first language's engine loads while the page is being prepared; the others, on
        // all but large pages, only once there are words to read again, as many have none.
        if (!borrow(engines, 0))
            return;
        std::unique_lock lock(m_mutex);
        for (;;) {
            qsizetype language = -1;
            m_changed.wait(lock, [&] {
                language = nextLanguage(served);
                return m_failed || language >= 0 || !moreToCome(served);
            });
            if (m_failed || language < 0)
                break;
            std::deque<size_t>& queue = m_queues[static_cast<size_t>(language)];
            const size_t index = queue.front();
            queue.pop_front();
            Piece& piece = m_pieces[index];
            ++m_reading[static_cast<size_t>(language)];
            lock.unlock();

            OcrLanguages::Reading found;
            TextEngine::Engine* const engine = borrow(engines, language);
            const bool read = engine && this->read(engine, piece, language, found);
            lock.lock();
            --m_reading[static_cast<size_t>(language)];
            if (!read) {
                m_failed = true;
            } else {
                piece.reading = language == 0
                                    ? std::move(found)
                                    : OcrLanguages::better(std::move(piece.reading),
                                                           std::move(found), alphabet(0, language),
                                                           alphabet(language, language + 1));
                if (language + 1 < m_setup.languages.size() &&
                    !OcrLanguages::settled(textOf(piece)))
                    m_queues[static_cast<size_t>(language + 1)].push_back(index);
                else
                    piece.cut = QImage();
            }
            m_changed.notify_all();
        }
        lock.unlock();
        for (const auto& engine : engines)
            if (engine && engine->get())
                m_api.endPage(engine->get());
    }

    Result<std::vector<Line>> lines()
    {
        const std::lock_guard lock(m_mutex);
        if (m_input.grey.isNull() || m_failed)
            return std::unexpected(Failure::visionFailed);
        std::vector<Line> all;
        for (const Piece& piece : m_pieces)
            pageLines(piece, all);
        return all;
    }

private:
    struct Piece {
        QRect rect;
        double factor;                 // what it is scaled by to be read
        QImage cut;                    // as the engines read it, while one is still to
        OcrLanguages::Reading reading; // the best so far
    };

    // The languages a worker reads in, the one it prefers first: the first language alone, or
    // the others before it, so that words read again wait for no one.
    std::vector<qsizetype> languagesOf(int worker) const
    {
        const qsizetype count = m_setup.languages.size();
        if (worker >= otherLanguageWorkers(m_workers, count))
            return {0};
        std::vector<qsizetype> served;
        for (qsizetype language = 1; language < count; ++language)
            served.push_back(language);
        served.push_back(0);
        return served;
    }

    // Under the lock: the language of the next piece this worker can read, -1 when there is
    // none now.
    qsizetype nextLanguage(const std::vector<qsizetype>& served) const
    {
        for (const qsizetype language : served)
            if (!m_queues[static_cast<size_t>(language)].empty())
                return language;
        return -1;
    }

    // Under the lock: whether pieces may still come for the languages `served`, from readings
    // in earlier languages that are queued or under way.
    bool moreToCome(const std::vector<qsizetype>& served) const
    {
        if (!m_started)
            return true;
        const qsizetype last = *std::max_element(served.begin(), served.end());
        for (qsizetype language = 0; language < last; ++language)
            if (!m_queues[static_cast<size_t>(language)].empty() ||
                m_reading[static_cast<size_t>(language)] > 0)
                return true;
        return false;
    }

    // An engine for `language` among this worker's `engines`, borrowed when it has none yet.
    // Not getting one fails the page.
    TextEngine::Engine* borrow(std::vector<std::unique_ptr<Borrowed>>& engines, qsizetype language)
    {
        auto& engine = engines[static_cast<size_t>(language)];
        if (engine)
            return engine->get();
        engine = std::make_unique<Borrowed>(m_api, m_setup.directory, m_setup.languages[language]);
        if (!engine->get()) {
            const std::lock_guard lock(m_mutex);
            m_failed = true;
            m_changed.notify_all();
            return nullptr;
        }
        m_api.startPage(engine->get());
        learnAlphabet(engine->get(), language);
        return engine->get();
    }

    // Which of the letters with accents the engines of `language` know, asked of the first
    // engine of it borrowed.
    void learnAlphabet(TextEngine::Engine* engine, qsizetype language)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_alphabets[static_cast<size_t>(language)].empty())
                return;
        }
        std::vector<uint8_t> known(accentedLast - accentedFirst + 1, 0);
        for (char16_t c = accentedFirst; c <= accentedLast; ++c)
            known[c - accentedFirst] =
                m_api.knows(engine, QString(QChar(c)).toUtf8().constData()) ? 1 : 0;
        const std::lock_guard lock(m_mutex);
        m_alphabets[static_cast<size_t>(language)] = std::move(known);
    }

    // Under the lock: the letters the engines of languages `first` up to `end` know between
    // them. Every language whose reading is weighed has had an engine borrowed.
    OcrLanguages::Alphabet alphabet(qsizetype first, qsizetype end) const
    {
        std::vector<uint8_t> known(accentedLast - accentedFirst + 1, 0);
        for (qsizetype language = first; language < end; ++language) {
            const auto& letters = m_alphabets[static_cast<size_t>(language)];
            for (size_t i = 0; i < letters.size(); ++i)
                known[i] |= letters[i];
        }
        return [known = std::move(known)](QChar c) {
            return c.unicode() < accentedFirst || c.unicode() > accentedLast ||
                   known[c.unicode() - accentedFirst];
        };
    }

    // The Latin letters with accents, from "À" to "ɏ".
    static constexpr char16_t accentedFirst = 0x00C0;
    static constexpr char16_t accentedLast = 0x024F;

    // Outside the lock: the piece is this worker's alone until it hands it on. In the first
    // language the whole piece is read; in the others only the runs of words the languages
    // before doubt, each on its own.
    bool read(TextEngine::Engine* engine, Piece& piece, qsizetype language,
              OcrLanguages::Reading& found)
    {
        if (piece.cut.isNull())
            piece.cut = cut(piece.rect, piece.factor);
        if (piece.cut.isNull())
            return false;
        if (language > 0)
            return readAgain(engine, piece, found);
        // A piece no taller than a line of text is one, and read as one: the layout analysis
        // of the other modes takes small pieces (a lone "1") for noise. Anything taller is read
        // as scattered labels, as the sparse mode finds the most of them.
        const bool singleLine = piece.rect.height() <= 2.5 * std::max(m_input.xHeight, 4.0);
        if (!m_api.read(engine, piece.cut, singleLine, found))
            return false;
        // The engine now and then reads nothing at all in a lone letter or digit (a count on a
        // badge) at one size and reads it at another.
        if (!found.empty() || piece.rect.width() > loneWidth * std::max(m_input.xHeight, 4.0))
            return true;
        const double other = piece.factor == 1 ? 2 : 1;
        QImage again = cut(piece.rect, other);
        if (again.isNull() || !m_api.read(engine, again, singleLine, found))
            return !again.isNull();
        if (!found.empty()) {
            piece.factor = other;
            piece.cut = std::move(again);
        }
        return true;
    }

    // The doubtful runs of words of `piece`, each read as a line of its own: from the middle of
    // the gap before it to the middle of the gap after, as high as its line. `found` has the
    // lines of the piece's reading, holding only what was read again.
    bool readAgain(TextEngine::Engine* engine, const Piece& piece, OcrLanguages::Reading& found)
    {
        const OcrLanguages::Reading& kept = piece.reading;
        found.assign(kept.size(), {});
        const QRect whole = piece.cut.rect();
        const int margin = static_cast<int>(std::lround(m_margin * piece.factor));
        for (const OcrLanguages::Span& span : OcrLanguages::unsettled(kept)) {
            const std::vector<OcrWords::Word>& line = kept[span.line];
            QRect height;
            for (const OcrWords::Word& word : line)
                height |= word.box;
            const int left =
                span.first > 0
                    ? (line[span.first - 1].box.right() + line[span.first].box.left() + 1) / 2
                    : whole.left();
            const int right =
                span.last + 1 < line.size()
                    ? (line[span.last].box.right() + line[span.last + 1].box.left()) / 2
                    : whole.right();
            const QRect part = QRect(QPoint(left, height.top() - margin),
                                     QPoint(right, height.bottom() + margin)) &
                               whole;
            const QImage image = OcrPieces::cutOut(piece.cut, part, margin);
            OcrLanguages::Reading lines;
            if (image.isNull() || !m_api.read(engine, image, true, lines))
                return false;
            const size_t before = found[span.line].size();
            for (auto& words : lines)
                for (OcrWords::Word& word : words) {
                    word.box.translate(part.left() - margin, part.top() - margin);
                    found[span.line].push_back(std::move(word));
                }
            // One word read again as one word: the engine's box around a sign it reads now and
            // then shrinks to part of an icon, which then passes for a capital. The first
            // reading saw all of its ink.
            if (span.first == span.last && found[span.line].size() == before + 1)
                found[span.line].back().box |= line[span.first].box;
        }
        for (auto& words : found)
            std::stable_sort(words.begin(), words.end(),
                             [](const OcrWords::Word& a, const OcrWords::Word& b) {
                                 return a.box.left() < b.box.left();
                             });
        return true;
    }

    // `rect` of the page with a white margin, scaled by `factor`.
    QImage cut(const QRect& rect, double factor) const
    {
        QImage piece = OcrPieces::cutOut(m_input.grey, rect, m_margin);
        if (!piece.isNull() && factor != 1)
            piece = resampledGrey(piece, OcrImage::scaled(piece.size(), factor));
        return piece;
    }

    // A piece this many x-heights wide holds a few letters at most.
    static constexpr double loneWidth = 4;

    // What of a reading of `piece` is text rather than icons and marks.
    OcrLanguages::Reading textOf(const Piece& piece) const
    {
        OcrLanguages::Reading reading = piece.reading;
        for (auto& words : reading)
            words = OcrWords::text(std::move(words), m_input.xHeight * piece.factor);
        return reading;
    }

    // The text lines of a piece, in fractions of the page.
    void pageLines(const Piece& piece, std::vector<Line>& lines) const
    {
        const double factor = piece.factor;
        const int margin = m_margin;
        OcrLanguages::Reading found = piece.reading;
        // A piece read as one short word is all that word: the engine's box can leave out
        // part of an icon it took for a letter, and the piece's shape tells the icon.
        if (found.size() == 1 && found.front().size() == 1)
            found.front().front().box |=
                QRectF(margin * factor, margin * factor, piece.rect.width() * factor,
                       piece.rect.height() * factor)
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
            const double left = bounds.left() / factor + piece.rect.left() - margin;
            const double top = bounds.top() / factor + piece.rect.top() - margin;
            lines.push_back({withoutLigatures(texts.join(QLatin1Char(' '))),
                             Rect(left / width, top / height, bounds.width() / factor / width,
                                  bounds.height() / factor / height)});
        }
    }

    const TextEngine::Api& m_api;
    const Setup m_setup;
    const int m_workers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_failed = false;
    OcrImage::Prepared m_input;
    int m_margin = 4; // white around each piece, in the page's pixels
    std::vector<Piece> m_pieces;
    std::vector<std::deque<size_t>> m_queues; // by language: pieces to be read in it
    std::vector<int> m_reading;               // by language: pieces being read in it
    std::vector<std::vector<uint8_t>> m_alphabets; // by language: see `learnAlphabet`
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

    // The engines load on their threads while this one prepares the page.
    const int count = workersFor(*api, image.size());
    const Setup setup = setupFor(languages);
    // A page for three engines or more is large enough to hold, almost always, a word the
    // first language doubts, and there are cores enough to load the other languages' engines
    // beside the first's: they load now rather than once such a word is found, which would
    // leave the words read again to the end. With fewer cores they would only hold up the rest.
    if (count >= eagerWorkers)
        for (qsizetype language = 1; language < setup.languages.size(); ++language)
            api->warmUp(setup.directory.constData(), setup.languages[language].constData(),
                        otherLanguageWorkers(count, setup.languages.size()));
    Reading reading(*api, setup, count);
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
    const Setup setup = setupFor(languages);
    const int workers = api->maxEngines();
    const int others = otherLanguageWorkers(workers, setup.languages.size());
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
