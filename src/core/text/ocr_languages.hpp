#pragma once

#include "core/text/ocr_words.hpp"

#include <functional>
#include <vector>

namespace omrel::OcrLanguages {

// Text in several languages is read by one engine per language: every piece of a page in the
// first language, and a piece with words that engine doubts once more in the next. Of the two
// readings, each run of words is taken from the one that reads it better.

// A piece as one engine read it: its lines of words, boxes in the piece's pixels.
using Reading = std::vector<std::vector<OcrWords::Word>>;

// How sure the engine is of `word`, as it weighs it itself: 0 at best, lower when in doubt.
double certainty(const OcrWords::Word& word);

// Whether an engine's alphabet holds a letter. An engine reads a letter its alphabet lacks as
// the nearest one it has: English reads the "ë" of "Chloë" as "é", and is sure of it.
using Alphabet = std::function<bool(QChar)>;

// Whether `word` is read with the certainty it needs, so that no other language needs to read
// it. Words of the language's word list need less than others, and less the longer they are;
// a word with a letter with an accent, which another language may read as a letter this one
// lacks, is never settled.
bool settledWord(const OcrWords::Word& word);

// Whether every word of `reading` is settled.
bool settled(const Reading& reading);

// Words `first` to `last` of line `line` of a reading.
struct Span {
    size_t line;
    size_t first;
    size_t last;
    bool operator==(const Span&) const = default;
};

// The runs of words of `reading` that are not settled, for the next language to read again.
std::vector<Span> unsettled(const Reading& reading);

// The better of two readings of one piece; `other` may have read only some of its words again.
// Lines are paired in order and cut into the shortest runs of words that end at a gap both
// readings share (a word where the other reading has none is a run of its own); `other`'s run
// replaces `kept`'s when the engine is surer of it, or when it consists of dictionary words
// where `kept`'s does not and is not much less sure. Runs that differ only in accents go to the
// reading with a letter the other engine's alphabet lacks (`keptKnows`, `otherKnows`: those of the
// engines that read them; empty for an alphabet that holds every letter). Readings with a different
// number of lines are weighed whole.
Reading better(Reading kept, Reading other, const Alphabet& keptKnows = {},
               const Alphabet& otherKnows = {});

} // namespace omrel::OcrLanguages
