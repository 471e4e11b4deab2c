#pragma once

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace omrel::OcrWords {

// What the engine read in one line, word by word, and the rules that tell text from the icons,
// bullets and stray marks of a screenshot that the engine also reads as letters.

struct Word {
    QString text;
    QRect box;
    double confidence = 0;       // 0…100
    bool fromDictionary = false; // a word of the language's word list
};

// The height of lower-case letters in `words`, told by the heights of the words that are long
// and read with certainty, each by what its letters reach above and below them; `fallback`
// when there are none. (The engine's own boxes of single letters are not to be trusted.)
double xHeight(const std::vector<Word>& words, double fallback);

// Whether `word` looks like a picture read as letters rather than text of a line whose small
// letters are `xHeight` tall: one or two signs that stand taller than text (a little less where
// the engine doubts them), about as wide as tall, which the engine is not quite sure of.
bool looksLikeIcon(const Word& word, double xHeight);

// The words of a line that are text. Icons and marks without a letter or digit at either end of
// the line that stand apart from the words next to them are dropped, and a line of nothing but
// icons and such marks is dropped whole, as is a line of a sign or two the engine hardly
// believes in. A bar no taller than a capital is the capital "I". `pageXHeight` stands in for lines
// without letters to measure; `pitch` is that of the line's text where it is set in one.
std::vector<Word> text(std::vector<Word> words, double pageXHeight,
                       std::optional<double> pitch = std::nullopt);

// The width of `word` over its signs, which tells the pitch of text set in one, as a terminal
// sets it: for words of four signs or more, a sign of punctuation at either end counted as half
// a sign (it leaves part of its width empty).
std::optional<double> widthPerSign(const Word& word);

// The width of a character of text set in one pitch, from the widths per sign of the words of
// a page: none unless most of them agree.
std::optional<double> pitch(std::vector<double> widths);

// `words` of a line set in `pitch`, as most of its long words show, with the gaps narrower than a
// character closed: in text of one pitch a word space is a whole character wide, so a narrower
// gap is none (the engine sees one after a full stop inside a path now and then:
// "version=2. 1"). Other lines stay as they are.
std::vector<Word> joinedAtPitch(std::vector<Word> words, double pitch);

// The lines of a reading with no word read twice. The engine's layout analysis of scattered
// labels now and then finds one line twice, or a part of it again, over the same ink: of lines
// that share ink, the one read with the most certainty in all stays whole, and of each other
// only the words on ink of its own, or nothing once most of its words are repeats.
std::vector<std::vector<Word>> withoutRepeats(std::vector<std::vector<Word>> lines);

} // namespace omrel::OcrWords
