#include "core/text/text_recognition.hpp"

#include "core/text/engine/ocr_engines.hpp"
#include "core/text/ocr_image.hpp"
#include "core/text/ocr_pieces.hpp"

#include "text_image.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace omrel;
using omrel::testing::drawPanels;
using omrel::testing::editDistance;
using TextRecognition::Line;

namespace {

const QStringList bothLanguages = {QStringLiteral("en-US"), QStringLiteral("nl-NL")};

Line line(const char* text, double x, double y, double height)
{
    return {QString::fromUtf8(text), Rect(x, y, 0.2, height)};
}

// Points Tesseract's data directory elsewhere for one test.
class DataDirectory {
public:
    explicit DataDirectory(const QString& path)
        : m_had(qEnvironmentVariableIsSet("TESSDATA_PREFIX")), m_old(qgetenv("TESSDATA_PREFIX"))
    {
        qputenv("TESSDATA_PREFIX", QFile::encodeName(path));
    }
    ~DataDirectory()
    {
        if (m_had)
            qputenv("TESSDATA_PREFIX", m_old);
        else
            qunsetenv("TESSDATA_PREFIX");
    }

private:
    bool m_had;
    QByteArray m_old;
};

const QString debianData = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");

// Runs the event loop until `done` or a minute has passed.
template <class Done> void waitFor(Done done)
{
    QDeadlineTimer deadline(60'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// A window as a screenshot shows it: a dark menu bar, a toolbar of icons alone, a sidebar
// with an icon before each entry, notes behind check marks, a coloured banner, a dark log,
// labels of a word or a digit and a row of buttons. Icons and marks are no text.
omrel::testing::TextImage interfacePage(double size)
{
    using omrel::testing::Icon;
    struct Row {
        QStringList pieces; // drawn far apart on one row
        std::optional<Icon> icon = std::nullopt;
        double weight = 0;
    };
    struct Block {
        QColor ink;
        QColor background;
        std::vector<Row> rows;
    };
    const QColor darkInk(30, 30, 34);
    const QColor lightInk(228, 228, 230);
    const std::vector<Block> blocks = {
        {lightInk, QColor(36, 37, 41), {{{"Bestand", "Bewerken", "Beeld", "Help"}, Icon::menu}}},
        {darkInk, QColor(246, 246, 248), {{{}, Icon::magnifier}, {{}, Icon::star}}},
        {darkInk,
         QColor(232, 236, 242),
         {{{"Inbox 24"}, Icon::envelope},
          {{"Projecten 2024"}, Icon::folder},
          {{"Belangrijk"}, Icon::star},
          {{"Prullenbak"}, Icon::trash},
          {{"Instellingen"}, Icon::gear}}},
        {darkInk,
         QColor(252, 252, 252),
         {{{QString::fromUtf8("Chloë heeft 12 bestanden gedeeld op 3 mei.")}, Icon::check},
          {{"Het ijsje kost 2,50 euro bij de ijssalon."}, Icon::check},
          {{QString::fromUtf8("Reünie van het team om 16:00 in zaal 4.")}, Icon::bell},
          {{"Export 2 images at 1920 by 1080 pixels"}, Icon::avatar},
          {{"Undo 7 changes before closing the window"}},
          {{"1", "ij", "OK", "Help"}},
          {{}, Icon::menu}}},
        {QColor(Qt::white),
         QColor(47, 124, 246),
         {{{"Wijzigingen opslaan in map 2024"}, std::nullopt, 0.3}}},
        {lightInk,
         QColor(30, 31, 35),
         {{{"Build finished in 4.2 seconds with 0 errors"}},
          {{QString::fromUtf8("Waarschuwing: 3 bestanden zijn niet opgeslagen")}, Icon::bell},
          {{"Vrijdag 8 november om 09:45 vergaderen"}}}},
        {darkInk, QColor(240, 240, 242), {{{"OK", "Annuleren", "Toepassen"}}}},
    };
    const double lineStep = std::ceil(size * 2.2);
    const double margin = std::ceil(size * 1.2);
    const double iconSize = std::round(size * 1.25);
    const double textLeft = margin + iconSize + std::ceil(size);
    const double pieceStep = std::ceil(size * 9);
    double height = 0;
    for (const Block& block : blocks)
        height += 2 * margin + static_cast<double>(block.rows.size()) * lineStep;
    omrel::testing::TextImage page;
    page.image = QImage(static_cast<int>(textLeft + 32 * size), static_cast<int>(height),
                        QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&page.image);
    QStringList lines;
    double top = 0;
    for (const Block& block : blocks) {
        const double blockHeight = 2 * margin + static_cast<double>(block.rows.size()) * lineStep;
        painter.fillRect(QRectF(0, top, page.image.width(), blockHeight), block.background);
        double y = top + margin;
        for (const Row& row : block.rows) {
            if (row.icon)
                omrel::testing::drawIcon(
                    painter, *row.icon,
                    QRectF(margin, y + size * 0.6 - iconSize / 2, iconSize, iconSize), block.ink);
            painter.setPen(block.ink);
            for (qsizetype i = 0; i < row.pieces.size(); ++i)
                TextMetrics::layout(row.pieces[i], size, std::nullopt, row.weight)
                    .lines[0]
                    .layout->draw(&painter,
                                  QPointF(textLeft + static_cast<double>(i) * pieceStep, y));
            if (!row.pieces.isEmpty())
                lines << row.pieces.join(QLatin1Char(' '));
            y += lineStep;
        }
        top += blockHeight;
    }
    page.text = lines.join(QLatin1Char('\n'));
    return page;
}

omrel::testing::TextImage oneLine(const QString& text, double size = 20)
{
    return drawPanels({{{text}, QColor(20, 20, 20), Qt::white}}, size);
}

} // namespace

TEST(TextRecognitionArrangeTest, RowsAreJudgedAgainstTheirFirstLine)
{
    struct Case {
        const char* name;
        std::vector<Line> lines;
        const char* text;
    };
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
    int errors = 0;
    qsizetype characters = 0;
    for (const double size : {11.0, 13.0, 16.0, 20.0, 24.0, 28.0}) {
        const auto sample = drawPanels(panels, size);
        const auto text = TextRecognition::recognize(sample.image, bothLanguages);
        ASSERT_TRUE(text) << size;
        const int distance = editDistance(*text, sample.text);
        EXPECT_LE(distance, sample.text.size() * 2 / 100) << "at " << size << " px:\n"
                                                          << text->toStdString();
        errors += distance;
        characters += sample.text.size();
    }
    const double rate = 100.0 * errors / static_cast<double>(characters);
    RecordProperty("CharacterErrorRatePercent", QString::number(rate, 'f', 2).toStdString());
    EXPECT_LE(rate, 2.0);
}

TEST(TextRecognitionTest, ReadsAScreenshotWithIconsWithoutJunk)
{
    // Text at the sizes of a screenshot from a 2x display, between icons that the engine
    // reads as "@", "%" or "Q" when they are let through.
    int errors = 0;
    qsizetype characters = 0;
    for (const double size : {14.0, 16.0, 18.0}) {
        const auto page = interfacePage(size);
        const auto text = TextRecognition::recognize(page.image, bothLanguages);
        ASSERT_TRUE(text) << size;
        const QStringList expected = page.text.split(QLatin1Char('\n'));
        const QStringList found = text->split(QLatin1Char('\n'));
        // Every row found is one of the page's: a junk row matches none.
        for (const QString& row : found)
            EXPECT_TRUE(std::any_of(
                expected.begin(), expected.end(),
                [&](const QString& line) { return editDistance(row, line) <= line.size() / 5; }))
                << "at " << size << " px, a row that is not on the page: " << row.toStdString();
        EXPECT_EQ(found.size(), expected.size()) << "at " << size << " px:\n"
                                                 << text->toStdString();
        errors += editDistance(*text, page.text);
        characters += page.text.size();
    }
    const double rate = 100.0 * errors / static_cast<double>(characters);
    RecordProperty("CharacterErrorRatePercent", QString::number(rate, 'f', 2).toStdString());
    EXPECT_LE(rate, 0.5);
}

TEST(TextRecognitionTest, LineBoxesAreFractionsFromTheTopLeft)
{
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
        QRect box;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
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
        EXPECT_NEAR(l.box.maxX() * 600, ink.right() + 1, 3);
        EXPECT_NEAR(l.box.minY() * 400, ink.top(), 3);
        EXPECT_NEAR(l.box.maxY() * 400, ink.bottom() + 1, 3);
    }
}

TEST(TextRecognitionTest, TransparencyIsFlattenedOntoWhite)
{
    auto sample = oneLine("Wijzigingen opslaan", 20);
    QImage image(sample.image.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(0, 0, 0, 220));
    TextMetrics::layout(sample.text, 20, std::nullopt, 0).lines[0].layout->draw(&painter, {30, 30});
    painter.end();
    const auto text = TextRecognition::recognize(image, bothLanguages);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "Wijzigingen opslaan");
}

TEST(TextRecognitionTest, AnImageWithoutTextGivesTheEmptyString)
{
    for (const QSize size : {QSize(1, 1), QSize(640, 480)}) {
        for (const QColor colour :
             {QColor(Qt::white), QColor(30, 30, 30), QColor(Qt::transparent)}) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(colour);
            const auto text = TextRecognition::recognize(image, bothLanguages);
            ASSERT_TRUE(text);
            EXPECT_EQ(*text, QString());
        }
    }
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
    EXPECT_EQ(TextRecognition::supportedLanguages(), bothLanguages);

    const auto sample = oneLine("Copy Text from Image");
    QTemporaryDir englishOnly;
    ASSERT_TRUE(englishOnly.isValid());
    ASSERT_TRUE(
        QFile::link(debianData + "/eng.traineddata", englishOnly.filePath("eng.traineddata")));
    {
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
        QFile broken(englishOnly.filePath("nld.traineddata"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'x'));
        broken.close();
        const DataDirectory data(englishOnly.path());
        const auto page = interfacePage(16);
        EXPECT_EQ(TextRecognition::recognize(page.image, bothLanguages).error(),
                  TextRecognition::Failure::visionFailed);
    }

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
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
    bool returned = false;
    TextRecognition::recognize(sample.image, bothLanguages, &context,
                               [&](TextRecognition::Result<QString> result) {
                                   EXPECT_TRUE(returned);
                                   EXPECT_EQ(QThread::currentThread(), context.thread());
                                   received = std::move(result);
                               });
    returned = true;
    waitFor([&] { return received.has_value(); });
    ASSERT_TRUE(received);
    ASSERT_TRUE(*received);
    EXPECT_EQ(**received, sample.text);

    std::optional<TextRecognition::Result<std::vector<Line>>> lines;
    TextRecognition::recognizeLines(sample.image, bothLanguages, &context,
                                    [&](auto result) { lines = std::move(result); });
    waitFor([&] { return lines.has_value(); });
    ASSERT_TRUE(lines && *lines);
    ASSERT_EQ((*lines)->size(), 1u);
    EXPECT_EQ((*lines)->front().text, sample.text);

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
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    // Gone after the result was posted, before it was handled.
    context = std::make_unique<QObject>();
    TextRecognition::recognize(sample.image, bothLanguages, context.get(), [&](auto) { ++calls; });
    QThreadPool::globalInstance()->waitForDone();
    context.reset();
    QCoreApplication::processEvents();

    // No context at all.
    TextRecognition::recognize(sample.image, bothLanguages, nullptr, [&](auto) { ++calls; });
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    EXPECT_EQ(calls, 0);
}

TEST(TextRecognitionEnginesTest, WarmedUpEnginesServeTheNextRecognitionAndAreLetGoWhenIdle)
{
    const auto kept = OcrEngines::idleTime();
    const auto waitForEngines = [](auto done) {
        QDeadlineTimer deadline(60'000);
        while (!done() && !deadline.hasExpired())
            QThread::msleep(10);
        return done();
    };
    OcrEngines::setIdleTime(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitForEngines([] { return OcrEngines::loadedEngines() == 0; }));

    OcrEngines::setIdleTime(std::chrono::minutes(10));
    TextRecognition::warmUp(bothLanguages);
    // An engine for each worker of a full page, in its language; a page's only worker needs
    // one of each.
    const int warmed = std::max(2, OcrEngines::maxEngines());
    ASSERT_TRUE(waitForEngines([&] { return OcrEngines::loadedEngines() == warmed; }));
    // Recognitions use the engines there are and load no more.
    const auto sample = oneLine("Wijzigingen opslaan in 2024");
    for (int i = 0; i < 3; ++i) {
        const auto text = TextRecognition::recognize(sample.image, bothLanguages);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, sample.text);
    }
    EXPECT_EQ(OcrEngines::loadedEngines(), warmed);

    // Idle for longer than the idle time: all let go.
    OcrEngines::setIdleTime(std::chrono::milliseconds(50));
    EXPECT_TRUE(waitForEngines([] { return OcrEngines::loadedEngines() == 0; }));
    // And loaded again when needed.
    const auto again = TextRecognition::recognize(sample.image, bothLanguages);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, sample.text);
    OcrEngines::setIdleTime(kept);
}

TEST(TextRecognitionEnginesTest, ALargePageIsSplitAlongTheGapsBetweenItsLines)
{
    // Two columns of lines: the pieces part the columns and the lines, in reading order.
    const auto page = interfacePage(16);
    QImage grey = OcrImage::flattenedGrey(page.image);
    OcrImage::normalize(grey);
    const auto xHeight = OcrImage::typicalXHeight(grey);
    ASSERT_TRUE(xHeight);
    const std::vector<QRect> pieces = OcrPieces::split(grey, *xHeight);
    EXPECT_GE(pieces.size(), static_cast<size_t>(page.text.count(QLatin1Char('\n')) + 1));
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_TRUE(grey.rect().contains(pieces[i]));
        EXPECT_LE(pieces[i].height(), 3 * *xHeight) << "piece " << i << " holds several lines";
        for (size_t j = 0; j < i; ++j) {
            EXPECT_FALSE(pieces[i].intersects(pieces[j]));
            EXPECT_TRUE(pieces[j].top() <= pieces[i].top() || pieces[j].left() < pieces[i].left());
        }
    }
    // Every dark pixel of text lies in a piece.
    int outside = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (grey.constScanLine(y)[x] < 128 &&
                std::none_of(pieces.begin(), pieces.end(),
                             [&](const QRect& piece) { return piece.contains(x, y); }))
                ++outside;
    EXPECT_LT(outside, 20);
}
