/*
 * Runs the marketing renderer as the command line would and checks its exit status, its two output
 * streams and the files it leaves. The fixture gives it a temporary home, a temporary scratch
 * folder and a capture function that returns a plain picture, so most tests open no editor window.
 * Each run writes after.png, before-after.png and editor.png in that order, and many tests lean on
 * it: a failure at one image leaves those before it in place. The tests at the end, and the one on
 * the desktop's theme, use the real window capture.
 */
#include "app/cli/marketing.hpp"

#include "app/cli/sample_screenshot.hpp"
#include "app/editor/editor_model.hpp"
#include "app/editor/editor_toolbar.hpp"
#include "app/shared/app_model.hpp"
#include "app_fixture.hpp"
#include "pictures.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPalette>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace omrel;
namespace Marketing = omrel::MarketingRenderer;

namespace {

// Twice 1380 by 880, the window's size at scale 1, which one of the failing captures below uses.
const QSize contentPixels(2760, 1760);

// A stand-in for the editor window: its content in one colour, the size the real one gives.
QImage plainContent()
{
    QImage image(contentPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x40, 0x80, 0xC0));
    return image;
}

// The folders are declared before the environment because it is built from their paths. A test may
// swap captureEditor before it calls run.
class MarketingTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    QTemporaryDir temp;
    QString out;
    QString err;
    Marketing::Environment environment{home.path(), temp.path(), [](const auto&) {
                                           return std::optional<QImage>(plainContent());
                                       }};

    int run(const QStringList& arguments)
    {
        // Emptied for each run, so a test that runs several times sees only the output of the last
        // one. The streams end with the call, which leaves everything written in the two strings.
        out.clear();
        err.clear();
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        return Marketing::run(arguments, outStream, errStream, environment);
    }

    QStringList scratchFolders() const
    {
        // Hidden and system entries are included so that a leftover of any kind is found, even a
        // broken link.
        return QDir(temp.path())
            .entryList({QStringLiteral("omrel-marketing-*")},
                       QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    static QStringList pngsUnder(const QString& folder)
    {
        QStringList found;
        QDir dir(folder);
        for (const QFileInfo& info :
             dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            // Links to folders are not entered, so the search stays inside the folder and cannot
            // go round in circles.
            if (info.isDir() && !info.isSymLink())
                found += pngsUnder(info.filePath());
            else if (info.fileName().endsWith(QStringLiteral(".png")))
                found += info.filePath();
        }
        return found;
    }
};

} // namespace

TEST(MarketingRenderer, IsRequestedByTheSwitchAnywhereEvenAsTheProgramPath)
{
    EXPECT_TRUE(Marketing::isRequested({"omrel", "--language", "nl", "--render-marketing", "x"}));
    EXPECT_TRUE(Marketing::isRequested({"--render-marketing"}));
    // The switch has to be an argument of its own; the form with "=x" attached does not count.
    EXPECT_FALSE(Marketing::isRequested({"omrel", "--self-test", "--render-marketing=x"}));
    EXPECT_FALSE(Marketing::isRequested({}));
}

TEST_F(MarketingTest, WithoutAnOutputFolderOnlyTheUsageLine)
{
    // In each case the place after the switch is missing, empty or taken by another switch. The
    // status is 2 here, while a run that fails while rendering gives 1.
    const QList<QStringList> cases = {
        {"omrel", "--render-marketing"},
        {"--render-marketing"},
        {"omrel", "--language", "nl", "--render-marketing"},
        {"omrel", "--render-marketing", "--language", "nl"}, // a switch is no folder
        {"omrel", "--render-marketing", ""},
    };
    const QString cwd = QDir::currentPath();
    // The working folder is listed before and after, because a switch mistaken for a relative
    // folder name would leave its files there.
    const QStringList before = QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QStringList& arguments : cases) {
        EXPECT_EQ(run(arguments), 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(err, Marketing::usage);
        EXPECT_TRUE(out.isEmpty());
    }
    EXPECT_TRUE(scratchFolders().isEmpty());
    EXPECT_TRUE(QDir(home.path()).isEmpty());
    EXPECT_EQ(QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

TEST_F(MarketingTest, WritesThreeImagesUnderTheHomeFolderInOrder)
{
    const QString folder = home.path() + QStringLiteral("/promo/2026");
    // No shell is involved, so the renderer itself must resolve "~" against the environment's
    // home. It also has to create the two missing folders and drop the trailing slash, since the
    // paths printed below have a single one.
    ASSERT_EQ(run({"omrel", "--render-marketing", "~/promo/2026/", "--language", "nl"}), 0)
        << err.toStdString();
    EXPECT_TRUE(err.isEmpty());

    struct Expected {
        QString name;
        QSize size; // none: the framed sample's own size
    };
    // The editor picture is the window's content with a margin of 96 pixels on each side: 2760 + 2
    // × 96 = 2952 and 1760 + 2 × 96 = 1952.
    const std::vector<Expected> expected = {
        {QStringLiteral("after.png"), {}},
        {QStringLiteral("before-after.png"), {3200, 1280}},
        {QStringLiteral("editor.png"), {2952, 1952}},
    };
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << out.toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        const QString path = folder + u'/' + expected[i].name;
        QImageReader reader(path);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        omrel::testing::writePicture(QStringLiteral("marketing-nl-") + expected[i].name.chopped(4),
                                     image);
        // A default QSize is invalid, so after.png is checked for everything except its size.
        if (expected[i].size.isValid()) {
            EXPECT_EQ(image.size(), expected[i].size) << expected[i].name.toStdString();
        }
        // PNG stores dots per metre: 144 / 0.0254 is 5669.3, kept as a whole number.
        EXPECT_EQ(image.dotsPerMeterX(), 5669); // 144 dpi
        // The size in the message is compared with the picture read back from disk, and the index
        // ties each line to its place in the order of writing.
        EXPECT_EQ(
            lines[qsizetype(i)],
            QStringLiteral("Wrote %1 (%2×%3 px)").arg(path).arg(image.width()).arg(image.height()));
    }
    EXPECT_TRUE(scratchFolders().isEmpty());
}

TEST_F(MarketingTest, TheEditorIsOpenedOnTheDemonstrationWithThrowAwaySettings)
{
    // The checks sit inside the capture function, so this flag is needed to prove that they ran at
    // all.
    bool called = false;
    environment.captureEditor = [&](const std::shared_ptr<EditorModel>& model) {
        called = true;
        OmrelDocument expected = SampleScreenshot::document(AppLanguage::nl);
        // The ids from a second call of document need not match those in the model, so they are
        // copied over and the comparison covers the rest. A model with too few annotations makes
        // at() throw.
        for (size_t i = 0; i < expected.annotations.size(); ++i)
            expected.annotations[i].id = model->doc().annotations.at(i).id;
        EXPECT_EQ(model->doc(), expected);
        EXPECT_EQ(model->tool(), Tool::arrow);
        EXPECT_TRUE(model->canUndo());
        EXPECT_EQ(model->app().strings().language, AppLanguage::nl);
        // A fixed moment rather than the time of the run, so the picture does not change from day
        // to day.
        EXPECT_EQ(model->createdAt().toSecsSinceEpoch(), 1'796'652'201);
        EXPECT_EQ(model->source().scale, 2);
        // The remembered style went into the scratch folder, which the run removes.
        const QString data = model->app().store().directory();
        EXPECT_TRUE(data.startsWith(temp.path() + QStringLiteral("/omrel-marketing-")));
        // The file must exist now, while the run is still going; after the run the scratch folder
        // is checked to be gone.
        EXPECT_TRUE(QFile::exists(model->app().store().settingsFile()));
        return std::optional<QImage>(plainContent());
    };
    ASSERT_EQ(run({"omrel", "--render-marketing", home.path(), "--language", "nl"}), 0);
    EXPECT_TRUE(called);
    EXPECT_TRUE(scratchFolders().isEmpty());

    // Framed with a transparent margin and a shadow beneath.
    const QImage editor(home.path() + QStringLiteral("/editor.png"));
    // This pixel lies near the corner, well inside the margin of 96, while (1476, 976) on the next
    // line is the exact centre of the picture and shows the content's colour.
    EXPECT_EQ(qAlpha(editor.pixel(2, 2)), 0);
    EXPECT_EQ(editor.pixelColor(1476, 976), QColor(0x40, 0x80, 0xC0));
    // The close button, drawn in only where the toolbar leaves room for the window buttons
    // instead of starting with its tools right at the edge.
    const bool buttonsFit = EditorToolbar::leadingSpace >= 76;
    // Without the margin this is (40, 52) in the content. If the button is not drawn, the
    // content's plain colour shows there.
    EXPECT_EQ(editor.pixelColor(136, 148),
              buttonsFit ? QColor(0xFF, 0x5F, 0x57) : QColor(0x40, 0x80, 0xC0));
    // The content ends at row 96 + 1760 = 1856, so row 1912 is 56 pixels below the window: there
    // the shadow must be visible but at most a quarter opaque.
    const int shadowAlpha = qAlpha(editor.pixel(1476, 1952 - 40));
    EXPECT_GT(shadowAlpha, 0);
    EXPECT_LT(shadowAlpha, 64);
}

TEST_F(MarketingTest, TheEditorIsDrawnLightWhateverTheDesktopsTheme)
{
    // A dark desktop theme, as a platform theme gives it to the application.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    for (const auto& [role, color] : {std::pair{QPalette::Window, QColor(30, 30, 32)},
                                      {QPalette::WindowText, Qt::white},
                                      {QPalette::Base, QColor(20, 20, 22)},
                                      {QPalette::Text, Qt::white},
                                      {QPalette::Button, QColor(50, 50, 54)},
                                      {QPalette::ButtonText, Qt::white}})
        dark.setColor(role, color);
    QApplication::setPalette(dark);

    environment.captureEditor = Marketing::windowCapture();
    const QString folder = home.path() + QStringLiteral("/promo");
    const int status = run({"omrel", "--render-marketing", folder});
    const bool restored = QApplication::palette() == dark;
    // The old palette is put back before the first ASSERT, because a failing one leaves the test
    // at once and would hand the dark palette to the tests that follow. The comparison above has
    // to come first, while the dark one should still be in force.
    QApplication::setPalette(before);
    ASSERT_EQ(status, 0) << err.toStdString();
    EXPECT_TRUE(restored); // the desktop's own appearance again after the run

    const QImage editor(folder + QStringLiteral("/editor.png"));
    ASSERT_EQ(editor.size(), QSize(2952, 1952));
    omrel::testing::writePicture(QStringLiteral("marketing-editor-dark-desktop"), editor);
    // The window's own background: beside the toolbar's last item, and under the sidebar's
    // sections at its foot (the window's content starts at 96, 96).
    for (const QPoint at : {QPoint(96 + 2760 - 8, 96 + 8), QPoint(96 + 2760 - 40, 96 + 1760 - 8)})
        EXPECT_GT(QColor(editor.pixel(at)).lightnessF(), 0.85) << at.x() << "," << at.y();
}

TEST_F(MarketingTest, LanguageIsDutchOnlyForExactlyNl)
{
    // Without an editor picture the run stops after the first two images, which is enough to
    // tell the languages apart.
    environment.captureEditor = [](const auto&) { return std::optional<QImage>(); };
    // Gives the bytes of before-after.png for a set of trailing arguments. Each run writes to the
    // same folder, so the file read is the one just replaced, and status 1 is the expected outcome
    // without an editor picture.
    const auto sideBySide = [&](const QStringList& tail) {
        const QString folder = home.path() + QStringLiteral("/out");
        EXPECT_EQ(run(QStringList{"omrel", "--render-marketing", folder} + tail), 1);
        QFile file(folder + QStringLiteral("/before-after.png"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    const QByteArray dutch = sideBySide({"--language", "nl"});
    const QByteArray english = sideBySide({"--language", "en"});
    EXPECT_NE(dutch, english);
    // Comparing whole files works because equal input gives equal bytes. The match is exact, so
    // "NL" falls back to English, as do an unknown language and a switch without a value.
    EXPECT_EQ(sideBySide({"--language", "NL"}), english);
    EXPECT_EQ(sideBySide({"--language", "de"}), english);
    EXPECT_EQ(sideBySide({"--language"}), english);
    EXPECT_EQ(sideBySide({}), english);
    // When the switch is given twice, the first one counts.
    EXPECT_EQ(sideBySide({"--language", "nl", "--language", "en"}), dutch);
}

TEST_F(MarketingTest, AnEditorWithoutAFinishedPictureFailsAfterTwoImages)
{
    // A capture can fail by giving nothing, a null image or an image of the wrong size. The last
    // has half the width and height that are needed, and it must be refused rather than scaled up.
    const QList<std::optional<QImage>> captures = {
        std::nullopt,
        QImage(),                                               // null
        QImage(1380, 880, QImage::Format_ARGB32_Premultiplied), // drawn at scale 1
    };
    for (const std::optional<QImage>& capture : captures) {
        environment.captureEditor = [&](const auto&) { return capture; };
        // A new folder for each capture, so that the missing editor.png below cannot be explained
        // or hidden by an earlier round.
        QTemporaryDir folder;
        ASSERT_EQ(run({"omrel", "--render-marketing", folder.path()}), 1);
        EXPECT_EQ(err, QStringLiteral("marketing render failed: noImage(\"editor\")\n"));
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Wrote ") + folder.path() + "/after.png ("));
        EXPECT_EQ(lines[1],
                  QStringLiteral("Wrote %1/before-after.png (3200×1280 px)").arg(folder.path()));
        EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/editor.png")));
        EXPECT_TRUE(scratchFolders().isEmpty());
    }
}

TEST_F(MarketingTest, AnOutputPathThatIsAFileFailsWithTheSystemsReason)
{
    const QString file = home.path() + QStringLiteral("/taken");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // Once the file stands where the folder should be, and once it stands in the middle of the
    // path. In both cases the message names the path that was asked for, followed by the system's
    // reason.
    for (const QString& target : {file, file + QStringLiteral("/inside")}) {
        EXPECT_EQ(run({"omrel", "--render-marketing", target}), 1);
        EXPECT_TRUE(err.startsWith(QStringLiteral("marketing render failed: ") + target + ": "))
            << err.toStdString();
        EXPECT_TRUE(err.endsWith('\n'));
        EXPECT_EQ(err.count('\n'), 1);
        EXPECT_TRUE(out.isEmpty());
    }
    // Looks below the whole home folder, in case an image was written beside the target instead.
    EXPECT_TRUE(pngsUnder(home.path()).isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep");
    EXPECT_TRUE(scratchFolders().isEmpty());
}

TEST_F(MarketingTest, ALinkPlantedInTheOutputFolderIsNeitherFollowedNorReplaced)
{
    // A folder others may write into, such as one in /tmp: a link there leads to a file of the
    // user's own.
    const QString victim = home.path() + QStringLiteral("/victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    const QStringList names = {"after.png", "before-after.png", "editor.png"};
    // The index of the planted link is also the number of images finished before it: with the link
    // at after.png nothing is reported as written, with it at editor.png two are.
    for (qsizetype planted = 0; planted < names.size(); ++planted) {
        SCOPED_TRACE(names[planted].toStdString());
        QTemporaryDir shared;
        const QString link = shared.path() + u'/' + names[planted];
        ASSERT_EQ(
            ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()),
            0);
        EXPECT_EQ(run({"omrel", "--render-marketing", shared.path()}), 1);
        EXPECT_EQ(err.toStdString(), (QStringLiteral("marketing render failed: ") + link +
                                      QStringLiteral(": A symbolic link stands in its place\n"))
                                         .toStdString());
        EXPECT_EQ(out.count(QStringLiteral("Wrote ")), planted) << "the images before it stay";
        // The link must still be a link to the same file, and the file behind it must keep its
        // content: writing through it would change the second, replacing it the first.
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), victim);
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "keep");
        // Nothing else was left there, not even a temporary file.
        EXPECT_EQ(
            QDir(shared.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDir::Name)
                .join(' ')
                .toStdString(),
            names.mid(0, planted + 1).join(' ').toStdString());
    }
    EXPECT_TRUE(scratchFolders().isEmpty());

    // A plain file there is replaced, as before.
    QTemporaryDir folder;
    const QString after = folder.path() + QStringLiteral("/after.png");
    {
        QFile file(after);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an older picture");
    }
    ASSERT_EQ(run({"omrel", "--render-marketing", folder.path()}), 0) << err.toStdString();
    // The old content was no image at all, so a picture that loads proves that the file was
    // replaced.
    EXPECT_FALSE(QImage(after).isNull());
}

TEST(MarketingRenderer, ErrorsDescribeThemselvesByCaseAndPayload)
{
    using namespace MarketingRenderer::render_error;
    EXPECT_EQ(Marketing::describe(NoImage{"after"}), QStringLiteral("noImage(\"after\")"));
    // Quotes and newlines in the path are escaped, which keeps the message on one line and shows
    // where the path ends.
    EXPECT_EQ(Marketing::describe(CannotWrite{"/tmp/a \"b\"\n.png"}),
              QStringLiteral("cannotWrite(\"/tmp/a \\\"b\\\"\\n.png\")"));
}

TEST(MarketingRenderer, AnImageWithoutPngDataIsNotWritten)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/after.png");
    QString out;
    QTextStream stream(&out);
    // A null image has no PNG data, so the call must fail before it creates the file or reports a
    // "Wrote" line.
    const auto written = Marketing::writePNG(QImage(), path, stream);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), QStringLiteral("cannotWrite(\"%1\")").arg(path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(out.isEmpty());
}

namespace {

// Adds nothing to AppFixture, which supplies app and opened; the name of its own gives these tests
// a suite of their own.
class EditorWindowCapture : public AppFixture {};

} // namespace

TEST_F(EditorWindowCapture, TheRealWindowIsCapturedWholeAtTwiceItsSize)
{
    const auto model = EditorModel::create(
        SourceImage(SampleScreenshot::image(AppLanguage::en), SampleScreenshot::scale), app,
        opened);
    // The document goes in as an edit and the arrow tool is chosen, which matches the state that a
    // full run hands to its capture function.
    model->edit([](OmrelDocument& doc) { doc = SampleScreenshot::document(AppLanguage::en); });
    model->setTool(Tool::arrow);

    // windowCapture returns the capture function, which is then called with the model.
    const std::optional<QImage> content = Marketing::windowCapture()(model);
    ASSERT_TRUE(content);
    omrel::testing::writePicture(QStringLiteral("marketing-editor-window"), *content);
    // The size is settled first because the corner points below are written for exactly this size.
    ASSERT_EQ(content->size(), contentPixels);

    // The window's own surfaces cover all of it, and the toolbar, the framed sample and the
    // sidebar give it far more than a few colours.
    for (const QPoint corner : {QPoint(0, 0), QPoint(2759, 0), QPoint(0, 1759), QPoint(2759, 1759)})
        EXPECT_EQ(qAlpha(content->pixel(corner)), 255);
    QSet<QRgb> colors;
    // Every third pixel in both directions gives 920 × 587 samples, enough to count colours
    // without reading all of the nearly five million pixels.
    for (int y = 0; y < content->height(); y += 3) {
        for (int x = 0; x < content->width(); x += 3)
            colors.insert(content->pixel(x, y));
    }
    EXPECT_GT(colors.size(), 2000);
}

TEST_F(EditorWindowCapture, AWindowWhoseCanvasDrewNothingGivesNoPicture)
{
    // A screenshot that cannot be prepared is never drawn, so the window never finishes.
    const auto model = EditorModel::create(SourceImage(QImage(), 2), app, opened);
    // The result is an empty optional and not a half-drawn picture; a run turns that into the
    // noImage("editor") failure tested above.
    EXPECT_FALSE(Marketing::windowCapture()(model));
}
