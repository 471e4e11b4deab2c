#include "core/text/ocr_words.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace omrel::OcrWords {

namespace {

// How far capitals and ascenders rise above small letters, and descenders reach below the
// baseline, in x-heights.
constexpr double ascenderHeight = 0.38;
constexpr double descenderDepth = 0.35;

// A capital stands at most this much taller than an ascender, in x-heights.
constexpr double capitalMargin = 0.15;

// Icons stand at least this many x-heights tall; text without accents or descenders does not.
// What the engine doubts needs to stand out less, but capitals and digits (a lone "-l" of a
// manual, the "1" of a large bold "51") are at most about 1.4 x-heights tall in the faces of
// interfaces.
constexpr double iconHeight = 1.6;
constexpr double doubtfulIconHeight = 1.45;

// The engine is at least this sure of most real words, though short ones in odd places (a
// lone "ij") fall below it; so its doubt only counts together with the shape.
constexpr double doubtful = 60;
// The engine reads icons as letters with surprising certainty, but not with this much.
constexpr double certain = 95;
// Below this, a sign or two alone on a line is what is left of a picture.
constexpr double junk = 30;

// Between an icon and its label lies more than a word space: in text of one pitch, more than
// this many characters.
constexpr double iconGap = 1.2;
constexpr double pitchSpaces = 1.5;
constexpr double iconGapBySize = 0.5;

// Words of this many signs or more tell the pitch of their text, to within this share of it.
constexpr qsizetype pitchWord = 4;
constexpr double pitchAgreement = 0.07;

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
    return word.text.trimmed().size();
}

} // namespace

std::optional<double> widthPerSign(const Word& word)
{
    const QString& text = word.text;
    if (text.size() < pitchWord)
        return std::nullopt;
    // A sign of punctuation at either end leaves about half of its width empty.
    const double signs = static_cast<double>(text.size()) -
                         (text.front().isLetterOrNumber() ? 0 : 0.5) -
                         (text.back().isLetterOrNumber() ? 0 : 0.5);
    return word.box.width() / signs;
}

double xHeight(const std::vector<Word>& words, double fallback)
{
    static const QString descending = QStringLiteral("gjpqyQ");
    std::vector<double> heights;
    for (const Word& word : words) {
        if (signs(word) < 3 || word.confidence < doubtful || word.box.isEmpty())
            continue;
        // Capitals, digits, ascenders, dots and accents all reach about as high; descenders
        // reach below.
        const bool rises = std::any_of(word.text.begin(), word.text.end(), [](QChar c) {
            return c.isUpper() || c.isDigit() || QStringLiteral("bdfhiklt").contains(c) ||
                   c.decompositionTag() == QChar::Canonical;
        });
        const bool falls = std::any_of(word.text.begin(), word.text.end(),
                                       [](QChar c) { return descending.contains(c); });
        heights.push_back(word.box.height() /
                          (1 + (rises ? ascenderHeight : 0) + (falls ? descenderDepth : 0)));
    }
    return heights.empty() ? fallback : median(std::move(heights));
}

bool looksLikeIcon(const Word& word, double xHeight)
{
    if (signs(word) > 2)
        return false;
    const QRect& box = word.box;
    const bool tall =
        box.height() >= (word.confidence < doubtful ? doubtfulIconHeight : iconHeight) * xHeight;
    const bool square = 2 * box.width() >= box.height() && box.width() <= 2 * box.height();
    return tall && square && word.confidence < certain;
}

std::vector<Word> text(std::vector<Word> words, double pageXHeight, std::optional<double> pitch)
{
    std::erase_if(words, [](const Word& word) { return word.text.trimmed().isEmpty(); });
    const double height = xHeight(words, pageXHeight);
    // In the plain faces of interfaces a capital "I" is a bar, which the engine reads as "|";
    // but a bar reaches below the line and above its capitals, and the "I" does not.
    for (Word& word : words)
        if (word.text == QLatin1String("|") &&
            word.box.height() <= (1 + ascenderHeight + capitalMargin) * height)
            word.text = QStringLiteral("I");
    // Marks without a letter or digit of any length (what is left of an icon: "—-_") count as
    // icons at either end of a line, once apart by more than a word space; punctuation a word
    // space after a word (a full stop, a "%", the "~" of a path) stays.
    const auto mark = [height](const Word& word) {
        return looksLikeIcon(word, height) || !hasLetterOrDigit(word.text);
    };
    // Apart by more than a word space of the line's text (of a whole character in text of one
    // pitch), or an icon by its own size.
    const double wordSpace = std::max(iconGap * height, pitch ? pitchSpaces * *pitch : 0.0);
    const auto apart = [height, wordSpace](const Word& a, const Word& b, const Word& icon) {
        const int gap = b.box.left() - a.box.right() - 1;
        return gap >= wordSpace ||
               (looksLikeIcon(icon, height) && gap >= iconGapBySize * icon.box.height());
    };
    while (words.size() > 1 && mark(words.front()) && apart(words[0], words[1], words[0]))
        words.erase(words.begin());
    while (words.size() > 1 && mark(words.back()) &&
           apart(words[words.size() - 2], words.back(), words.back()))
        words.pop_back();
    if (std::all_of(words.begin(), words.end(), mark))
        words.clear();
    // What is left of a picture the engine reads as a sign or two it hardly believes in; real
    // words that short, even doubtful ones, it believes more.
    if (std::all_of(words.begin(), words.end(),
                    [](const Word& word) { return signs(word) <= 2 && word.confidence < junk; }))
        words.clear();
    return words;
}

std::optional<double> pitch(std::vector<double> widths)
{
    // Enough words to tell, most of them within a few percent of one width.
    constexpr size_t enoughWords = 8;
    constexpr double share = 0.8;
    if (widths.size() < enoughWords)
        return std::nullopt;
    const double typical = median(widths);
    const auto agreeing = std::count_if(widths.begin(), widths.end(), [typical](double width) {
        return std::abs(width - typical) <= pitchAgreement * typical;
    });
    if (static_cast<double>(agreeing) < share * static_cast<double>(widths.size()))
        return std::nullopt;
    return typical;
}

std::vector<Word> joinedAtPitch(std::vector<Word> words, double pitch)
{
    // A word space of a fixed pitch leaves a character's width and more between the words'
    // ink; a full stop or a comma before a letter leaves about half of one.
    constexpr double noSpace = 0.85;
    // Only in a line that is set in that pitch itself, as most of its long words show: a
    // window's title over a terminal is not.
    int measured = 0;
    int agreeing = 0;
    for (const Word& word : words)
        if (const std::optional<double> width = widthPerSign(word)) {
            ++measured;
            agreeing += std::abs(*width - pitch) <= pitchAgreement * pitch ? 1 : 0;
        }
    if (measured == 0 || 3 * agreeing < 2 * measured)
        return words;
    std::vector<Word> joined;
    for (Word& word : words) {
        if (!joined.empty() && word.box.left() - joined.back().box.right() - 1 < noSpace * pitch) {
            Word& previous = joined.back();
            previous.text += word.text;
            previous.box |= word.box;
            previous.confidence = std::min(previous.confidence, word.confidence);
            previous.fromDictionary = false;
            continue;
        }
        joined.push_back(std::move(word));
    }
    return joined;
}

std::vector<std::vector<Word>> withoutRepeats(std::vector<std::vector<Word>> lines)
{
    std::vector<double> weight(lines.size(), 0);
    for (size_t i = 0; i < lines.size(); ++i)
        for (const Word& word : lines[i])
            weight[i] += word.confidence;
    std::vector<size_t> order(lines.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return weight[a] > weight[b]; });
    // Two words on the same ink: they share most of the smaller one.
    const auto same = [](const QRect& a, const QRect& b) {
        const QRect both = a & b;
        const auto area = [](const QRect& r) {
            return static_cast<int64_t>(r.width()) * r.height();
        };
        return !both.isEmpty() && 2 * area(both) >= std::min(area(a), area(b));
    };
    std::vector<QRect> kept;
    std::vector<uint8_t> keep(lines.size(), 1);
    for (const size_t index : order) {
        std::vector<Word>& line = lines[index];
        const size_t before = line.size();
        std::erase_if(line, [&](const Word& word) {
            return std::any_of(kept.begin(), kept.end(),
                               [&](const QRect& box) { return same(box, word.box); });
        });
        if (2 * line.size() < before) {
            keep[index] = 0;
            continue;
        }
        for (const Word& word : line)
            kept.push_back(word.box);
    }
    std::vector<std::vector<Word>> result;
    for (size_t i = 0; i < lines.size(); ++i)
        if (keep[i] && !lines[i].empty())
            result.push_back(std::move(lines[i]));
    return result;
}

} // namespace omrel::OcrWords
