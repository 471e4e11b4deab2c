#pragma once

#include <QImage>
#include <QRect>

#include <vector>

namespace omrel::OcrPieces {

// Anything darker counts as ink when a prepared page is cut: the faint edges of letters too, so
// that no cut runs through a letter.
constexpr uchar inkBelow = 208;

// Splits a prepared page (dark text on white, Format_Grayscale8) into pieces that can be read
// apart, so that several engines can read one page at once: the page is cut along white rows
// between lines of text, and along white columns wide enough to part columns of text rather
// than words, alternately, until nothing more can be cut. Slivers too thin to be text (the
// dots of an "i" cut off by a row, a rule) go to their neighbour or are left out.
//
// The pieces come in reading order (top to bottom, and left to right within a band), each the
// tight box of its ink. `xHeight` is the typical height of small letters in the page.
std::vector<QRect> split(const QImage& grey, double xHeight);

// A copy of `rect` of `grey` with `margin` white pixels around it: the engine finds text
// touching the edge of its picture less reliably.
QImage cutOut(const QImage& grey, const QRect& rect, int margin);

} // namespace omrel::OcrPieces
