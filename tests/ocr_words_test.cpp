#include "core/text/ocr_words.hpp"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

using namespace omrel;
using OcrWords::Word;

namespace {

// Words of a line of 15-pixel text (x-height 8) laid out from x = 40 at y = 100, a word space
// apart; an entry of the form "#@" is an icon 18 pixels square read as "@", set apart as icons
// are.
std::vector<Word> line(std::initializer_list<std::pair<const char*, double>> words)
{
    std::vector<Word> result;
    int x = 40;
    for (const auto& [text, confidence] : words) {
        const QString string = QString::fromUtf8(text);
        if (string.startsWith(QLatin1Char('#'))) {
            if (!result.empty())
                x += 11;
            result.push_back({string.mid(1), QRect(x, 97, 18, 18), confidence});
            x += 18 + 16;
            continue;
        }
        int width = 0;
        for (const QChar c : string)
            width += QStringLiteral("ijl1.").contains(c) ? 3 : 7;
        const bool tall = std::any_of(string.begin(), string.end(), [](QChar c) {
            return c.isUpper() || c.isDigit() || QStringLiteral("bdfhijklt").contains(c);
        });
        const bool falls = std::any_of(string.begin(), string.end(),
                                       [](QChar c) { return QStringLiteral("gjpqy").contains(c); });
        result.push_back({string,
                          QRect(x, tall ? 100 : 103, width, (tall ? 11 : 8) + (falls ? 3 : 0)),
                          confidence});
        x += width + 5;
    }
    return result;
}

QString joined(const std::vector<Word>& words)
{
    QStringList texts;
    for (const Word& word : words)
        texts << word.text;
    return texts.join(QLatin1Char(' '));
}

} // namespace

TEST(OcrWordsTest, DropsIconsAndMarksButNoShortWords)
{
    struct Case {
        const char* name;
        std::vector<Word> words;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"an icon before a label", line({{"#@", 85}, {"Attendees", 96}, {"joined", 97}}),
         "Attendees joined"},
        {"an icon read as a letter", line({{"#Q", 90}, {"Status", 93}, {"online", 96}}),
         "Status online"},
        {"an icon after a label", line({{"Downloads", 95}, {"#a", 70}}), "Downloads"},
        {"icons in a row", line({{"#a", 81}, {"#%", 81}, {"#TD", 17}, {"New", 97}}), "New"},
        {"a row of icons alone", line({{"#a", 81}, {"#%", 81}, {"#TD", 17}}), ""},
        {"stray marks alone", line({{"=", 96}, {".", 79}}), ""},
        {"a short first word close to the next", line({{"We", 39}, {"agreed", 95}}), "We agreed"},
        {"short words", line({{"1", 97}, {"ij", 47}, {"OK", 96}, {"Help", 97}}), "1 ij OK Help"},
        {"a lone digit", line({{"1", 97}}), "1"},
        {"a lone doubtful ij", line({{"ij", 47}}), "ij"},
        {"a sign or two the engine hardly believes", line({{"ww", 14}}), ""},
        {"a lone word", line({{"Help", 97}}), "Help"},
        {"a sure capital as large as an icon", {{"OK", QRect(40, 97, 24, 18), 97}}, "OK"},
        {"what is left of an icon, before a label",
         {{QString::fromUtf8("—-_"), QRect(40, 108, 20, 4), 60},
          {"Waarschuwing", QRect(76, 100, 90, 11), 96}},
         "Waarschuwing"},
        {"a bar as tall as a capital is the capital I",
         {{"|", QRect(40, 100, 2, 11), 77}, {"sent", QRect(47, 100, 28, 11), 92}},
         "I sent"},
        {"a bar taller than capitals stays one",
         {{"Home", QRect(40, 100, 36, 11), 96},
          {"|", QRect(82, 97, 2, 18), 90},
          {"About", QRect(90, 100, 40, 11), 96}},
         "Home | About"},
        {"marks a word space after a word",
         {{"Laden", QRect(40, 100, 36, 11), 96}, {"...", QRect(80, 108, 9, 3), 80}},
         "Laden ..."},
        {"a sign a word space after the last word",
         {{"with", QRect(40, 100, 28, 11), 93}, {"~", QRect(75, 104, 7, 3), 91}},
         "with ~"},
        {"a per cent sign a word space after its number",
         {{"64", QRect(40, 100, 14, 11), 92}, {"%", QRect(61, 100, 11, 11), 90}},
         "64 %"},
        {"a doubted option as tall as a capital, apart from its text",
         {{"-l", QRect(40, 100, 14, 11), 39}, {"use", QRect(90, 103, 21, 8), 97}},
         "-l use"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(OcrWords::text(c.words, 8)), QString::fromUtf8(c.text)) << c.name;
}

TEST(OcrWordsTest, MeasuresTheLineByItsLongWords)
{
    // Heading-sized words (x-height 16) with a short capital first: no icon, however tall.
    const std::vector<Word> heading = {{"A", QRect(0, 0, 15, 22), 96},
                                       {"quiet", QRect(23, 0, 70, 27), 96},
                                       {"morning", QRect(101, 6, 110, 21), 97}};
    EXPECT_NEAR(OcrWords::xHeight(heading, 8), 16, 1.5);
    EXPECT_EQ(joined(OcrWords::text(heading, 8)), "A quiet morning");
    // Nothing long enough to measure: the page's x-height.
    EXPECT_EQ(OcrWords::xHeight(line({{"OK", 96}}), 8), 8);
}

TEST(OcrWordsTest, ALineReadTwiceOverTheSameInkIsKeptOnce)
{
    using Lines = std::vector<std::vector<Word>>;
    const auto texts = [](const Lines& lines) {
        QStringList all;
        for (const auto& words : lines)
            all << joined(words);
        return all;
    };
    // As the engine's layout analysis of scattered labels gives them: a row with an icon read
    // before it, the same row again without the icon, and a part of another row read apart.
    const Lines read = {
        {{"General", QRect(34, 21, 79, 17), 97}},
        {{"(E)", QRect(68, 104, 48, 48), 32},
         {"Show", QRect(125, 117, 53, 17), 97},
         {"preview", QRect(206, 117, 79, 22), 97}},
        {{"Show", QRect(125, 117, 53, 17), 97}, {"preview", QRect(206, 116, 79, 23), 96}},
        {{"Opacity", QRect(31, 303, 79, 32), 91},
         {"0%", QRect(164, 310, 37, 16), 56},
         {"100", QRect(602, 310, 36, 16), 86}},
        {{"0%", QRect(164, 310, 37, 16), 95}},
        // Side by side with the first row, on ink of its own.
        {{"Apply", QRect(300, 21, 50, 17), 96}},
    };
    EXPECT_EQ(texts(OcrWords::withoutRepeats(read)),
              QStringList({"General", "(E) Show preview", "Opacity 0% 100", "Apply"}));
    // Of two lines that share a word, the surer in all keeps it and the other the rest.
    const Lines partly = {
        {{"Saturation:", QRect(248, 468, 111, 18), 97}, {"64", QRect(368, 470, 24, 16), 93}},
        {{"64", QRect(368, 470, 24, 16), 60},
         {"%", QRect(401, 470, 18, 16), 92},
         {"max", QRect(430, 470, 30, 16), 90}},
    };
    EXPECT_EQ(texts(OcrWords::withoutRepeats(partly)), QStringList({"Saturation:", "64 % max"}));
}

TEST(OcrWordsTest, TextOfOnePitchHasSpacesAWholeCharacterWide)
{
    // A terminal's words, 10 pixels a character: the engine's boxes leave about a pixel of a
    // character's width on either side.
    const auto word = [](const char* text, int column, double confidence = 95) {
        const auto signs = static_cast<int>(QString::fromUtf8(text).size());
        return Word{QString::fromUtf8(text), QRect(column * 10 + 1, 100, signs * 10 - 2, 12),
                    confidence};
    };
    std::vector<double> widths;
    for (const Word& w : {word("drwxr-xr-x", 0), word("root", 14), word("4096", 24),
                          word("Sep", 29), word("04:38", 36), word("bear", 42),
                          word("releases/2023-02-19", 0), word("total", 0), word("(e.g.,", 5)})
        if (const auto width = OcrWords::widthPerSign(w))
            widths.push_back(*width);
    const std::optional<double> pitch = OcrWords::pitch(widths);
    ASSERT_TRUE(pitch);
    EXPECT_NEAR(*pitch, 10, 0.5);

    // "version=2." and "1&lang=nl" as the engine parts them after the full stop, half a
    // character apart; the real spaces of the line stay.
    std::vector<Word> line = {word("https://omrel.example/download?version=2.", 0),
                              word("1&lang=nl", 42), word("and", 52), word("more", 56)};
    line[1].box.translate(-6, 0);
    EXPECT_EQ(joined(OcrWords::joinedAtPitch(line, *pitch)),
              "https://omrel.example/download?version=2.1&lang=nl and more");
    // A line in another face, as a window's title over the terminal: as it was read.
    const std::vector<Word> title = {{"man", QRect(500, 20, 20, 9), 92},
                                     {"ls", QRect(524, 20, 10, 9), 85},
                                     {"(manual)", QRect(538, 20, 44, 9), 90}};
    EXPECT_EQ(joined(OcrWords::joinedAtPitch(title, *pitch)), "man ls (manual)");

    // A sign a space after the last word of such a line is no icon apart from it.
    const std::vector<Word> ending = {word("with", 0), {"~", QRect(51, 104, 8, 3), 91}};
    EXPECT_EQ(joined(OcrWords::text(ending, 8, *pitch)), "with ~");
    EXPECT_EQ(joined(OcrWords::text(ending, 8)), "with");

    // The words of a proportional face do not agree on one width.
    const std::vector<double> proportional = {6.1, 7.9, 5.2, 8.8, 6.6, 7.0, 5.9, 9.4, 6.3};
    EXPECT_FALSE(OcrWords::pitch(proportional));
}
