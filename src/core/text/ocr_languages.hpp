#pragma once

#include "core/text/ocr_words.hpp"

#include <vector>

namespace omrel::OcrLanguages {

// Text in several languages is read by one engine per language: every piece of a page in the
// first language, and a piece with words that engine doubts once more in the next. Of the two
// readings, each run of words is taken from the one that reads it better.

// A piece as one engine read it: its lines of words, boxes in the piece's pixels.
using Reading = std::vector<std::vector<OcrWords::Word>>;

// How sure the engine is of `word`, as it weighs it itself: 0 at best, lower when in doubt.
double certainty(const OcrWords::Word& word);

// Whether every word of `reading` is read with the certainty it needs, so that no other
// language needs to read the piece. Words of the language's word list need less than others,
// and less the longer they are.
bool settled(const Reading& reading);

// The better of two readings of one piece. Lines are paired in order and cut into the shortest
// runs of words that end at a gap both readings share; `other`'s run replaces `kept`'s when the
// engine is surer of it, or when it consists of dictionary words where `kept`'s does not and
// is not much less sure. Readings with a different number of lines are weighed whole.
Reading better(Reading kept, Reading other);

} // namespace omrel::OcrLanguages
