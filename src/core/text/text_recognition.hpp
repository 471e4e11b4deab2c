#pragma once

#include "core/base/geometry.hpp"

#include <QImage>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <vector>

class QObject;

namespace omrel::TextRecognition {

// Reads English and Dutch text from an image through Tesseract and puts the lines it finds
// into reading order. Recognition is slow (up to a second for a full screenshot), so callers
// on the main thread use the asynchronous forms; the synchronous ones run on any thread.

struct Line {
    QString text; // the best reading of one line of text
    Rect box;     // in fractions of the image, 0…1 on both axes, origin top left, y down
    bool operator==(const Line&) const = default;
};

enum class Failure {
    visionFailed, // the engine could not run (no recognition data, a broken image)
};

template <class T> using Result = std::expected<T, Failure>;

template <class T> using Completion = std::function<void(Result<T>)>;

// The languages the program reads, as codes in the order every recognition of the program asks
// for them: "en-US", "nl-NL".
const QStringList& languages();

// Those of them whose recognition data is installed, in that order. The data is looked for in
// $TESSDATA_PREFIX, else in Debian's tessdata directory.
QStringList supportedLanguages();

// The lines of text in `image`, in the order the engine found them. The requested languages
// that are supported are used in the order given; with none of them, the engine's default
// (English). An image without text gives no lines.
Result<std::vector<Line>> recognizeLines(const QImage& image, const QStringList& languages);

// The text of `image` in reading order (see `arrange`); the empty string when the image holds
// no text, or nothing but blanks.
Result<QString> recognize(const QImage& image, const QStringList& languages);

// The same on a background thread, handing the result to `completion` on the thread of
// `context`. Nothing is delivered once `context` is destroyed; the recognition itself always
// runs to its end.
void recognize(const QImage& image, const QStringList& languages, QObject* context,
               Completion<QString> completion);
void recognizeLines(const QImage& image, const QStringList& languages, QObject* context,
                    Completion<std::vector<Line>> completion);

// Starts loading the engine for `languages` in the background, so that a recognition that
// follows soon (a text capture whose area is still being chosen) finds it ready. Engines are
// let go again once unused for a while.
void warmUp(const QStringList& languages);

// Lines into text: rows from top to bottom, joined by line feeds; within a row, pieces from
// left to right, joined by spaces. Lines with empty text are dropped.
QString arrange(std::vector<Line> lines);

} // namespace omrel::TextRecognition
