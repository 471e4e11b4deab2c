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

struct Run {
    double certainty = 0; // the least of its words'
    bool dictionary = true;
    bool empty = true;

    void add(const Word& word)
    {
        certainty = std::min(certainty, OcrLanguages::certainty(word));
        dictionary = dictionary && word.fromDictionary;
        empty = false;
    }
};

bool wins(const Run& other, const Run& kept)
{
    if (other.empty)
        return false;
    return kept.empty || other.certainty > kept.certainty ||
           (other.dictionary && !kept.dictionary &&
            other.certainty > kept.certainty - dictionaryMargin);
}

std::vector<Word> betterLine(std::vector<Word> kept, std::vector<Word> other)
{
    std::vector<Word> out;
    size_t k = 0;
    size_t o = 0;
    while (k < kept.size() || o < other.size()) {
        // Grow both runs by a word at a time, the one that ends further left first, until
        // both end before a gap that both readings have.
        size_t kEnd = std::min(k + 1, kept.size());
        size_t oEnd = std::min(o + 1, other.size());
        for (;;) {
            const int kRight = kEnd > k ? kept[kEnd - 1].box.right() : INT_MIN;
            const int oRight = oEnd > o ? other[oEnd - 1].box.right() : INT_MIN;
            const int kNext = kEnd < kept.size() ? kept[kEnd].box.left() : INT_MAX;
            const int oNext = oEnd < other.size() ? other[oEnd].box.left() : INT_MAX;
            if (std::max(kRight, oRight) < std::min(kNext, oNext))
                break;
            if (kEnd < kept.size() && (kRight < oRight || oEnd == other.size()))
                ++kEnd;
            else if (oEnd < other.size())
                ++oEnd;
            else
                break;
        }
        Run keptRun;
        Run otherRun;
        for (size_t i = k; i < kEnd; ++i)
            keptRun.add(kept[i]);
        for (size_t i = o; i < oEnd; ++i)
            otherRun.add(other[i]);
        if (wins(otherRun, keptRun))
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

bool settled(const Reading& reading)
{
    return std::all_of(reading.begin(), reading.end(), [](const std::vector<Word>& line) {
        return std::all_of(line.begin(), line.end(), [](const Word& word) {
            const int extra =
                word.fromDictionary ? std::max(0, shortestLetterRun(word.text) - shortRun) : 0;
            const double least = word.fromDictionary ? settledCertainty : settledUnknownCertainty;
            return certainty(word) > least + extra * settledPerLetter;
        });
    });
}

Reading better(Reading kept, Reading other)
{
    if (kept.size() == other.size()) {
        for (size_t i = 0; i < kept.size(); ++i)
            kept[i] = betterLine(std::move(kept[i]), std::move(other[i]));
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
    return wins(otherRun, keptRun) ? std::move(other) : std::move(kept);
}

} // namespace omrel::OcrLanguages
