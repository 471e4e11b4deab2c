// Text capture of real windows, held against the engine's own command on the same screenshots:
// terminals, dialogs made of the toolkit's widgets and bold titles over body text, shown by real
// programs under a window manager and taken from the display. On every page the program reads
// at least as many characters right as the command (less half a point), no more lines that are
// no text, no line twice, as many signs of punctuation as the command keeps, no word without its
// first letter and no word split in two that the command reads whole.

#include "core/text/text_recognition.hpp"

#include "pictures.hpp"
#include "text_corpus.hpp"
#include "text_corpus_score.hpp"
#include "text_corpus_shots.hpp"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace omrel;
using namespace omrel::testing::corpus;

namespace {

// What the `tesseract` command reads from `image`, in English and Dutch as the program asks.
QString commandReading(const QImage& image)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("page.png"));
    if (!image.save(file))
        return {};
    QProcess command;
    // On one thread, as the tests read text.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral("tesseract"),
                  {file, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("eng+nld")});
    if (!command.waitForFinished(120000) || command.exitCode() != 0)
        return {};
    return QString::fromUtf8(command.readAllStandardOutput());
}

std::string described(const Score& score)
{
    QStringList parts;
    parts << QStringLiteral("%1 % right").arg(score.charactersRight(), 0, 'f', 2);
    parts << QStringLiteral("junk: [%1]").arg(score.junk.join(QStringLiteral(" | ")));
    parts << QStringLiteral("twice: [%1]").arg(score.repeated.join(QStringLiteral(" | ")));
    parts << QStringLiteral("first letter lost: [%1]").arg(score.firstLost.join(QLatin1Char(' ')));
    parts << QStringLiteral("split: [%1]").arg(score.split.join(QLatin1Char(' ')));
    return parts.join(QStringLiteral("; ")).toStdString();
}

} // namespace

TEST(TextCorpusTest, RealWindowsAreReadAtLeastAsWellAsByTheEnginesCommand)
{
    Shots shots(QStringLiteral(OMREL_SCREENCAPTURE), QStringLiteral(OMREL_TEXT_WINDOW));
    const QStringList languages = {QStringLiteral("en-US"), QStringLiteral("nl-NL")};
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.name.toStdString());
        QString error;
        const QImage shot = shots.take(page, error);
        ASSERT_FALSE(shot.isNull()) << error.toStdString();
        omrel::testing::writePicture(QStringLiteral("corpus_") + page.name, shot);

        const auto read = TextRecognition::recognize(shot, languages);
        ASSERT_TRUE(read.has_value());
        const QString command = commandReading(shot);
        ASSERT_FALSE(command.trimmed().isEmpty()) << "the tesseract command read nothing";

        const QStringList rows = page.rows();
        const Score ours = score(rows, *read);
        const Score theirs = score(rows, command);
        const std::string both = "program: " + described(ours) + "\ncommand: " + described(theirs) +
                                 "\nread:\n" + read->toStdString();
        EXPECT_GE(ours.charactersRight(), theirs.charactersRight() - 0.5) << both;
        EXPECT_LE(ours.junk.size(), theirs.junk.size()) << both;
        EXPECT_TRUE(ours.repeated.isEmpty()) << both;
        EXPECT_TRUE(ours.firstLost.isEmpty()) << both;
        for (const QString& word : ours.split)
            EXPECT_TRUE(theirs.split.contains(word)) << word.toStdString() << " split\n" << both;
        // Signs of punctuation: none dropped where the command keeps them. The engine itself
        // reads the odd one as another sign at the size the program reads text at ("~" as "-"),
        // so they are weighed all together.
        int kept = 0;
        int theirsKept = 0;
        QString fewer;
        for (const auto& [sign, count] : theirs.marks) {
            kept += ours.marks.at(sign);
            theirsKept += count;
            if (ours.marks.at(sign) < count)
                fewer += sign;
        }
        EXPECT_GE(kept, theirsKept) << "fewer of \"" << fewer.toStdString() << "\"\n" << both;
    }
}
