#pragma once

// How well a page was read: the characters right, and the faults a person notices first in
// copied text: rows that are not text (pictures read as letters) and words that went missing.

#include "core/text/text_recognition.hpp"

#include "text_image.hpp"
#include "text_pictures.hpp"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace omrel::testing {

struct Score {
    qsizetype characters = 0; // of the page's text
    int errors = 0;           // edits from the text read to the page's
    int rows = 0;             // of the text read
    QStringList nonTextRows;  // rows read that are no row of the page
    int words = 0;            // of the page's text
    QStringList lostWords; // words of the page missing from their row (not misread), with the row
    QStringList strayWords; // rows read holding words that stand for none of their row's
    int lines = 0;         // lines the engine found, before arranging
    QStringList nonTextLines; // of those, the ones that are no text of the page where they lie

    double charactersRight() const
    {
        return characters ? 100.0 * static_cast<double>(characters - errors) /
                                static_cast<double>(characters)
                          : 100.0;
    }
    bool faultless() const
    {
        return nonTextRows.isEmpty() && lostWords.isEmpty() && strayWords.isEmpty() &&
               nonTextLines.isEmpty();
    }

    std::string report() const
    {
        QStringList parts;
        parts << QStringLiteral("%1 % of characters right").arg(charactersRight(), 0, 'f', 2);
        parts << QStringLiteral("%1 of %2 rows not text").arg(nonTextRows.size()).arg(rows);
        parts << QStringLiteral("%1 of %2 lines not text").arg(nonTextLines.size()).arg(lines);
        parts << QStringLiteral("%1 of %2 words lost").arg(lostWords.size()).arg(words);
        parts << QStringLiteral("%1 rows with stray words").arg(strayWords.size());
        QString text = parts.join(QStringLiteral(", "));
        for (const QString& row : nonTextRows)
            text += QStringLiteral("\n  not text: \"%1\"").arg(row);
        for (const QString& line : nonTextLines)
            text += QStringLiteral("\n  line not text: \"%1\"").arg(line);
        for (const QString& word : lostWords)
            text += QStringLiteral("\n  lost: %1").arg(word);
        for (const QString& row : strayWords)
            text += QStringLiteral("\n  stray: %1").arg(row);
        return text.toStdString();
    }
};

// The fewest edits that turn `needle` into some stretch of `haystack`.
inline int editDistanceWithin(const QString& needle, const QString& haystack)
{
    std::vector<int> previous(static_cast<size_t>(haystack.size()) + 1, 0);
    std::vector<int> current(previous.size());
    for (qsizetype i = 1; i <= needle.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= haystack.size(); ++j) {
            const auto u = static_cast<size_t>(j);
            current[u] = std::min({previous[u] + 1, current[u - 1] + 1,
                                   previous[u - 1] + (needle[i - 1] == haystack[j - 1] ? 0 : 1)});
        }
        std::swap(previous, current);
    }
    return *std::min_element(previous.begin(), previous.end());
}

// A word read stands for the word meant when at most half its letters are wrong (a single
// sign may be misread): it is misread rather than lost, which the characters count.
inline bool sameWord(const QString& meant, const QString& read)
{
    return editDistance(meant, read) <= std::max<qsizetype>(1, meant.size() / 2);
}

// The words of `meant` that `read` holds in order, the most there can be.
inline std::vector<bool> wordsFound(const QStringList& meant, const QStringList& read)
{
    const size_t m = static_cast<size_t>(meant.size());
    const size_t r = static_cast<size_t>(read.size());
    std::vector<std::vector<int>> most(m + 1, std::vector<int>(r + 1, 0));
    for (size_t i = 1; i <= m; ++i)
        for (size_t j = 1; j <= r; ++j)
            most[i][j] =
                std::max({most[i - 1][j], most[i][j - 1],
                          most[i - 1][j - 1] + (sameWord(meant[static_cast<qsizetype>(i - 1)],
                                                         read[static_cast<qsizetype>(j - 1)])
                                                    ? 1
                                                    : 0)});
    std::vector<bool> found(m, false);
    for (size_t i = m, j = r; i > 0 && j > 0;) {
        if (most[i][j] == most[i - 1][j])
            --i;
        else if (most[i][j] == most[i][j - 1])
            --j;
        else {
            found[i - 1] = true;
            --i;
            --j;
        }
    }
    return found;
}

// Scores the text read from `page`, and the engine's lines when given.
inline Score score(const Page& page, const QString& read,
                   const std::vector<TextRecognition::Line>* lines = nullptr)
{
    Score result;
    const QString expected = page.expected();
    result.characters = expected.size();
    result.errors = editDistance(read, expected);
    const QStringList meantRows = expected.split(QLatin1Char('\n'));
    const QStringList readRows = read.isEmpty() ? QStringList() : read.split(QLatin1Char('\n'));
    result.rows = static_cast<int>(readRows.size());
    for (const QString& row : readRows)
        if (std::none_of(meantRows.begin(), meantRows.end(), [&](const QString& meant) {
                return editDistance(row, meant) <= std::max<qsizetype>(1, meant.size() / 5);
            }))
            result.nonTextRows << row;

    // Words read that stand for none of the row they are in: what is left of an icon before a
    // line, a word read twice. Each row read is weighed against the row of the page most like it.
    for (const QString& row : readRows) {
        const QString* nearest = nullptr;
        int best = INT_MAX;
        for (const QString& meant : meantRows) {
            const int distance = editDistance(row, meant);
            if (distance < best) {
                best = distance;
                nearest = &meant;
            }
        }
        if (!nearest)
            continue;
        const QStringList readWords = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const std::vector<bool> found =
            wordsFound(nearest->split(QLatin1Char(' '), Qt::SkipEmptyParts), readWords);
        const auto matched = std::count(found.begin(), found.end(), true);
        if (readWords.size() > matched)
            result.strayWords
                << QStringLiteral("%1 in \"%2\"").arg(readWords.size() - matched).arg(row);
    }

    for (const QString& meant : meantRows) {
        const QStringList words = meant.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        result.words += static_cast<int>(words.size());
        // The row read that is most like it.
        const QString* nearest = nullptr;
        int best = INT_MAX;
        for (const QString& row : readRows) {
            const int distance = editDistance(row, meant);
            if (distance < best) {
                best = distance;
                nearest = &row;
            }
        }
        const std::vector<bool> found = wordsFound(
            words, nearest ? nearest->split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList());
        for (qsizetype i = 0; i < words.size(); ++i)
            if (!found[static_cast<size_t>(i)])
                result.lostWords << QStringLiteral("\"%1\" of \"%2\"").arg(words[i], meant);
    }

    if (lines) {
        result.lines = static_cast<int>(lines->size());
        for (const TextRecognition::Line& line : *lines) {
            const Rect& at = line.box;
            const QRectF box(at.minX() * page.image.width(), at.minY() * page.image.height(),
                             at.standardized().width * page.image.width(),
                             at.standardized().height * page.image.height());
            // The text drawn where the line lies, left to right.
            std::vector<const Page::Drawn*> under;
            for (const Page::Drawn& drawn : page.drawn)
                if (drawn.ink.adjusted(-2, -2, 2, 2).intersects(box))
                    under.push_back(&drawn);
            std::sort(under.begin(), under.end(), [](const Page::Drawn* a, const Page::Drawn* b) {
                return a->ink.left() < b->ink.left();
            });
            QStringList texts;
            for (const Page::Drawn* drawn : under)
                texts << drawn->text;
            const QString text = line.text.trimmed();
            if (editDistanceWithin(text, texts.join(QLatin1Char(' '))) > text.size() / 5)
                result.nonTextLines << text;
        }
    }
    return result;
}

} // namespace omrel::testing
