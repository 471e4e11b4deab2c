#include "core/text/ocr_reading.hpp"

#include "core/text/grey_resample.hpp"
#include "core/text/ocr_pieces.hpp"
#include "core/text/ocr_words.hpp"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace omrel::OcrReading {

namespace {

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

} // namespace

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

int otherLanguageWorkers(int workers, qsizetype languages)
{
    if (languages <= 1)
        return 0;
    return std::clamp(static_cast<int>(std::lround(workers * 0.15)), 1, workers);
}

Reading::Reading(const TextEngine::Api& api, Setup setup, int workers)
    : m_api(api), m_setup(std::move(setup)), m_workers(workers),
      m_queues(static_cast<size_t>(m_setup.languages.size())),
      m_reading(static_cast<size_t>(m_setup.languages.size()), 0),
      m_alphabets(static_cast<size_t>(m_setup.languages.size()))
{
}

void Reading::start(OcrImage::Prepared input, const std::vector<QRect>& pieces)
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

void Reading::work(int worker)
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
            piece.reading =
                language == 0
                    ? std::move(found)
                    : OcrLanguages::better(std::move(piece.reading), std::move(found),
                                           alphabet(0, language), alphabet(language, language + 1));
            if (language + 1 < m_setup.languages.size() && !OcrLanguages::settled(textOf(piece)))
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

TextRecognition::Result<std::vector<TextRecognition::Line>> Reading::lines()
{
    const std::lock_guard lock(m_mutex);
    if (m_input.grey.isNull() || m_failed)
        return std::unexpected(TextRecognition::Failure::visionFailed);
    std::vector<TextRecognition::Line> all;
    const std::optional<double> pitch = this->pitch();
    for (const Piece& piece : m_pieces)
        pageLines(piece, pitch, all);
    return all;
}

std::vector<qsizetype> Reading::languagesOf(int worker) const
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

qsizetype Reading::nextLanguage(const std::vector<qsizetype>& served) const
{
    for (const qsizetype language : served)
        if (!m_queues[static_cast<size_t>(language)].empty())
            return language;
    return -1;
}

bool Reading::moreToCome(const std::vector<qsizetype>& served) const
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

TextEngine::Engine* Reading::borrow(std::vector<std::unique_ptr<Borrowed>>& engines,
                                    qsizetype language)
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

void Reading::learnAlphabet(TextEngine::Engine* engine, qsizetype language)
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

OcrLanguages::Alphabet Reading::alphabet(qsizetype first, qsizetype end) const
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

bool Reading::read(TextEngine::Engine* engine, Piece& piece, qsizetype language,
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
    found = OcrWords::withoutRepeats(std::move(found));
    // The engine now and then reads nothing at all in a lone letter or digit (a count on a
    // badge) at one size and reads it at another.
    if (!found.empty() || piece.rect.width() > loneWidth * std::max(m_input.xHeight, 4.0))
        return true;
    // Only a help: a retry that cannot even be cut, or that the engine fails, leaves the piece
    // as it was read, and the page's other text comes out all the same.
    const double other = piece.factor == 1 ? 2 : 1;
    QImage again = cut(piece.rect, other);
    OcrLanguages::Reading retried;
    if (again.isNull() || !m_api.read(engine, again, singleLine, retried) || retried.empty())
        return true;
    found = OcrWords::withoutRepeats(std::move(retried));
    piece.factor = other;
    piece.cut = std::move(again);
    return true;
}

bool Reading::readAgain(TextEngine::Engine* engine, const Piece& piece,
                        OcrLanguages::Reading& found)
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
        int left = span.first > 0
                       ? (line[span.first - 1].box.right() + line[span.first].box.left() + 1) / 2
                       : whole.left();
        int right = span.last + 1 < line.size()
                        ? (line[span.last].box.right() + line[span.last + 1].box.left()) / 2
                        : whole.right();
        // Nor into the words of other lines beside it: a piece of scattered labels may hold
        // several at one height.
        for (size_t other = 0; other < kept.size(); ++other)
            for (const OcrWords::Word& word : kept[other]) {
                if (other == span.line || word.box.bottom() < height.top() ||
                    word.box.top() > height.bottom())
                    continue;
                if (word.box.right() < line[span.first].box.left())
                    left = std::max(left, (word.box.right() + line[span.first].box.left() + 1) / 2);
                else if (word.box.left() > line[span.last].box.right())
                    right = std::min(right, (line[span.last].box.right() + word.box.left()) / 2);
            }
        const QRect part =
            QRect(QPoint(left, height.top() - margin), QPoint(right, height.bottom() + margin)) &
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

QImage Reading::cut(const QRect& rect, double factor) const
{
    QImage piece = OcrPieces::cutOut(m_input.grey, rect, m_margin);
    if (!piece.isNull() && factor != 1)
        piece = resampledGrey(piece, OcrImage::scaled(piece.size(), factor));
    return piece;
}

OcrLanguages::Reading Reading::textOf(const Piece& piece) const
{
    OcrLanguages::Reading reading = piece.reading;
    for (auto& words : reading)
        words = OcrWords::text(std::move(words), m_input.xHeight * piece.factor);
    return reading;
}

std::optional<double> Reading::pitch() const
{
    // The engine's boxes of words it doubts may hold part of an icon, or miss part of a word.
    constexpr double sure = 60;
    std::vector<double> widths;
    for (const Piece& piece : m_pieces)
        for (const auto& line : piece.reading)
            for (const OcrWords::Word& word : line)
                if (const auto width = OcrWords::widthPerSign(word);
                    width && word.confidence >= sure)
                    widths.push_back(*width / piece.factor);
    return OcrWords::pitch(std::move(widths));
}

void Reading::pageLines(const Piece& piece, std::optional<double> pitch,
                        std::vector<TextRecognition::Line>& lines) const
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
    const std::optional<double> scaledPitch =
        pitch ? std::optional<double>(*pitch * factor) : std::nullopt;
    for (std::vector<OcrWords::Word>& words : found) {
        std::vector<OcrWords::Word> kept =
            OcrWords::text(std::move(words), m_input.xHeight * factor, scaledPitch);
        if (kept.empty())
            continue;
        if (scaledPitch)
            kept = OcrWords::joinedAtPitch(std::move(kept), *scaledPitch);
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

} // namespace omrel::OcrReading
