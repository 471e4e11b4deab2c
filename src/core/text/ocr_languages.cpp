#include "core/text/ocr_languages.hpp"

#include <algorithm>
#include <climits>

namespace omrel::OcrLanguages {

namespace {

using OcrWords::Word;

// A word of the language's word list is settled when the engine's certainty is above this,
// lowered for each letter its shortest run of letters has beyond two: a long known word read
// with some doubt is still likely right, a short one much less so. Other words need more: the
// engine of one language reads letters of another's alphabet (ü, ë) as the nearest of its own
// with fair certainty.
constexpr double settledCertainty = -2.5;
constexpr double settledUnknownCertainty = -2.0;
constexpr double settledPerLetter = -0.5;
constexpr int shortRun = 2;

// A run of dictionary words wins over one that is not even when the engine is this much less
// sure of it.
constexpr double dictionaryMargin = 5.5;

int shortestLetterRun(const QString& text)
{
    int shortest = INT_MAX;
    int run = 0;
    for (const QChar c : text) {
        if (c.isLetter()) {
            ++run;
            continue;
        }
        if (run > 0)
            shortest = std::min(shortest, run);
        run = 0;
    }
    if (run > 0)
        shortest = std::min(shortest, run);
    return shortest == INT_MAX ? 0 : shortest;
}

bool hasAccent(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.isLetter() && c.decompositionTag() == QChar::Canonical;
    });
}

// The letters without their accents.
QString withoutAccents(const QString& text)
{
    QString bare;
    for (const QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            bare += c;
    return bare;
}

// Whether `alphabet` lacks a letter of `text`.
bool lacksLetterOf(const Alphabet& alphabet, const QString& text)
{
    return alphabet && std::any_of(text.begin(), text.end(),
                                   [&](QChar c) { return c.isLetter() && !alphabet(c); });
}

struct Run {
    double certainty = 0; // the least of its words'
    bool dictionary = true;
    bool empty = true;
    QString text;

    void add(const Word& word)
    {
        certainty = std::min(certainty, OcrLanguages::certainty(word));
        dictionary = dictionary && word.fromDictionary;
        empty = false;
        text += word.text;
    }
};

bool wins(const Run& other, const Run& kept, const Alphabet& keptKnows, const Alphabet& otherKnows)
{
    if (other.empty)
        return false;
    if (kept.empty)
        return true;
    if (other.text != kept.text && withoutAccents(other.text) == withoutAccents(kept.text)) {
        if (lacksLetterOf(keptKnows, other.text))
            return true;
        if (lacksLetterOf(otherKnows, kept.text))
            return false;
    }
    return other.certainty > kept.certainty ||
           (other.dictionary && !kept.dictionary &&
            other.certainty > kept.certainty - dictionaryMargin);
}

std::vector<Word> betterLine(std::vector<Word> kept, std::vector<Word> other,
                             const Alphabet& keptKnows, const Alphabet& otherKnows)
{
    std::vector<Word> out;
    size_t k = 0;
    size_t o = 0;
    while (k < kept.size() || o < other.size()) {
        // From the word that starts further left, take in every word of either reading that
        // starts before the run ends, until both readings have a gap there. A word that one
        // reading alone has (where the other was not read at all) is a run of its own.
        size_t kEnd = k;
        size_t oEnd = o;
        int right = INT_MIN;
        if (o == other.size() || (k < kept.size() && kept[k].box.left() <= other[o].box.left()))
            right = kept[kEnd++].box.right();
        else
            right = other[oEnd++].box.right();
        for (bool grew = true; grew;) {
            grew = false;
            if (kEnd < kept.size() && kept[kEnd].box.left() <= right) {
                right = std::max(right, kept[kEnd++].box.right());
                grew = true;
            }
            if (oEnd < other.size() && other[oEnd].box.left() <= right) {
                right = std::max(right, other[oEnd++].box.right());
                grew = true;
            }
        }
        Run keptRun;
        Run otherRun;
        for (size_t i = k; i < kEnd; ++i)
            keptRun.add(kept[i]);
        for (size_t i = o; i < oEnd; ++i)
            otherRun.add(other[i]);
        if (wins(otherRun, keptRun, keptKnows, otherKnows))
            std::move(other.begin() + static_cast<std::ptrdiff_t>(o),
                      other.begin() + static_cast<std::ptrdiff_t>(oEnd), std::back_inserter(out));
        else
            std::move(kept.begin() + static_cast<std::ptrdiff_t>(k),
                      kept.begin() + static_cast<std::ptrdiff_t>(kEnd), std::back_inserter(out));
        k = kEnd;
        o = oEnd;
    }
    return out;
}

} // namespace

double certainty(const Word& word)
{
    // The engine gives its certainty as a confidence of 100 + 5 × certainty, within 0…100.
    return (word.confidence - 100) / 5;
}

bool settledWord(const Word& word)
{
    if (hasAccent(word.text))
        return false;
    const int extra =
        word.fromDictionary ? std::max(0, shortestLetterRun(word.text) - shortRun) : 0;
    const double least = word.fromDictionary ? settledCertainty : settledUnknownCertainty;
    return certainty(word) > least + extra * settledPerLetter;
}

bool settled(const Reading& reading)
{
    return std::all_of(reading.begin(), reading.end(), [](const std::vector<Word>& line) {
        return std::all_of(line.begin(), line.end(),
                           [](const Word& word) { return settledWord(word); });
    });
}

std::vector<Span> unsettled(const Reading& reading)
{
    std::vector<Span> spans;
    for (size_t line = 0; line < reading.size(); ++line)
        for (size_t i = 0; i < reading[line].size(); ++i) {
            if (settledWord(reading[line][i]))
                continue;
            if (!spans.empty() && spans.back().line == line && spans.back().last + 1 == i)
                spans.back().last = i;
            else
                spans.push_back({line, i, i});
        }
    return spans;
}

Reading better(Reading kept, Reading other, const Alphabet& keptKnows, const Alphabet& otherKnows)
{
    if (kept.size() == other.size()) {
        for (size_t i = 0; i < kept.size(); ++i)
            kept[i] = betterLine(std::move(kept[i]), std::move(other[i]), keptKnows, otherKnows);
        return kept;
    }
    Run keptRun;
    Run otherRun;
    for (const auto& line : kept)
        for (const Word& word : line)
            keptRun.add(word);
    for (const auto& line : other)
        for (const Word& word : line)
            otherRun.add(word);
    return wins(otherRun, keptRun, keptKnows, otherKnows) ? std::move(other) : std::move(kept);
}

} // namespace omrel::OcrLanguages
