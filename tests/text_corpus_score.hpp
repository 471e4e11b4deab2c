#pragma once

// How well the text of a real window was read, in terms that hold for any reader, ours or the
// engine's own command, whatever order it gives the pieces of a page in: the characters right,
// lines that are no text of the page, lines read twice, the punctuation kept, and the two faults
// a person notices in pasted text: a word that lost its first letter, and a word split in two.

#include "text_score.hpp"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <map>
#include <tuple>

namespace omrel::testing::corpus {

struct Score {
    qsizetype characters = 0;   // of the page's words
    int errors = 0;             // edits from the words read to the page's, in any order
    QStringList junk;           // lines read that are no text of the page
    QStringList repeated;       // lines read that hold a run of words more often than the page
    std::map<QChar, int> marks; // of each sign of punctuation of the page, how many were read
    QStringList firstLost;      // words of the page read without their first letter
    QStringList split;          // words of the page read as two

    double charactersRight() const
    {
        return characters ? 100.0 * static_cast<double>(characters - errors) /
                                static_cast<double>(characters)
                          : 100.0;
    }
};

inline const QString& punctuation()
{
    static const QString signs = QStringLiteral(".,:;-!?()[]\"'/@#%&*+=~_");
    return signs;
}

// Scores `read` (lines joined by line feeds) against the `rows` a page shows.
inline Score score(const QStringList& rows, const QString& read)
{
    Score result;
    QStringList lines;
    for (const QString& line : read.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    const auto words = [](const QStringList& from) {
        QStringList all;
        for (const QString& line : from)
            all << line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return all;
    };
    const QStringList meant = words(rows);
    const QStringList got = words(lines);

    // Words matched whole first, then the rest by fewest edits; what stays unmatched counts in
    // full, as a word lost or a word of nothing.
    QHash<QString, int> left;
    for (const QString& word : got)
        ++left[word];
    QStringList unmatchedMeant;
    for (const QString& word : meant) {
        result.characters += word.size();
        if (left.value(word) > 0)
            --left[word];
        else
            unmatchedMeant << word;
    }
    QStringList unmatchedGot;
    for (auto it = left.cbegin(); it != left.cend(); ++it)
        for (int i = 0; i < it.value(); ++i)
            unmatchedGot << it.key();
    std::vector<std::tuple<int, qsizetype, qsizetype>> pairs;
    for (qsizetype i = 0; i < unmatchedMeant.size(); ++i)
        for (qsizetype j = 0; j < unmatchedGot.size(); ++j) {
            const int distance = editDistance(unmatchedMeant[i], unmatchedGot[j]);
            if (distance < unmatchedMeant[i].size())
                pairs.emplace_back(distance, i, j);
        }
    std::sort(pairs.begin(), pairs.end());
    std::vector<bool> meantUsed(static_cast<size_t>(unmatchedMeant.size()), false);
    std::vector<bool> gotUsed(static_cast<size_t>(unmatchedGot.size()), false);
    for (const auto& [distance, i, j] : pairs) {
        if (meantUsed[static_cast<size_t>(i)] || gotUsed[static_cast<size_t>(j)])
            continue;
        meantUsed[static_cast<size_t>(i)] = gotUsed[static_cast<size_t>(j)] = true;
        result.errors += distance;
    }
    for (qsizetype i = 0; i < unmatchedMeant.size(); ++i)
        if (!meantUsed[static_cast<size_t>(i)])
            result.errors += static_cast<int>(unmatchedMeant[i].size());
    for (qsizetype j = 0; j < unmatchedGot.size(); ++j)
        if (!gotUsed[static_cast<size_t>(j)])
            result.errors += static_cast<int>(unmatchedGot[j].size());

    for (const QString& line : lines)
        if (std::none_of(rows.begin(), rows.end(), [&](const QString& row) {
                return editDistanceWithin(line, row) <= line.size() / 5;
            }))
            result.junk << line;

    // Runs of three words, within lines: read more often than the page shows them.
    const auto runs = [](const QStringList& from) {
        QHash<QString, int> counted;
        for (const QString& line : from) {
            const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (qsizetype i = 0; i + 2 < w.size(); ++i)
                ++counted[w.mid(i, 3).join(QLatin1Char(' '))];
        }
        return counted;
    };
    const QHash<QString, int> shown = runs(rows);
    const QHash<QString, int> readRuns = runs(lines);
    for (const QString& line : lines) {
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i + 2 < w.size(); ++i) {
            const QString run = w.mid(i, 3).join(QLatin1Char(' '));
            if (shown.value(run) >= 1 && readRuns.value(run) > shown.value(run)) {
                result.repeated << line;
                break;
            }
        }
    }

    const QString page = rows.join(QString());
    const QString text = lines.join(QString());
    for (const QChar sign : punctuation())
        if (page.count(sign) > 0)
            result.marks[sign] = static_cast<int>(std::min(page.count(sign), text.count(sign)));

    const QSet<QString> readWords(got.begin(), got.end());
    const QSet<QString> meantWords(meant.begin(), meant.end());
    for (const QString& word : meantWords) {
        if (readWords.contains(word))
            continue;
        if (word.size() >= 3 && word.front().isLetterOrNumber() &&
            readWords.contains(word.mid(1)) && !meantWords.contains(word.mid(1)))
            result.firstLost << word;
        if (word.size() >= 4)
            for (const QString& line : lines) {
                const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                bool found = false;
                for (qsizetype i = 0; i + 1 < w.size() && !found; ++i)
                    found = w[i] + w[i + 1] == word;
                if (found) {
                    result.split << word;
                    break;
                }
            }
    }
    result.firstLost.sort();
    result.split.sort();
    return result;
}

} // namespace omrel::testing::corpus
