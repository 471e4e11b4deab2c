#pragma once

#include "core/text/ocr_image.hpp"
#include "core/text/ocr_languages.hpp"
#include "core/text/text_engine.hpp"
#include "core/text/text_recognition.hpp"

#include <QByteArray>
#include <QByteArrayList>
#include <QImage>
#include <QRect>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace omrel::OcrReading {

// What the engines of a page are loaded with: their data folder, and a language each, in
// Tesseract's names ("eng", "nld"). Every piece is read in the first language.
struct Setup {
    QByteArray directory;
    QByteArrayList languages;
};

// How many of a page's `workers` also read in the languages after the first of `languages`,
// what the first doubts. Every worker reads in the first language; the words read again are
// few, and each of those workers holds an engine of every language.
int otherLanguageWorkers(int workers, qsizetype languages);

class Borrowed;

// One page read by several engines, one language each. Each worker borrows an engine for its
// language and takes pieces of the page one at a time, the largest first; a piece whose words
// the first language's engine doubts goes on to the next language's workers, and of the two
// readings the better one of each run of words is kept.
class Reading {
public:
    Reading(const TextEngine::Api& api, Setup setup, int workers);

    void start(OcrImage::Prepared input, const std::vector<QRect>& pieces);

    void work(int worker);

    TextRecognition::Result<std::vector<TextRecognition::Line>> lines();

private:
    struct Piece {
        QRect rect;
        double factor;                 // what it is scaled by to be read
        QImage cut;                    // as the engines read it, while one is still to
        OcrLanguages::Reading reading; // the best so far
    };

    // The languages a worker reads in, the one it prefers first: the first language alone, or
    // the others before it, so that words read again wait for no one.
    std::vector<qsizetype> languagesOf(int worker) const;

    // Under the lock: the language of the next piece this worker can read, -1 when there is
    // none now.
    qsizetype nextLanguage(const std::vector<qsizetype>& served) const;

    // Under the lock: whether pieces may still come for the languages `served`, from readings
    // in earlier languages that are queued or under way.
    bool moreToCome(const std::vector<qsizetype>& served) const;

    // An engine for `language` among this worker's `engines`, borrowed when it has none yet.
    // Not getting one fails the page.
    TextEngine::Engine* borrow(std::vector<std::unique_ptr<Borrowed>>& engines, qsizetype language);

    // Which of the letters with accents the engines of `language` know, asked of the first
    // engine of it borrowed.
    void learnAlphabet(TextEngine::Engine* engine, qsizetype language);

    // Under the lock: the letters the engines of languages `first` up to `end` know between
    // them. Every language whose reading is weighed has had an engine borrowed.
    OcrLanguages::Alphabet alphabet(qsizetype first, qsizetype end) const;

    // The Latin letters with accents, from "À" to "ɏ".
    static constexpr char16_t accentedFirst = 0x00C0;
    static constexpr char16_t accentedLast = 0x024F;

    // Outside the lock: the piece is this worker's alone until it hands it on. In the first
    // language the whole piece is read; in the others only the runs of words the languages
    // before doubt, each on its own.
    bool read(TextEngine::Engine* engine, Piece& piece, qsizetype language,
              OcrLanguages::Reading& found);

    // The doubtful runs of words of `piece`, each read as a line of its own: from the middle of
    // the gap before it to the middle of the gap after (to the words of other lines beside it,
    // or the piece's edge, at the ends of its line), as high as its line. `found` has the
    // lines of the piece's reading, holding only what was read again.
    bool readAgain(TextEngine::Engine* engine, const Piece& piece, OcrLanguages::Reading& found);

    // `rect` of the page with a white margin, scaled by `factor`.
    QImage cut(const QRect& rect, double factor) const;

    // A piece this many x-heights wide holds a few letters at most.
    static constexpr double loneWidth = 4;

    // What of a reading of `piece` is text rather than icons and marks.
    OcrLanguages::Reading textOf(const Piece& piece) const;

    // The pitch of the page's text, in its pixels, when it is set in one, as in a terminal.
    std::optional<double> pitch() const;

    // The text lines of a piece, in fractions of the page; the words of each closer than a
    // character of `pitch` joined.
    void pageLines(const Piece& piece, std::optional<double> pitch,
                   std::vector<TextRecognition::Line>& lines) const;

    const TextEngine::Api& m_api;
    const Setup m_setup;
    const int m_workers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_failed = false;
    OcrImage::Prepared m_input;
    int m_margin = 4; // white around each piece, in the page's pixels
    std::vector<Piece> m_pieces;
    std::vector<std::deque<size_t>> m_queues;      // by language: pieces to be read in it
    std::vector<int> m_reading;                    // by language: pieces being read in it
    std::vector<std::vector<uint8_t>> m_alphabets; // by language: see `learnAlphabet`
};

} // namespace omrel::OcrReading
