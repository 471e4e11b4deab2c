#include "core/ocr_words.hpp"

#include <algorithm>

namespace omrel::OcrWords {

namespace {

// Capitals and digits stand about this many times as tall as small letters.
constexpr double capitalsOverXHeight = 1.35;

// Icons stand at least this many x-heights tall; text without accents or descenders does not.
constexpr double iconHeight = 1.6;

// The engine is at least this sure of most real words, and sure of icons it reads as letters
// surprisingly often; only below it does its doubt decide on its own.
constexpr double doubtful = 60;
constexpr double certain = 95;

// Between an icon and its label lies more than a word space.
constexpr double iconGap = 1.2;

double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

bool hasLetterOrDigit(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

qsizetype signs(const Word& word)
{
    return word.symbols.empty() ? word.text.trimmed().size()
                                : static_cast<qsizetype>(word.symbols.size());
}

// Words long enough and read with enough certainty to measure a line by.
std::vector<Word> measurable(const std::vector<Word>& words)
{
    std::vector<Word> kept;
    std::copy_if(words.begin(), words.end(), std::back_inserter(kept), [](const Word& word) {
        return signs(word) >= 3 && word.confidence >= doubtful;
    });
    return kept;
}

} // namespace

double xHeight(const std::vector<Word>& words, double fallback)
{
    static const QString small = QStringLiteral("acemnorsuvwxz");
    std::vector<double> smallHeights;
    std::vector<double> tallHeights;
    for (const Word& word : words)
        for (const Symbol& symbol : word.symbols) {
            if (symbol.text.size() != 1 || symbol.box.isEmpty())
                continue;
            const QChar c = symbol.text.front();
            if (small.contains(c))
                smallHeights.push_back(symbol.box.height());
            else if (c.isDigit() || (c.isUpper() && c != QLatin1Char('Q') && c != QLatin1Char('J')))
                tallHeights.push_back(symbol.box.height());
        }
    if (!smallHeights.empty())
        return median(std::move(smallHeights));
    if (!tallHeights.empty())
        return median(std::move(tallHeights)) / capitalsOverXHeight;
    return fallback;
}

bool looksLikeIcon(const Word& word, double xHeight)
{
    if (signs(word) > 2)
        return false;
    if (!hasLetterOrDigit(word.text) || word.confidence < doubtful)
        return true;
    const QRect& box = word.box;
    const bool tall = box.height() >= iconHeight * xHeight;
    const bool square = 2 * box.width() >= box.height() && box.width() <= 2 * box.height();
    return tall && square && word.confidence < certain;
}

std::vector<Word> text(std::vector<Word> words, double pageXHeight)
{
    std::erase_if(words, [](const Word& word) { return word.text.trimmed().isEmpty(); });
    const double height = xHeight(measurable(words), pageXHeight);
    const auto apart = [height](const Word& a, const Word& b) {
        return b.box.left() - a.box.right() - 1 >= iconGap * height;
    };
    while (words.size() > 1 && looksLikeIcon(words.front(), height) && apart(words[0], words[1]))
        words.erase(words.begin());
    while (words.size() > 1 && looksLikeIcon(words.back(), height) &&
           apart(words[words.size() - 2], words.back()))
        words.pop_back();
    if (std::all_of(words.begin(), words.end(),
                    [height](const Word& word) { return looksLikeIcon(word, height); }))
        words.clear();
    return words;
}

} // namespace omrel::OcrWords
