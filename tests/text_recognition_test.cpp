/*
 * Checks text recognition from end to end against pictures drawn by the tests themselves, so the
 * right answer is known for each picture. A synchronous test draws or takes a picture, recognises
 * it, and compares the text exactly, by edit distance, or by a score against the page it was drawn
 * from. Other tests feed hand-made line boxes to the row arrangement, look at how a page is cut
 * into pieces, or wait on the event loop for results delivered to a context object. The Tesseract
 * data directory, the engines' idle time and the global thread pool are shared by the whole
 * process, so tests that touch them put settings back or wait for the pool to drain.
 */
#include "core/text/text_recognition.hpp"

#include "core/text/engine/ocr_engines.hpp"
#include "core/text/ocr_image.hpp"
#include "core/text/ocr_pictures.hpp"
#include "core/text/ocr_pieces.hpp"

#include "pictures.hpp"
#include "text_image.hpp"
#include "text_pages.hpp"
#include "text_score.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using namespace omrel;
using omrel::testing::drawPanels;
using omrel::testing::editDistance;
using TextRecognition::Line;

namespace {

// The order matters: the first language is the main one when engines are warmed up, and the list
// of supported languages is compared with this one element by element.
const QStringList bothLanguages = {QStringLiteral("en-US"), QStringLiteral("nl-NL")};

// Builds a line from its top left corner, not its centre, in fractions of the image. The width is
// fixed at 0.2 because the cases built with it only vary the position and the height.
Line line(const char* text, double x, double y, double height)
{
    return {QString::fromUtf8(text), Rect(x, y, 0.2, height)};
}

// Points Tesseract's data directory elsewhere for one test.
class DataDirectory {
public:
    // Both members are filled before the body runs, so they hold the value from before the change.
    // The variable belongs to the whole process, which means two of these must be destroyed in the
    // reverse order of their creation.
    explicit DataDirectory(const QString& path)
        : m_had(qEnvironmentVariableIsSet("TESSDATA_PREFIX")), m_old(qgetenv("TESSDATA_PREFIX"))
    {
        qputenv("TESSDATA_PREFIX", QFile::encodeName(path));
    }
    ~DataDirectory()
    {
        // An unset variable and an empty one both read back as an empty byte array, so the flag is
        // needed to decide between restoring and removing.
        if (m_had)
            qputenv("TESSDATA_PREFIX", m_old);
        else
            qunsetenv("TESSDATA_PREFIX");
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Where the language test takes English data from when it builds a directory holding that language
// alone.
const QString debianData = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");

// Runs the event loop until `done` or a minute has passed.
template <class Done> void waitFor(Done done)
{
    // Running out of time is not reported to the caller, so each caller must assert afterwards
    // that its value has arrived.
    QDeadlineTimer deadline(60'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

using omrel::testing::interfacePage;

// One dark line on a white panel. The returned sample carries both the image and the text drawn in
// it, which tests use as the expected result.
omrel::testing::TextImage oneLine(const QString& text, double size = 20)
{
    return drawPanels({{{text}, QColor(20, 20, 20), Qt::white}}, size);
}

} // namespace

// A line joins a row when its centre lies less than half of the smaller height from the centre of
// the row's first line. Rows run from top to bottom, and lines within a row from left to right.
TEST(TextRecognitionArrangeTest, RowsAreJudgedAgainstTheirFirstLine)
{
    struct Case {
        const char* name;
        std::vector<Line> lines;
        const char* text;
    };
    // The positions that decide a case are sums of powers of two, so the comparisons at the limit
    // are exact. With heights of 0.0625 the limit is 0.03125: centres 0.015625 apart share a row,
    // 0.03125 apart do not. The tall line's centre is 0.5625 and the short one's 0.59375, again
    // 0.03125 apart, but half the short height is only 0.015625. For A, B and C each step is
    // 0.0234375, within the limit, while C is 0.046875 from A and so starts a new row.
    const std::vector<Case> cases = {
        {"centres closer than half the height share a row, ordered by x",
         {line("second", 0.5, 0.515625, 0.0625), line("first", 0.1, 0.5, 0.0625)},
         "first second"},
        {"exactly half the height apart is two rows",
         {line("lower", 0.5, 0.53125, 0.0625), line("upper", 0.1, 0.5, 0.0625)},
         "upper\nlower"},
        {"the smaller height decides, even for a line inside a tall one",
         {Line{"tall", Rect(0.1, 0.5, 0.2, 0.125)},
          Line{"short", Rect(0.5, 0.578125, 0.2, 0.03125)}},
         "tall\nshort"},
        {"a third line is compared with the row's first, not its last",
         {line("C", 0.3, 0.546875 - 0.03125, 0.0625), line("B", 0.2, 0.5234375 - 0.03125, 0.0625),
          line("A", 0.1, 0.5 - 0.03125, 0.0625)},
         "A B\nC"},
        {"empty lines are dropped, blank ones kept",
         {line("", 0.1, 0.1, 0.05), line("  ", 0.1, 0.3, 0.05), line("text", 0.1, 0.5, 0.05)},
         "  \ntext"},
        {"equal centres and edges keep their order",
         {line("one", 0.1, 0.5, 0.05), line("two", 0.1, 0.5, 0.05), line("three", 0.1, 0.5, 0.05)},
         "one two three"},
        {"no lines", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextRecognition::arrange(c.lines), QString::fromUtf8(c.text)) << c.name;
}

TEST(TextRecognitionArrangeTest, BoxesWithNegativeSizesAreStandardised)
{
    // A box given from its far corner measures the same as its standardised self.
    const std::vector<Line> lines = {Line{"right", Rect(0.9, 0.5625, -0.3, -0.0625)},
                                     Line{"left", Rect(0.1, 0.5, 0.3, 0.0625)}};
    // The first box spans 0.6 to 0.9 across and 0.5 to 0.5625 down once standardised. That gives
    // it the same centre height as the other box, so both form one row, and the box starting at
    // 0.1 comes first.
    EXPECT_EQ(TextRecognition::arrange(lines), "left right");
}

TEST(TextRecognitionTest, ReadsInterfaceTextInEnglishAndDutch)
{
    // Light panels over dark ones, as in a window with a dark status area, from small print
    // to headings. Character error rate: edit distance over the length of the text.
    const std::vector<omrel::testing::Panel> panels = {
        {{"Copy Text from Image", "Export 2 images at 1920 by 1080 pixels",
          "Padding 24, corner radius 12, shadow 35%", "Chloë shared 3 files with you",
          QString::fromUtf8("Tekst kopiëren uit de afbeelding"),
          "Bijwerken van de tijdlijn duurt 15 seconden"},
         QColor(28, 28, 30),
         QColor(250, 250, 250),
         0},
        {{"Saved to Downloads on 14 March 2024", "Geen tekst gevonden.",
          QString::fromUtf8("Coördinaten zijn ideaal voor een ijsbaan"),
          "Vrijdag 8 november om 09:45 vergaderen", "Wijzigingen opslaan in map 2024",
          "Undo 7 changes before closing"},
         QColor(228, 228, 230),
         QColor(36, 37, 41),
         0.3},
    };
    // Errors and characters are summed over the sizes, so the overall rate weighs each size by the
    // length of its text.
    int errors = 0;
    qsizetype characters = 0;
    for (const double size : {11.0, 13.0, 16.0, 20.0, 24.0, 28.0}) {
        const auto sample = drawPanels(panels, size);
        const auto text = TextRecognition::recognize(sample.image, bothLanguages);
        // The result is dereferenced below, so a failed recognition has to end the test here,
        // whereas a poor reading only marks it as failed and lets the other sizes run.
        ASSERT_TRUE(text) << size;
        const int distance = editDistance(*text, sample.text);
        // The division rounds down: a text of 430 characters may have 8 errors, as 860 / 100 gives
        // 8.
        EXPECT_LE(distance, sample.text.size() * 2 / 100) << "at " << size << " px:\n"
                                                          << text->toStdString();
        errors += distance;
        characters += sample.text.size();
    }
    const double rate = 100.0 * errors / static_cast<double>(characters);
    // Stored with the test's results, so the rate can be followed even while it stays under the
    // limit.
    RecordProperty("CharacterErrorRatePercent", QString::number(rate, 'f', 2).toStdString());
    EXPECT_LE(rate, 2.0);
}

TEST(TextRecognitionTest, ReadsAScreenshotWithIconsWithoutJunk)
{
    // Text at the sizes of a screenshot from a 2x display, between icons that the engine
    // reads as "@", "%" or "Q" when they are let through.
    int errors = 0;
    qsizetype characters = 0;
    QString texts;
    for (const double size : {14.0, 16.0, 18.0}) {
        const auto page = interfacePage(size);
        const auto lines = TextRecognition::recognizeLines(page.image, bothLanguages);
        ASSERT_TRUE(lines) << size;
        // Recognising lines and arranging them here gives the score both the joined text and the
        // separate lines from one reading.
        const QString text = TextRecognition::arrange(*lines);
        const auto score = omrel::testing::score(page, text, &*lines);
        // Every row found is one of the page's (a junk row matches none), and every word of the
        // page is found in its row.
        EXPECT_TRUE(score.faultless()) << "at " << size << " px: " << score.report() << "\n"
                                       << text.toStdString();
        errors += score.errors;
        characters += score.characters;
        // Collected for the message of the final check, which concerns all sizes together and
        // would otherwise not show which one raised the rate.
        texts += QStringLiteral("at %1 px: %2\n%3\n").arg(size).arg(score.report().c_str(), text);
    }
    const double rate = 100.0 * errors / static_cast<double>(characters);
    RecordProperty("CharacterErrorRatePercent", QString::number(rate, 'f', 2).toStdString());
    EXPECT_LE(rate, 0.5) << texts.toStdString();
}

TEST(TextRecognitionTest, AnIconBeforeALineIsNoWordOfIt)
{
    // A line after a check mark or a star, as in a list of notes. Where the first reading
    // doubts the icon, the second language reads it again, as "Q" for a check mark in a
    // circle with a box around part of it only.
    struct Case {
        omrel::testing::Icon icon;
        const char* text;
        double size;
    };
    const Case cases[] = {
        {omrel::testing::Icon::check, "Het overzicht van de ijsbaan is bijgewerkt op 3 mei.", 15},
        {omrel::testing::Icon::check, "Reünie van het team staat gepland voor vrijdag om 16:00.",
         16},
        {omrel::testing::Icon::star, "De nieuwe versie bevat 17 verbeteringen voor het tijdschema.",
         16},
    };
    for (const Case& c : cases) {
        omrel::testing::Page page(QSize(920, 50), QColor(248, 248, 250));
        QPainter painter(&page.image);
        // The icon covers x from 20 to 38 and the text starts at 52, which leaves a gap of 14
        // pixels between them.
        omrel::testing::drawIcon(painter, c.icon, {20, 14, 18, 18}, QColor(90, 150, 90));
        page.text(painter, QString::fromUtf8(c.text), {52, 14}, c.size, QColor(30, 30, 34));
        // Painting has to be finished before the image is handed to the recogniser.
        painter.end();
        const auto lines = TextRecognition::recognizeLines(page.image, bothLanguages);
        ASSERT_TRUE(lines) << c.text;
        const QString text = TextRecognition::arrange(*lines);
        const auto score = omrel::testing::score(page, text, &*lines);
        EXPECT_TRUE(score.faultless()) << c.text << ": " << score.report() << "\n"
                                       << text.toStdString();
    }
}

TEST(TextRecognitionTest, LineBoxesAreFractionsFromTheTopLeft)
{
    // Width and height differ, so a box with its axes swapped or scaled by the wrong side would
    // miss the ink.
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    TextMetrics::layout("Upper left", 24, std::nullopt, 0)
        .lines[0]
        .layout->draw(&painter, {30, 40});
    TextMetrics::layout("Lower right", 24, std::nullopt, 0)
        .lines[0]
        .layout->draw(&painter, {330, 300});
    painter.end();
    // Where the ink of each line lies, in pixels.
    const auto inkBox = [&](int top, int bottom) {
        // Starts as a null rectangle, which leaves a union equal to the other operand; the first
        // dark pixel therefore sets the box instead of stretching it from the origin. Pixels of
        // grey 128 and lighter, such as faint antialiased edges, are not counted.
        QRect box;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    // The lines are drawn at y 40 and y 300, so cutting the image at 200 puts each in a half of
    // its own.
    const QRect upper = inkBox(0, 200);
    const QRect lower = inkBox(200, 400);

    const auto lines = TextRecognition::recognizeLines(image, bothLanguages);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    for (const Line& l : *lines) {
        const bool isUpper = l.text == "Upper left";
        EXPECT_TRUE(isUpper || l.text == "Lower right") << l.text.toStdString();
        const QRect& ink = isUpper ? upper : lower;
        EXPECT_NEAR(l.box.minX() * 600, ink.left(), 3);
        // The right and bottom of a QRect name the last pixel inside it, so one is added to get
        // the far edge that the box's maximum describes. A tolerance of 3 pixels is 0.005 of the
        // width and 0.0075 of the height.
        EXPECT_NEAR(l.box.maxX() * 600, ink.right() + 1, 3);
        EXPECT_NEAR(l.box.minY() * 400, ink.top(), 3);
        EXPECT_NEAR(l.box.maxY() * 400, ink.bottom() + 1, 3);
    }
}

TEST(TextRecognitionTest, TransparencyIsFlattenedOntoWhite)
{
    // Only the size and the text of this sample are used; the picture that is read is painted
    // below.
    auto sample = oneLine("Wijzigingen opslaan", 20);
    QImage image(sample.image.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Black ink on transparent black: every pixel has zero colour and only the alpha tells the
    // letters from the ground. Dropping the alpha would leave an even black image, while over
    // white the ink becomes a grey of about 35.
    painter.setPen(QColor(0, 0, 0, 220));
    TextMetrics::layout(sample.text, 20, std::nullopt, 0).lines[0].layout->draw(&painter, {30, 30});
    painter.end();
    const auto text = TextRecognition::recognize(image, bothLanguages);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "Wijzigingen opslaan");
}

TEST(TextRecognitionTest, AnImageWithoutTextGivesTheEmptyString)
{
    // A single pixel is the smallest image that is not null, and must get through any scaling and
    // splitting without failing.
    for (const QSize size : {QSize(1, 1), QSize(640, 480)}) {
        for (const QColor colour :
             {QColor(Qt::white), QColor(30, 30, 30), QColor(Qt::transparent)}) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(colour);
            const auto text = TextRecognition::recognize(image, bothLanguages);
            // Finding nothing is a success with an empty text, as distinct from the failure a null
            // image gives.
            ASSERT_TRUE(text);
            EXPECT_EQ(*text, QString());
        }
    }
    // Ruled lines are dark but are not text: a black one two pixels thick across the image and a
    // grey one a single pixel wide down it. They must not come back even as lines with blank text,
    // so the list itself is checked.
    QImage rules(640, 480, QImage::Format_RGB32);
    rules.fill(Qt::white);
    QPainter painter(&rules);
    painter.fillRect(0, 100, 640, 2, Qt::black);
    painter.fillRect(300, 0, 1, 480, Qt::gray);
    painter.end();
    const auto lines = TextRecognition::recognizeLines(rules, bothLanguages);
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->empty());
}

TEST(TextRecognitionTest, ANullImageFails)
{
    EXPECT_EQ(TextRecognition::recognize(QImage(), bothLanguages).error(),
              TextRecognition::Failure::visionFailed);
    EXPECT_EQ(TextRecognition::recognizeLines(QImage(), bothLanguages).error(),
              TextRecognition::Failure::visionFailed);
}

TEST(TextRecognitionLanguagesTest, OnlyInstalledLanguagesAreUsed)
{
    // Needs both languages in the data directory the tests start with, and expects them in this
    // order.
    EXPECT_EQ(TextRecognition::supportedLanguages(), bothLanguages);

    const auto sample = oneLine("Copy Text from Image");
    QTemporaryDir englishOnly;
    ASSERT_TRUE(englishOnly.isValid());
    ASSERT_TRUE(
        QFile::link(debianData + "/eng.traineddata", englishOnly.filePath("eng.traineddata")));
    {
        // Limited to this block, so the original directory is back in force before the next step
        // sets up its own.
        const DataDirectory data(englishOnly.path());
        EXPECT_EQ(TextRecognition::supportedLanguages(), QStringList{"en-US"});
        const auto text = TextRecognition::recognize(sample.image, bothLanguages);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, sample.text);
        // Nothing asked for is installed: the engine's default language, English, reads it.
        const auto fallback = TextRecognition::recognize(sample.image, {"nl-NL", "fr-FR"});
        ASSERT_TRUE(fallback);
        EXPECT_EQ(*fallback, sample.text);
    }

    // Dutch data that cannot be loaded: a page read by several workers, some of them in
    // Dutch, fails rather than waiting for them.
    if (OcrEngines::maxEngines() > 1) {
        // The file name is enough to make Dutch look installed, while the 4096 bytes of filler
        // cannot be loaded as language data.
        QFile broken(englishOnly.filePath("nld.traineddata"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'x'));
        // Closing writes out the buffered bytes, so the engine finds the whole file when it tries
        // to load it.
        broken.close();
        const DataDirectory data(englishOnly.path());
        // A full page rather than the one-line sample, so there is enough to read for several
        // workers.
        const auto page = interfacePage(16);
        EXPECT_EQ(TextRecognition::recognize(page.image, bothLanguages).error(),
                  TextRecognition::Failure::visionFailed);
    }

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Declared after the temporary directory and so destroyed before it: the variable is restored
    // before the directory it points to is deleted.
    const DataDirectory data(empty.path());
    EXPECT_TRUE(TextRecognition::supportedLanguages().isEmpty());
    // Not even the default is there: the engine cannot run.
    EXPECT_EQ(TextRecognition::recognize(sample.image, bothLanguages).error(),
              TextRecognition::Failure::visionFailed);
}

TEST(TextRecognitionAsyncTest, TheResultArrivesLaterOnTheContextThread)
{
    const auto sample = oneLine("Wijzigingen opslaan in 2024");
    QObject context;
    std::optional<TextRecognition::Result<QString>> received;
    // Set only after the call has returned. A callback run from within the call would find it
    // still false and fail the check.
    bool returned = false;
    TextRecognition::recognize(sample.image, bothLanguages, &context,
                               [&](TextRecognition::Result<QString> result) {
                                   EXPECT_TRUE(returned);
                                   EXPECT_EQ(QThread::currentThread(), context.thread());
                                   received = std::move(result);
                               });
    returned = true;
    // The callback is delivered by this thread's event loop, so nothing arrives until events are
    // processed here.
    waitFor([&] { return received.has_value(); });
    ASSERT_TRUE(received);
    // There are two layers: the optional tells whether the callback ran, the result inside it
    // whether recognition succeeded. The text is behind both, hence the double dereference below.
    ASSERT_TRUE(*received);
    EXPECT_EQ(**received, sample.text);

    std::optional<TextRecognition::Result<std::vector<Line>>> lines;
    TextRecognition::recognizeLines(sample.image, bothLanguages, &context,
                                    [&](auto result) { lines = std::move(result); });
    waitFor([&] { return lines.has_value(); });
    ASSERT_TRUE(lines && *lines);
    ASSERT_EQ((*lines)->size(), 1u);
    EXPECT_EQ((*lines)->front().text, sample.text);

    // A failure must arrive by the same route as a text; a callback left out on errors would keep
    // a caller waiting.
    std::optional<TextRecognition::Result<QString>> failure;
    TextRecognition::recognize(QImage(), bothLanguages, &context,
                               [&](auto result) { failure = std::move(result); });
    waitFor([&] { return failure.has_value(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error(), TextRecognition::Failure::visionFailed);
}

TEST(TextRecognitionAsyncTest, NothingIsDeliveredOnceTheContextIsGone)
{
    const auto sample = oneLine("Copy Text from Image");
    int calls = 0;

    // Gone while the recognition runs.
    auto context = std::make_unique<QObject>();
    TextRecognition::recognize(sample.image, bothLanguages, context.get(), [&](auto) { ++calls; });
    context.reset();
    // Once the pool is drained, whatever the worker wanted to post has been posted, and processing
    // events then gives a wrongly kept callback its chance to run. Without both steps the count
    // would be zero simply because nothing had happened yet.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    // Gone after the result was posted, before it was handled.
    context = std::make_unique<QObject>();
    TextRecognition::recognize(sample.image, bothLanguages, context.get(), [&](auto) { ++calls; });
    // Here the wait comes before the reset. The context lives on this thread, which processes no
    // events in the meantime, so a posted result is still queued when the context is destroyed.
    QThreadPool::globalInstance()->waitForDone();
    context.reset();
    QCoreApplication::processEvents();

    // No context at all.
    TextRecognition::recognize(sample.image, bothLanguages, nullptr, [&](auto) { ++calls; });
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    // Checked once for the three cases, as a callback from any of them raises the same counter.
    EXPECT_EQ(calls, 0);
}

TEST(TextRecognitionEnginesTest, WarmedUpEnginesServeTheNextRecognitionAndAreLetGoWhenIdle)
{
    const auto kept = OcrEngines::idleTime();
    // Sleeps between checks instead of running the event loop, so engines must load and be let go
    // without help from this thread's events. The condition is evaluated once more at the end, and
    // its value lets the caller assert on a timeout.
    const auto waitForEngines = [](auto done) {
        QDeadlineTimer deadline(60'000);
        while (!done() && !deadline.hasExpired())
            QThread::msleep(10);
        return done();
    };
    // Engines left over from earlier tests would spoil the counts below, so an idle time of zero
    // is used to get rid of them first.
    OcrEngines::setIdleTime(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitForEngines([] { return OcrEngines::loadedEngines() == 0; }));

    // Long enough that no engine is let go while the counts are compared.
    OcrEngines::setIdleTime(std::chrono::minutes(10));
    TextRecognition::warmUp(bothLanguages);
    // An engine of the first language for each worker of a full page, and of the second for
    // the few of them that also read in it.
    const int workers = OcrEngines::maxEngines();
    // The second language gets 15 percent of the workers, rounded, and at least one. With 8
    // workers that is 1.2, so 1 and 9 engines in all; with 16 it is 2.4, so 2 and 18 in all; with
    // 2 it is 0.3, which rounds to 0 and is raised to 1, making 3.
    const int warmed = workers + std::max(1, static_cast<int>(std::lround(workers * 0.15)));
    ASSERT_TRUE(waitForEngines([&] { return OcrEngines::loadedEngines() == warmed; }));
    // Recognitions use the engines there are and load no more.
    const auto sample = oneLine("Wijzigingen opslaan in 2024");
    for (int i = 0; i < 3; ++i) {
        const auto text = TextRecognition::recognize(sample.image, bothLanguages);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, sample.text);
    }
    // Equality covers both directions: no engine was loaded beyond those warmed up, and none was
    // dropped after use.
    EXPECT_EQ(OcrEngines::loadedEngines(), warmed);

    // Idle for longer than the idle time: all let go.
    OcrEngines::setIdleTime(std::chrono::milliseconds(50));
    EXPECT_TRUE(waitForEngines([] { return OcrEngines::loadedEngines() == 0; }));
    // And loaded again when needed.
    const auto again = TextRecognition::recognize(sample.image, bothLanguages);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, sample.text);
    // The idle time holds for the whole process, so later tests should find the value they would
    // have had.
    OcrEngines::setIdleTime(kept);
}

TEST(TextRecognitionEnginesTest, ALargePageIsSplitAlongTheGapsBetweenItsLines)
{
    // Two columns of lines: the pieces that are read part the columns and the lines, in
    // reading order.
    const auto page = interfacePage(16);
    // One preparation supplies the grey image, the ink and the x-height, so the pieces and the
    // pixels checked below share the same coordinates.
    const OcrImage::Prepared prepared = OcrImage::prepared(page.image);
    const QImage& grey = prepared.grey;
    const std::optional<double> xHeight = prepared.xHeight;
    // The x-height is the scale for splitting and for the height limit below, so neither means
    // anything unless it is positive.
    ASSERT_GT(*xHeight, 0);
    const std::vector<QRect> pieces =
        OcrPictures::textPieces(OcrPieces::split(grey, *xHeight), prepared.ink, *xHeight);
    // The expected text has one row more than it has line breaks. More pieces than rows are
    // allowed, since a row may be cut further.
    EXPECT_GE(pieces.size(), static_cast<size_t>(page.expected().count(QLatin1Char('\n')) + 1));
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_TRUE(grey.rect().contains(pieces[i]));
        // The limit follows the size of the text: at an x-height of 8 pixels a piece may be 24
        // pixels high.
        EXPECT_LE(pieces[i].height(), 3 * *xHeight) << "piece " << i << " holds several lines";
        for (size_t j = 0; j < i; ++j) {
            EXPECT_FALSE(pieces[i].intersects(pieces[j]));
            // An earlier piece may start lower than a later one only if it also starts further
            // left. That allows the foot of the left column to come before the head of the right
            // one, but not a lower line before a higher one with the same left edge.
            EXPECT_TRUE(pieces[j].top() <= pieces[i].top() || pieces[j].left() < pieces[i].left());
        }
    }
    // Every dark pixel of the text lies in a piece.
    int outside = 0;
    for (const auto& drawn : page.drawn) {
        // Rounded outwards and widened by a pixel to take in soft edges, then clipped to the image
        // so that the scan line access below stays within bounds.
        const QRect ink = drawn.ink.toAlignedRect().adjusted(-1, -1, 1, 1) & grey.rect();
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            for (int x = ink.left(); x <= ink.right(); ++x)
                if (grey.constScanLine(y)[x] < 128 &&
                    std::none_of(pieces.begin(), pieces.end(),
                                 [&](const QRect& piece) { return piece.contains(x, y); }))
                    ++outside;
    }
    // Leaves room for a few stray pixels at the edges of letters, up to 19 over the whole page.
    EXPECT_LT(outside, 20);
}

TEST(TextRecognitionTest, ReadsTheTextBetweenPicturesAndNothingOfThem)
{
    // Photographs, static, charts, gradients, large icons and avatars with initials are no
    // text, while the months under a chart, a count in a badge and short words ("1", "I", "a",
    // "is", "op") are; light text on dark panels, blue buttons and bubbles reads as well as
    // dark on light.
    struct Case {
        std::string name;
        omrel::testing::Page page;
    };
    const Case cases[] = {
        {"window with pictures at 14 px", interfacePage(14, true)},
        {"window with pictures at 18 px", interfacePage(18, true)},
        {"dark messages at 1x", omrel::testing::chatPage(1)},
        {"dark messages at 1.5x", omrel::testing::chatPage(1.5)},
    };
    for (const Case& c : cases) {
        omrel::testing::writePicture(QString::fromStdString("text_" + c.name), c.page.image);
        // Checks the drawn page before anything is read, so a page unfit for scoring stops the
        // test instead of counting against the recogniser.
        ASSERT_TRUE(c.page.ambiguousRows().isEmpty())
            << c.name << ": " << c.page.ambiguousRows().join(", ").toStdString();
        const auto lines = TextRecognition::recognizeLines(c.page.image, bothLanguages);
        ASSERT_TRUE(lines) << c.name;
        const QString text = TextRecognition::arrange(*lines);
        const auto score = omrel::testing::score(c.page, text, &*lines);
        EXPECT_TRUE(score.faultless()) << c.name << ": " << score.report() << "\n"
                                       << text.toStdString();
        // Asked for on top of the faultless score, which judges rows and words, so that the share
        // of right characters has a limit of its own.
        EXPECT_GE(score.charactersRight(), 99.5) << c.name << ": " << score.report() << "\n"
                                                 << text.toStdString();
        // The case name is part of the key because a repeated key would overwrite the value
        // recorded before it.
        RecordProperty(c.name + " characters right",
                       QString::number(score.charactersRight(), 'f', 2).toStdString());
    }
}
