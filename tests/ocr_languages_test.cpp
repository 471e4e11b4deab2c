#include "core/text/ocr_languages.hpp"

#include <QStringList>

#include <gtest/gtest.h>

using namespace omrel;
using OcrLanguages::Reading;
using OcrWords::Word;

namespace {

// A word as the engine reports it: its text, its confidence (100 + 5 × certainty), whether it
// is in the language's word list, and where it lies on its line.
Word word(const char* text, double confidence, bool dictionary, int left, int right)
{
    return {QString::fromUtf8(text), QRect(QPoint(left, 10), QPoint(right, 24)), confidence,
            dictionary};
}

QString text(const Reading& reading)
{
    QStringList lines;
    for (const auto& line : reading) {
        QStringList words;
        for (const Word& word : line)
            words << word.text;
        lines << words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TEST(OcrLanguagesTest, AWordIsSettledByItsCertaintyAndKnownLongWordsNeedLess)
{
    struct Case {
        const char* text;
        double confidence;
        bool dictionary;
        bool settled;
    };
    const Case cases[] = {
        {"Window", 96.7, true, true},    // certainty -0.66
        {"Status:", 92.0, false, true},  // -1.6
        {"Reiinie", 89.8, false, false}, // -2.04: a word the language does not know needs -2
        {"opsiaan", 82.8, false, false}, // and its length does not count
        {"Niemand", 85.0, true, true},   // -3.0: a known word of seven letters may be -5
        {"Niemand", 74.0, true, false},  // -5.2
        {"De", 82.0, true, false},       // two letters: -2.5
        {"ab-cdefg", 85.0, true, false}, // its shortest run of letters is two
        {"2,50", 92.0, false, true},     // a number is no word of the list
        {"2,50", 89.0, false, false},    // -2.2
        {"@", 80.0, false, false},       // -4
    };
    for (const Case& c : cases)
        EXPECT_EQ(OcrLanguages::settled({{word(c.text, c.confidence, c.dictionary, 0, 40)}}),
                  c.settled)
            << c.text << " at " << c.confidence;
    // One doubtful word is enough to read the piece again; nothing read needs nothing more.
    EXPECT_FALSE(OcrLanguages::settled(
        {{word("Window", 96.7, true, 0, 40)}, {word("opsiaan", 82.8, false, 0, 40)}}));
    EXPECT_TRUE(OcrLanguages::settled({}));
}

TEST(OcrLanguagesTest, EachRunOfWordsComesFromTheReadingThatReadsItBetter)
{
    // The first language misreads the Dutch words; the second reads them better but takes the
    // English name for an unknown word.
    const Reading english = {{word("Reiinie", 81.8, false, 12, 76),
                              word("van", 97.0, true, 84, 117), word("Chloé", 96.9, true, 126, 180),
                              word("opsiaan", 82.8, false, 190, 260)}};
    const Reading dutch = {{word("Reünie", 96.0, true, 12, 77), word("van", 96.0, true, 85, 119),
                            word("Chlo6", 90.0, false, 127, 181),
                            word("opslaan", 80.0, true, 191, 261)}};
    // Reünie: surer. van: the kept one is surer. Chloé: a known word against an unknown, less
    // sure one. opslaan: a known word a little less sure than an unknown one.
    EXPECT_EQ(text(OcrLanguages::better(english, dutch)),
              QString::fromUtf8("Reünie van Chloé opslaan"));
    // A later reading that is surer wins even against known words.
    EXPECT_EQ(text(OcrLanguages::better(dutch, english)),
              QString::fromUtf8("Reünie van Chloé opsiaan"));
}

TEST(OcrLanguagesTest, RunsEndAtGapsBothReadingsShare)
{
    // One reading runs two words together: the pair is weighed against the single word, and
    // whichever wins comes whole, words in their order.
    const Reading joined = {
        {word("Bestandbewerken", 70.0, false, 10, 120), word("Help", 96.0, true, 130, 160)}};
    const Reading apart = {{word("Bestand", 95.0, true, 10, 60),
                            word("Bewerken", 94.0, true, 68, 121),
                            word("Heip", 60.0, false, 131, 160)}};
    EXPECT_EQ(text(OcrLanguages::better(joined, apart)), "Bestand Bewerken Help");
    EXPECT_EQ(text(OcrLanguages::better(apart, joined)), "Bestand Bewerken Help");

    // A word only one reading found is a run against nothing: it is kept.
    const Reading more = {{word("OK", 96.0, true, 10, 30), word("1", 90.0, false, 60, 66)}};
    const Reading fewer = {{word("OK", 97.0, true, 10, 31)}};
    EXPECT_EQ(text(OcrLanguages::better(more, fewer)), "OK 1");
    EXPECT_EQ(text(OcrLanguages::better(fewer, more)), "OK 1");
}

TEST(OcrLanguagesTest, OnlyTheDoubtfulRunsOfWordsAreReadAgain)
{
    const Reading first = {{word("We", 70.0, true, 10, 30), word("agreed", 75.0, true, 38, 90),
                            word("to", 97.0, true, 98, 112), word("ship", 97.0, true, 120, 150)},
                           {word("Attendees:", 96.0, false, 10, 90),
                            word("Chloé", 96.9, false, 98, 150), word("and", 97.0, true, 158, 185),
                            word("Daan", 70.0, false, 193, 230)},
                           {word("Budget", 97.0, true, 10, 60)}};
    const std::vector<OcrLanguages::Span> spans = {{0, 0, 1}, {1, 1, 1}, {1, 3, 3}};
    EXPECT_EQ(OcrLanguages::unsettled(first), spans);

    // Read again, those runs alone; the words around them stay as they were.
    const Reading dutch = {
        {word("We", 80.0, true, 10, 30), word("agreed", 75.0, false, 38, 90)},
        {word("Chloë", 96.0, false, 99, 151), word("Daan", 95.0, true, 193, 231)},
        {}};
    // The English engine has no "ë": its "é" stands for a letter it could not read.
    const auto englishAlphabet = [](QChar c) { return c != QChar(0x00EB); };
    EXPECT_EQ(text(OcrLanguages::better(first, dutch, englishAlphabet, {})),
              QString::fromUtf8("We agreed to ship\nAttendees: Chloë and Daan\nBudget"));
    // Without knowing that, the surer reading of the accent wins.
    EXPECT_EQ(text(OcrLanguages::better(first, dutch)),
              QString::fromUtf8("We agreed to ship\nAttendees: Chloé and Daan\nBudget"));
}

TEST(OcrLanguagesTest, ReadingsOfDifferentLinesAreWeighedWhole)
{
    const Reading two = {{word("Inbox", 96.0, true, 10, 50)}, {word("Drafts", 95.0, true, 10, 55)}};
    const Reading one = {{word("Inbox", 97.0, true, 10, 50), word("Drafts", 97.0, true, 60, 105)}};
    EXPECT_EQ(text(OcrLanguages::better(two, one)), "Inbox Drafts");
    const Reading doubtful = {
        {word("lnbox", 60.0, false, 10, 50), word("Drafts", 97.0, true, 60, 105)}};
    EXPECT_EQ(text(OcrLanguages::better(two, doubtful)), "Inbox\nDrafts");
    // Nothing read loses to anything read.
    EXPECT_EQ(text(OcrLanguages::better({}, two)), "Inbox\nDrafts");
    EXPECT_EQ(text(OcrLanguages::better(two, {})), "Inbox\nDrafts");
}
