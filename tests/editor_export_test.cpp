/*
 * Checks what leaves an editor: the pixel size it announces, the prepared and exported images, the
 * clipboard, saved and dragged-out files, and recognized text. The fixture hands each editor a
 * clipboard, a save dialog and a recognizer that only record what they are asked. A test calls the
 * editor, inspects the record, and then finishes the job itself with answer() or deliver(), so
 * settings can change or the editor can close in between. One test puts Qt's own file dialog in
 * place of the scripted one, and one the system's recognizer, while the clipboard stays the
 * recording one.
 */
#include "app/editor/editor_model.hpp"
#include "text_image.hpp"

#include "app_fixture.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <ostream>

#include <utility>
#include <vector>

using namespace omrel;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// QSizeF. The macros open that namespace when Qt was built inside one and expand to nothing
// otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QSizeF& size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}
QT_END_NAMESPACE

namespace {

class FakeClipboard final : public Clipboard {
public:
    void setContents(std::unique_ptr<QMimeData> contents) override
    {
        // Takes ownership and destroys the contents held before, so only the last copy can be
        // inspected.
        held = std::move(contents);
        ++sets;
    }
    std::unique_ptr<QMimeData> held;
    // Tells a second write of equal contents from no write, which looking at the held data alone
    // could not.
    int sets = 0;
};

// Records what the editor asks and answers when the test says so.
class ScriptedSaveDialog final : public SaveDialog {
public:
    // Returns without calling done. The save stays open until answer(), which gives a test time to
    // change settings or drop the editor first.
    void run(const SaveRequest& request, QWidget* window,
             std::function<void(std::optional<QString>)> done) override
    {
        requests.push_back(request);
        windows.push_back(window);
        // A second run() before an answer replaces the earlier callback, which is then never
        // called.
        pending = std::move(done);
    }
    // ASSERT_TRUE needs a function that returns void. On failure it leaves only this function, and
    // the calling test goes on.
    void answer(const std::optional<QString>& path)
    {
        ASSERT_TRUE(pending) << "the dialog was not opened";
        // The callback is taken out before it runs. If it opens the dialog again, the new callback
        // is kept, and a second answer to the same request fails the assertion above.
        std::exchange(pending, nullptr)(path);
    }
    // Grows in step with windows: the same index in both belongs to the same request.
    std::vector<SaveRequest> requests;
    std::vector<QWidget*> windows;
    std::function<void(std::optional<QString>)> pending;
};

// One call of the recognizer, with what is needed to finish it later. It stays in the fixture's
// list after delivery, and so does its copy of the completion.
struct Recognition {
    QImage image;
    QStringList languages;
    // Not owned. It has to be alive when deliver() runs, since the queued call is posted to it.
    QObject* context;
    TextRecognition::Completion<QString> completion;

    // As the real recognizer hands a result over: queued on the context's thread.
    void deliver(TextRecognition::Result<QString> result) const
    {
        // The lambda holds its own copies of the completion and the result, so the queued call
        // does not depend on this record, which moves when the fixture's vector grows.
        QMetaObject::invokeMethod(
            context, [completion = completion, result] { completion(result); },
            Qt::QueuedConnection);
        // Runs the queued call before returning, so a test can check the outcome on its next line.
        QCoreApplication::processEvents();
    }
};

QImage filled(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Fine stripes of strong colours: any redaction changes them.
QImage stripes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The cells are 2 pixels wide and 3 high. In row 0, x = 0 and 1 give 0 and the green colour, x
    // = 2 and 3 give 1 and the red one; from row 3 on the two swap places.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (x / 2 + y / 3) % 2 ? qRgb(220, 20, 40) : qRgb(10, 200, 90));
    return image;
}

Annotation redaction(Rect rect, RedactStyle style = RedactStyle::pixelate)
{
    // The rectangle is in points of the uncropped image, not in pixels. Each call makes a new
    // identifier, so two redactions of the same area are still different annotations.
    return Annotation{newIdentifier(), shape::Redact{rect, style}, RGBA::white, StrokeSize::medium};
}

double pointsWide(const QImage& image)
{
    // Dots per metre times 0.0254 is dots per inch, and a point is 1/72 inch. For 2000 pixels at
    // 144 dots per inch the image holds the whole number 5669, which gives about 1000.05 points;
    // callers therefore compare with a tolerance.
    return image.width() * 72.0 / (image.dotsPerMeterX() * 0.0254);
}

double pointsHigh(const QImage& image)
{
    return image.height() * 72.0 / (image.dotsPerMeterY() * 0.0254);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that is missing or cannot be opened reads as empty, the same as an empty file.
    // Callers compare with contents that are not empty, so either one fails their check.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class EditorExportTest : public AppFixture {
protected:
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<ScriptedSaveDialog> dialog = std::make_shared<ScriptedSaveDialog>();
    // Only a path: setting up the fixture must not create the folder, since one test checks that
    // it is still absent after a failed drag-out.
    QString temporaryRoot = temp.path() + QStringLiteral("/Omrel");
    std::shared_ptr<TemporaryFolder> temporaryFolder =
        std::make_shared<PrivateTemporaryFolder>(temporaryRoot);
    // Grows with each recognition, which can move the elements. A reference into it is good only
    // until the next one starts.
    std::vector<Recognition> recognitions;

    // Copies the shared pointers as they are at the call, so a member replaced later reaches only
    // editors made afterwards. The recognizer captures the fixture, which has to outlive its use.
    EditorServices services()
    {
        return EditorServices{clipboard, dialog, temporaryFolder,
                              [this](const QImage& image, const QStringList& languages,
                                     QObject* context, TextRecognition::Completion<QString> done) {
                                  // The completion is stored and not called, so the editor keeps
                                  // reading until the test delivers a result.
                                  recognitions.push_back({image, languages, context, done});
                              }};
    }

    // The default source of 800 by 600 pixels at two pixels a point is 400 by 300 points. Crops
    // and annotations in these tests are given in points.
    std::shared_ptr<EditorModel> makeEditor(QImage image = stripes(800, 600), double scale = 2)
    {
        return EditorModel::create(SourceImage(std::move(image), scale), app, opened, services());
    }

    QString defaultName(ExportFormat format) const
    {
        return FileNaming::defaultName(opened, format, AppLanguage::en,
                                       QTimeZone::systemTimeZone());
    }

    void setExport(ExportFormat format, ExportScale scale)
    {
        // Goes through the application model, so editors that already exist export with the new
        // values too.
        app.update([&](AppSettings& s) {
            s.exportFormat = format;
            s.exportScale = scale;
        });
    }
};

TEST_F(EditorExportTest, TheExportHasThePixelSizeTheEditorShows)
{
    const auto editor = makeEditor();
    struct Case {
        SizePreset preset;
        ExportScale scale;
        std::optional<Rect> crop;
    };
    // The fractional crop tests the rounding: at two pixels a point it measures 246.6 by 155.4
    // pixels, and the announced size and the real image have to round it alike. The 300 by 40 crop
    // puts a very wide image on a square canvas.
    const Case cases[] = {
        {SizePreset::free, ExportScale::x1, std::nullopt},
        {SizePreset::free, ExportScale::x2, std::nullopt},
        {SizePreset::free, ExportScale::x2, Rect(10.5, 20.25, 123.3, 77.7)},
        {SizePreset::square, ExportScale::x2, Rect(10, 20, 300, 40)},
        {SizePreset::widescreen, ExportScale::x1, std::nullopt},
    };
    for (const Case& c : cases) {
        setExport(ExportFormat::png, c.scale);
        editor->edit([&](OmrelDocument& doc) {
            // Preset and crop are both set in each case, because the cases share one editor and
            // would otherwise inherit from the one before.
            doc.style.sizePreset = c.preset;
            doc.crop = c.crop;
        });
        const QSizeF size = editor->outputPixelSize();
        const auto image = editor->exportImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(QSizeF(image->size()), size) << int(c.preset) << " at " << int(c.scale);
    }
    setExport(ExportFormat::png, ExportScale::x2);
    editor->setSizePreset(SizePreset::square);
    // The square preset fixes the size by itself: the 4 by 3 source does not show in it.
    EXPECT_EQ(editor->outputPixelSize(), QSizeF(2160, 2160));

    // Free: the canvas in points times the factor, rounded.
    editor->setSizePreset(SizePreset::free);
    const auto prepared = editor->preparedImage(editor->doc());
    ASSERT_TRUE(prepared);
    const QSizeF canvas = Renderer::layout(*prepared, editor->doc().style).canvasSize;
    // Each side is rounded separately and halves go away from zero: a canvas 100.25 points wide
    // would be 200.5 pixels at this factor and come out as 201.
    EXPECT_EQ(editor->outputPixelSize(),
              QSizeF(roundHalfAway(canvas.width() * 2), roundHalfAway(canvas.height() * 2)));
}

TEST_F(EditorExportTest, ThePreparedImageIsReusedUntilItsKeyChanges)
{
    const auto editor = makeEditor();
    const auto first = editor->preparedImage(editor->doc());
    ASSERT_TRUE(first);
    editor->setSizePreset(SizePreset::square); // style alone: same key
    // Copies of a QImage share their cache key until one is modified, and a newly made image gets
    // another. Equal keys therefore mean that the image was reused and not prepared again with
    // equal pixels.
    EXPECT_EQ(editor->preparedImage(editor->doc())->image.cacheKey(), first->image.cacheKey());

    // The crop tool's pair of lookups, uncropped for the canvas and cropped for the pixel
    // count, keep both preparations.
    editor->edit([](OmrelDocument& doc) { doc.crop = Rect(0, 0, 100, 100); });
    const auto cropped = editor->preparedImage(editor->doc());
    EXPECT_EQ(cropped->image.size(), QSize(200, 200));
    // A local copy without the crop: the lookup is made for it while the editor's own document
    // stays cropped.
    OmrelDocument shown = editor->doc();
    shown.crop.reset();
    // A cache with a single entry would have dropped the uncropped image when the cropped one was
    // prepared, and would return a new key here.
    EXPECT_EQ(editor->preparedImage(shown)->image.cacheKey(), first->image.cacheKey());
    EXPECT_EQ(editor->preparedImage(editor->doc())->image.cacheKey(), cropped->image.cacheKey());

    editor->add(redaction(Rect(10, 10, 50, 50)));
    EXPECT_NE(editor->preparedImage(editor->doc())->image.cacheKey(), cropped->image.cacheKey());
}

TEST_F(EditorExportTest, CopyingPutsPngAndTiffAtTheirSizeInPointsWhateverTheFormat)
{
    setExport(ExportFormat::jpeg, ExportScale::x2);
    const auto editor = makeEditor(filled(1000, 500, QColor(30, 90, 200)), 1);
    // Without padding the canvas is the image itself, 1000 by 500 points at scale 1. The factor of
    // two then gives 2000 by 1000 pixels, while the size in points has to stay as it was.
    editor->edit([](OmrelDocument& doc) { doc.style.padding = 0; });
    QSignalSpy statusChanged(editor.get(), &EditorModel::statusChanged);

    editor->copyToClipboard();

    ASSERT_EQ(clipboard->sets, 1);
    const QByteArray png = clipboard->held->data(QStringLiteral("image/png"));
    const QByteArray tiff = clipboard->held->data(QStringLiteral("image/tiff"));
    // The setting asks for JPEG, so the PNG signature shows that copying does not follow the
    // export format.
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage fromPng = QImage::fromData(png, "png");
    const QImage fromTiff = QImage::fromData(tiff, "tiff");
    EXPECT_EQ(fromPng.size(), QSize(2000, 1000));
    EXPECT_EQ(fromTiff.size(), QSize(2000, 1000));
    for (const QImage& image : {fromPng, fromTiff}) {
        EXPECT_NEAR(pointsWide(image), 1000, 0.5);
        EXPECT_NEAR(pointsHigh(image), 500, 0.5);
    }
    // QImage counts images of different pixel formats as unequal, and the two readers may choose
    // different ones, so both are converted first.
    EXPECT_EQ(fromTiff.convertToFormat(QImage::Format_ARGB32),
              fromPng.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(editor->status(), QStringLiteral("Copied to the clipboard."));
    EXPECT_FALSE(editor->statusIsError());
    EXPECT_EQ(statusChanged.count(), 1);
}

// A null image stands for a source that cannot be prepared. The drag-out is checked first because
// it must leave no status, whereas the two copies that follow each set one.
TEST_F(EditorExportTest, AnImageThatCannotBePreparedIsNeitherCopiedNorDragged)
{
    const auto editor = makeEditor(QImage(), 1);
    // A default QSizeF is the invalid size, -1 by -1, and not 0 by 0.
    EXPECT_EQ(editor->outputPixelSize(), QSizeF());
    EXPECT_FALSE(editor->exportImage());
    EXPECT_FALSE(editor->exportData());

    EXPECT_FALSE(editor->temporaryExportFile());
    EXPECT_FALSE(editor->status()) << "a failed drag-out shows nothing";
    EXPECT_FALSE(QFileInfo::exists(temporaryRoot));

    editor->copyToClipboard();
    EXPECT_EQ(clipboard->sets, 0);
    EXPECT_EQ(editor->status(), QStringLiteral("Could not copy the image."));
    EXPECT_TRUE(editor->statusIsError());

    editor->copyText();
    // The failure has to come before the recognizer is called and before the reading state is set.
    // No result would ever arrive to end that state.
    EXPECT_TRUE(recognitions.empty());
    EXPECT_FALSE(editor->isRecognizing());
    EXPECT_EQ(editor->status(), QStringLiteral("Text recognition did not succeed."));
}

TEST_F(EditorExportTest, SavingWritesTheFormatOfWhenTheDialogOpenedAndRemembersTheFolder)
{
    setExport(ExportFormat::jpeg, ExportScale::x1);
    const auto editor = makeEditor();
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    // Only the folder of this request is used: where the dialog starts when no folder is
    // remembered. It depends on the machine's desktop folders, so it is computed here and not
    // written out.
    const auto nowhere = SaveDialogs::request(opened, ExportFormat::jpeg, AppLanguage::en,
                                              QTimeZone::utc(), std::nullopt, desktops)
                             .folder;

    editor->save();
    ASSERT_EQ(dialog->requests.size(), 1u);
    EXPECT_EQ(dialog->requests[0],
              (SaveRequest{defaultName(ExportFormat::jpeg), ExportFormat::jpeg, nowhere}));
    EXPECT_EQ(dialog->windows[0], nullptr);

    // The setting changes while the dialog is open.
    setExport(ExportFormat::png, ExportScale::x1);
    const QString folder = temp.path() + QStringLiteral("/Shots");
    ASSERT_TRUE(QDir().mkdir(folder));
    dialog->answer(folder + QStringLiteral("/shot.jpg"));

    const QByteArray written = readFile(folder + QStringLiteral("/shot.jpg"));
    // The file is JPEG although the setting now says PNG. The format belongs to the request, so
    // the contents match the name the dialog proposed.
    EXPECT_TRUE(written.startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(written).size(), editor->outputPixelSize().toSize());
    EXPECT_EQ(app.settings().lastSaveFolder, folder);
    // Reading the store again shows that the folder reached the settings file and not only the
    // model in memory.
    EXPECT_EQ(store.loadSettings().lastSaveFolder, folder);
    EXPECT_EQ(editor->status(), QStringLiteral("Saved “shot.jpg”."));
    EXPECT_FALSE(editor->statusIsError());

    editor->save();
    EXPECT_EQ(dialog->requests.back().folder, folder);
    EXPECT_EQ(dialog->requests.back().format, ExportFormat::png);
    // Cancels the open request, so that the next save starts with nothing pending.
    dialog->answer(std::nullopt);

    // A remembered folder that has gone since is not offered.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    editor->save();
    EXPECT_EQ(dialog->requests.back().folder, nowhere);
}

TEST_F(EditorExportTest, CancellingOrClosingBeforeTheAnswerChangesNothing)
{
    auto editor = makeEditor();
    const AppSettings before = app.settings();
    QSignalSpy statusChanged(editor.get(), &EditorModel::statusChanged);
    editor->save();
    dialog->answer(std::nullopt);
    EXPECT_EQ(statusChanged.count(), 0);
    EXPECT_FALSE(editor->status());
    EXPECT_EQ(app.settings(), before);

    editor->save();
    // Drops the test's only reference while the dialog still holds the callback. Unlike a text
    // copy, which finishes after its window has closed, a late answer to a save must write
    // nothing.
    editor.reset();
    const QString path = temp.path() + QStringLiteral("/late.png");
    dialog->answer(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(app.settings(), before);
}

// Qt's file dialog as the user meets it: the test types a name into it, presses Return and
// answers the question about replacing a file, if one comes.
class FileDialogDriver {
public:
    static QFileDialog* open()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            // A closed dialog may still be among the top-level widgets until it is deleted, so
            // only a visible one counts as open.
            if (dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // Returns the question asked, or none.
    static std::optional<QString> typeAndSave(QFileDialog* dialog, const QString& name,
                                              QMessageBox::StandardButton answer)
    {
        // The object name of the name field in Qt's own widget dialog, so the driver depends on
        // that dialog being used and not the platform's.
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_TRUE(field);
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded above and the function is left by hand.
        if (!field)
            return std::nullopt;
        // The user types into the name field and presses Return there: the field has the
        // focus.
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        field->setFocus();
        field->setText(name);
        std::optional<QString> question;
        // Context of the timer. If the timer has not fired when this function ends, destroying the
        // context cancels it, and the lambda never touches locals that are gone.
        QObject scope;
        // Has to be set before the key press: the question runs its own event loop, so keyClick()
        // returns only once the box is closed, and the timer closes it from inside that loop.
        // Without a question it finds no message box and does nothing.
        QTimer::singleShot(0, &scope, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                question = box->text();
                box->button(answer)->click();
            }
        });
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
        return question;
    }
};

TEST_F(EditorExportTest, TheFileWrittenIsTheFileTheDialogAskedAbout)
{
    struct Case {
        ExportFormat format;
        QStringList existing;
        const char* typed;
        const char* written;
    };
    // The final name is the typed one plus the format's extension unless it already ends in it,
    // whatever the case. For JPEG, "x.png" becomes "x.png.jpg", so the question has to be about
    // that file while "x.png" stays as it is.
    const Case cases[] = {
        {ExportFormat::png, {"shot.v2.png"}, "shot.v2", "shot.v2.png"},
        {ExportFormat::jpeg, {"x.png", "x.png.jpg"}, "x.png", "x.png.jpg"},
        {ExportFormat::png, {"Shot.PNG"}, "Shot.PNG", "Shot.PNG"},
        {ExportFormat::jpeg, {"a.jpg"}, "a", "a.jpg"},
        // Nothing of the final name: nothing to ask, and the file of the typed name stays.
        {ExportFormat::png, {"shot.v3"}, "shot.v3", "shot.v3.png"},
        {ExportFormat::jpeg, {"y.png"}, "y.png", "y.png.jpg"},
    };
    const QByteArray old("old contents");
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A folder for each case, so that no file of an earlier case can raise a question in a
        // later one.
        const QString folder = temp.path() + QStringLiteral("/Save%1").arg(++number);
        ASSERT_TRUE(QDir().mkdir(folder));
        for (const QString& name : c.existing) {
            QFile file(folder + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        }
        // Checks the old contents of the other files and the exact list of names, which also
        // catches stray files. The excepted name is taken out of both lists, as it may or may not
        // have existed before; an empty name excepts nothing.
        const auto untouched = [&](const QString& except) {
            QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
            for (const QString& name : c.existing) {
                if (name != except) {
                    EXPECT_EQ(readFile(folder + u'/' + name), old) << name.toStdString();
                }
            }
            names.removeAll(except);
            QStringList expected = c.existing;
            expected.removeAll(except);
            expected.sort();
            EXPECT_EQ(names, expected);
        };
        app.update([&](AppSettings& s) {
            s.exportFormat = c.format;
            // The dialog opens in the remembered folder, and the bare typed name is resolved
            // there.
            s.lastSaveFolder = folder;
        });
        const auto editor =
            EditorModel::create(SourceImage(stripes(80, 60), 1), app, opened,
                                EditorServices{clipboard, std::make_shared<FileSaveDialog>(),
                                               temporaryFolder, nullptr});
        const QString written = QString::fromUtf8(c.written);
        // Decided by the final name, not the typed one: "shot.v3" exists but "shot.v3.png" does
        // not, so no question may come.
        const bool replaces = c.existing.contains(written);

        // Declining the question writes nothing, and closing the dialog then neither.
        if (replaces) {
            editor->save();
            QFileDialog* fileDialog = FileDialogDriver::open();
            ASSERT_TRUE(fileDialog);
            const auto question = FileDialogDriver::typeAndSave(
                fileDialog, QString::fromUtf8(c.typed), QMessageBox::No);
            ASSERT_TRUE(question) << "an existing file is never replaced unasked";
            EXPECT_TRUE(question->startsWith(written + QStringLiteral(" already exists")))
                << question->toStdString();
            ASSERT_EQ(FileDialogDriver::open(), fileDialog) << "declining keeps the dialog open";
            fileDialog->reject();
            // Lets the rejected dialog finish before the second save opens another.
            QCoreApplication::processEvents();
            untouched(QString());
            EXPECT_FALSE(editor->status());
        }

        editor->save();
        QFileDialog* fileDialog = FileDialogDriver::open();
        ASSERT_TRUE(fileDialog);
        const auto question =
            FileDialogDriver::typeAndSave(fileDialog, QString::fromUtf8(c.typed), QMessageBox::Yes);
        EXPECT_EQ(question.has_value(), replaces);
        EXPECT_FALSE(FileDialogDriver::open());
        const QByteArray data = readFile(folder + u'/' + written);
        // The signature shows that the old text was replaced by a real image in the chosen format.
        EXPECT_TRUE(data.startsWith(c.format == ExportFormat::png ? "\x89PNG" : "\xFF\xD8"));
        untouched(written);
        EXPECT_EQ(editor->status(), QStringLiteral("Saved \u201C%1\u201D.").arg(written));
    }
}

TEST_F(EditorExportTest, SaveFailuresAreReportedAsSaveFailures)
{
    const auto editor = makeEditor();
    const AppSettings before = app.settings();
    const QString missing = temp.path() + QStringLiteral("/Missing/shot.png");
    editor->save();
    dialog->answer(missing);
    ASSERT_TRUE(editor->status());
    // Only the start and the path are compared, which leaves room for a reason in the message.
    EXPECT_TRUE(editor->status()->startsWith(QStringLiteral("Could not save the file: ")));
    EXPECT_TRUE(editor->status()->contains(QStringLiteral("Missing/shot.png")));
    EXPECT_TRUE(editor->statusIsError());
    EXPECT_EQ(app.settings(), before);

    // JPEG cannot hold more than 65500 pixels a side: encoding fails, and the save says so.
    setExport(ExportFormat::jpeg, ExportScale::x2);
    // At a factor of two 33000 points become 66000 pixels, just over the limit, while a height of
    // 20 keeps the image small.
    const auto wide = makeEditor(filled(33000, 20, Qt::gray), 1);
    wide->edit([](OmrelDocument& doc) { doc.style.padding = 0; });
    const QString path = temp.path() + QStringLiteral("/wide.jpg");
    wide->save();
    dialog->answer(path);
    EXPECT_EQ(wide->status(), QStringLiteral("Could not save the file: wide.jpg"));
    EXPECT_TRUE(wide->statusIsError());
    EXPECT_FALSE(QFileInfo::exists(path));
    // Only the folder is compared, because the export settings were changed on purpose after the
    // snapshot was taken.
    EXPECT_EQ(app.settings().lastSaveFolder, before.lastSaveFolder);
}

TEST_F(EditorExportTest, EachDragOutWritesANewPrivateFolder)
{
    setExport(ExportFormat::jpeg, ExportScale::x2);
    const auto editor = makeEditor();
    const auto first = editor->temporaryExportFile();
    const auto second = editor->temporaryExportFile();
    ASSERT_TRUE(first && second);

    const QRegularExpression folderName(
        QStringLiteral("^Drag-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const QString& path : {*first, *second}) {
        const QFileInfo file(path);
        EXPECT_EQ(file.fileName(), defaultName(ExportFormat::jpeg));
        // Holds only when the drag folder lies directly in the temporary root; a deeper one would
        // give another path.
        EXPECT_EQ(file.dir().absolutePath(),
                  QDir(temporaryRoot).absoluteFilePath(file.dir().dirName()));
        EXPECT_TRUE(folderName.match(file.dir().dirName()).hasMatch()) << path.toStdString();
        // The keyword struct is needed because a function of the same name hides the type.
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file.absolutePath()).constData(), &info), 0);
        // The mask keeps the set-id and sticky bits along with the permissions, so the folder must
        // have access for its owner and no other bit set.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(readFile(path), *editor->exportData());
    }
    EXPECT_NE(QFileInfo(*first).absolutePath(), QFileInfo(*second).absolutePath());
    EXPECT_FALSE(editor->status());

    // A temporary folder that cannot be made: no file, and nothing shown.
    QFile blocker(temp.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // The parent of the new root is a regular file, so no folder can be made beneath it. The
    // editor has to be made after this line to receive the replacement.
    temporaryFolder = std::make_shared<PrivateTemporaryFolder>(blocker.fileName() + "/Omrel");
    const auto blocked = makeEditor();
    EXPECT_FALSE(blocked->temporaryExportFile());
    EXPECT_FALSE(blocked->status());
}

TEST_F(EditorExportTest, TheStatusLineClearsThreeSecondsAfterTheLastText)
{
    const auto editor = makeEditor();
    QSignalSpy statusChanged(editor.get(), &EditorModel::statusChanged);
    // Never sooner; a busy machine can only make it later.
    QElapsedTimer clock;
    clock.start();
    editor->show(QStringLiteral("first"), true);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->status(), 30000);
    // A coarse Qt timer may fire up to 5 percent early, at 2850 of 3000 milliseconds, so the bound
    // lies a little below that.
    EXPECT_GE(clock.elapsed(), 2800);
    EXPECT_TRUE(editor->statusIsError()) << "the flag is left as it was";
    // One signal for the text appearing and one for it clearing.
    EXPECT_EQ(statusChanged.count(), 2);

    // A text shown while another shows starts the period anew. The first text's period here
    // is the shorter one, and a timer started after it ends after it however late the event
    // loop turns: by then the first period is over, and it must not have cleared the second.
    editor->setStatusShownFor(std::chrono::milliseconds(200));
    editor->show(QStringLiteral("second"), false);
    QTimer firstPeriodOver;
    firstPeriodOver.setSingleShot(true);
    firstPeriodOver.setTimerType(Qt::PreciseTimer);
    QSignalSpy over(&firstPeriodOver, &QTimer::timeout);
    firstPeriodOver.start(std::chrono::milliseconds(400));
    editor->setStatusShownFor(std::chrono::hours(1));
    editor->show(QStringLiteral("third"), false);
    // No event loop has run since the timer was started, so its timeout cannot have been missed
    // before the wait begins.
    ASSERT_TRUE(over.wait(30000));
    EXPECT_EQ(editor->status(), QStringLiteral("third"));
    // The two from before plus one for each new text. A wrong clearing by the second text's timer
    // would make it five.
    EXPECT_EQ(statusChanged.count(), 4);
}

TEST_F(EditorExportTest, TextCopyRunsOnceAtATimeAndReportsItsOutcome)
{
    const auto editor = makeEditor();
    // Starts from an error on purpose, so that the checks below show the flag being taken back
    // when reading begins.
    editor->show(QStringLiteral("Copied to the clipboard."), true);
    QSignalSpy recognizingChanged(editor.get(), &EditorModel::recognizingChanged);
    editor->copyText();
    editor->copyText();
    ASSERT_EQ(recognitions.size(), 1u);
    EXPECT_TRUE(editor->isRecognizing());
    EXPECT_EQ(editor->status(), QStringLiteral("Reading text…"));
    EXPECT_FALSE(editor->statusIsError());
    EXPECT_EQ(recognitions[0].languages, QStringList({"en-US", "nl-NL"}));
    // The result is bound to the application object and not to the model, so it can still arrive
    // after the editor's window has closed.
    EXPECT_EQ(recognitions[0].context, QCoreApplication::instance());

    recognitions[0].deliver(QStringLiteral("Hello\nworld"));
    EXPECT_FALSE(editor->isRecognizing());
    EXPECT_EQ(recognizingChanged.count(), 2);
    ASSERT_EQ(clipboard->sets, 1);
    EXPECT_EQ(clipboard->held->text(), QStringLiteral("Hello\nworld"));
    EXPECT_EQ(editor->status(), QStringLiteral("Text copied to the clipboard."));
    EXPECT_FALSE(editor->statusIsError());

    struct Outcome {
        TextRecognition::Result<QString> result;
        const char* status;
        bool error;
    };
    // Finding nothing, or only white space, is a normal outcome and not an error; only a failed
    // recognition sets the flag.
    const Outcome outcomes[] = {
        {QString(), "No text found.", false},
        {QStringLiteral(" \n\t "), "No text found.", false},
        {std::unexpected(TextRecognition::Failure::visionFailed),
         "Text recognition did not succeed.", true},
    };
    for (const Outcome& outcome : outcomes) {
        editor->copyText();
        ASSERT_TRUE(editor->isRecognizing());
        // The newest record belongs to the copy just started. Each outcome has to be delivered
        // before the next round, since a copy during a running one is ignored.
        recognitions.back().deliver(outcome.result);
        EXPECT_FALSE(editor->isRecognizing());
        EXPECT_EQ(editor->status(), QString::fromUtf8(outcome.status));
        EXPECT_EQ(editor->statusIsError(), outcome.error);
    }
    EXPECT_EQ(clipboard->sets, 1) << "only found text reaches the clipboard";
    // The first copy and the three outcomes; the repeated call at the start added none.
    EXPECT_EQ(recognitions.size(), 4u);
}

TEST_F(EditorExportTest, TextIsReadFromTheCroppedAndRedactedImageOnly)
{
    const QImage source = stripes(800, 600);
    const auto editor = makeEditor(source, 2);
    editor->edit([](OmrelDocument& doc) {
        doc.crop = Rect(50, 40, 200, 150);
        doc.annotations.push_back(redaction(Rect(100, 60, 60, 40)));
    });
    editor->copyText();
    ASSERT_EQ(recognitions.size(), 1u);
    const QImage& read = recognitions[0].image;
    // The crop of 200 by 150 points at two pixels a point.
    EXPECT_EQ(read.size(), QSize(400, 300));
    EXPECT_EQ(read, editor->preparedImage(editor->doc())->image);

    // Outside the redaction the crop's pixels; under it none of the original ones survive
    // as they were.
    const QPoint origin(100, 80);
    EXPECT_EQ(read.pixel(10, 10), source.pixel(origin + QPoint(10, 10)));
    int unchanged = 0;
    // The redaction in pixels of the crop: it starts at (100 - 50) * 2 = 100 and (60 - 40) * 2 =
    // 40 and measures 120 by 80.
    for (int y = 40; y < 120; ++y)
        for (int x = 100; x < 220; ++x)
            unchanged += read.pixel(x, y) == source.pixel(origin + QPoint(x, y));
    // The bound is 7200 of 9600 pixels and not zero, which leaves room for pixels that happen to
    // match.
    EXPECT_LT(unchanged, 120 * 80 * 3 / 4);
    // Ends the pending recognition, which would otherwise keep the model alive past the test.
    recognitions[0].deliver(QString());
}

TEST_F(EditorExportTest, AModelWhoseWindowClosedStillReportsAndIsThenReleased)
{
    auto editor = makeEditor();
    QStringList shown;
    QObject observer;
    // Captures a plain pointer. A shared one inside the connection would keep the model alive and
    // spoil the check that it is released.
    QObject::connect(editor.get(), &EditorModel::statusChanged, &observer,
                     [&shown, model = editor.get()] { shown << model->status().value_or(""); });
    editor->copyText();
    const std::weak_ptr<EditorModel> watch = editor;
    editor.reset(); // the window closes
    ASSERT_FALSE(watch.expired());

    recognitions[0].deliver(QStringLiteral("kept alive"));
    EXPECT_EQ(clipboard->held->text(), QStringLiteral("kept alive"));
    EXPECT_EQ(shown, QStringList({"Reading text…", "Text copied to the clipboard."}));
    // The record still holds its copy of the completion here, so the model has to be let go when
    // the completion runs, not when it is destroyed.
    EXPECT_TRUE(watch.expired());
}

// The real recognizer, with the window closed while it reads: the result crosses threads and
// the model is released only after it has reported.
TEST_F(EditorExportTest, RealRecognitionReadsWhatIsShownAndNothingRedacted)
{
    const omrel::testing::TextImage sample = omrel::testing::drawPanels(
        {{{QStringLiteral("Invoice total due today"), QStringLiteral("SECRET PASSWORD HUNTER")},
          Qt::black,
          Qt::white},
         {{QStringLiteral("Outside the crop area")}, Qt::black, Qt::white}},
        24);
    const double panel = 2 * 36 + 2 * 46; // margins and two lines at 24 pixels
    EditorServices real = services();
    // Only the recognizer is the system's; the text still goes to the recording clipboard.
    real.recognize = EditorServices::system().recognize;
    auto editor = EditorModel::create(SourceImage(sample.image, 1), app, opened, std::move(real));
    editor->edit([&](OmrelDocument& doc) {
        // The sample has scale 1, so points equal pixels. The first panel is 72 + 92 = 164 high,
        // and the crop leaves out the second one below it.
        doc.crop = Rect(0, 0, sample.image.width(), panel);
        doc.annotations.push_back(redaction(Rect(0, 76, sample.image.width(), 46)));
    });

    QStringList shown;
    QObject observer;
    QObject::connect(editor.get(), &EditorModel::statusChanged, &observer,
                     [&shown, model = editor.get()] { shown << model->status().value_or(""); });
    editor->copyText();
    const std::weak_ptr<EditorModel> watch = editor;
    editor.reset();
    // Waits for the release and not for a status text: the model goes only after it has reported,
    // so both texts are in the list by then.
    QTRY_VERIFY_WITH_TIMEOUT(watch.expired(), 60000);
    ASSERT_EQ(shown, QStringList({"Reading text…", "Text copied to the clipboard."}));
    // The blocks of the redaction may be read as a few stray marks, never as its words.
    const QString text = clipboard->held->text();
    // Allows two misread characters. Only the first line is compared, since marks read from the
    // redaction may follow on later lines.
    EXPECT_LE(omrel::testing::editDistance(text.section(u'\n', 0, 0),
                                           QStringLiteral("Invoice total due today")),
              2)
        << text.toStdString();
    for (const char* hidden : {"SECRET", "PASSWORD", "HUNTER", "Outside", "crop"})
        EXPECT_FALSE(text.contains(QLatin1String(hidden), Qt::CaseInsensitive)) << hidden;
}

} // namespace
