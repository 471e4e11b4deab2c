/*
 * Gives editor tests a real application model and store on a temporary folder, with the outward
 * services replaced by recorders. makeApp builds an app model on the shared store, and makeEditor
 * joins a drawn screenshot, an app model and the result of services() into an EditorModel. What
 * the editor then asks for collects in the fixture's members, where a test reads it and, for save
 * dialogs and text recognition, answers by calling the stored completion.
 */
#pragma once

#include "app/editor/editor_model.hpp"
#include "core/settings/store.hpp"
#include "platform/login_items.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace omrel::test {

class RecordingClipboard final : public Clipboard {
public:
    void setContents(std::unique_ptr<QMimeData> contents) override
    {
        // Replaces and frees what an earlier call left, so held is the latest contents; sets tells
        // a repeated copy from a single one.
        held = std::move(contents);
        ++sets;
    }
    std::unique_ptr<QMimeData> held;
    int sets = 0;
};

// Records what the editor asks and answers when the test says so.
class RecordingSaveDialog final : public SaveDialog {
public:
    void run(const SaveRequest& request, QWidget* window,
             std::function<void(std::optional<QString>)> done) override
    {
        // Returns without calling done, so the editor stays in its waiting state until the test
        // calls pending. A second run before that replaces the first completion, while requests
        // and windows keep both entries under matching indices.
        requests.push_back(request);
        windows.push_back(window);
        pending = std::move(done);
    }
    std::vector<SaveRequest> requests;
    std::vector<QWidget*> windows;
    std::function<void(std::optional<QString>)> pending;
};

// The private temporary folder, or one that refuses every folder and counts the tries.
class CountingTemporaryFolder final : public TemporaryFolder {
public:
    CountingTemporaryFolder(QString path, bool works)
        : real_(std::make_shared<PrivateTemporaryFolder>(std::move(path))), works_(works)
    {
    }
    std::expected<QString, QString> ensure() override { return real_->ensure(); }
    std::expected<QString, QString> makeFolder(const QString& name) override
    {
        // Counted before the refusal, so failed tries are included. The refusal applies to this
        // method alone; ensure and removeAll go to the real folder either way.
        ++folders;
        if (!works_)
            return std::unexpected(QStringLiteral("refused"));
        return real_->makeFolder(name);
    }
    std::expected<void, QString> removeAll() override { return real_->removeAll(); }
    int folders = 0;

private:
    std::shared_ptr<PrivateTemporaryFolder> real_;
    bool works_;
};

// A desktop screenshot of a plausible kind: a window with a title bar, a side list, text
// lines and a coloured card, in the size asked for.
inline QImage syntheticScreenshot(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(236, 239, 244));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Positions and sizes are in hundredths of the width, so the picture scales with width and
    // height just cuts it off. At 800 × 500 a unit is 8 pixels, the title bar is 56 high and the
    // cards end at 56 units, or 448; a height below 56% of the width would cut them.
    const double u = width / 100.0;
    painter.fillRect(QRectF(0, 0, width, 7 * u), QColor(52, 58, 70));
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(QColor::fromHsv(i * 40, 160, 230));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF((2.5 + i * 2.5) * u, 3.5 * u), 0.9 * u, 0.9 * u);
    }
    painter.fillRect(QRectF(0, 7 * u, 22 * u, height), QColor(222, 226, 233));
    for (int i = 0; i < 8; ++i)
        painter.fillRect(QRectF(3 * u, (12 + i * 5) * u, (12 + (i * 7) % 6) * u, 1.6 * u),
                         QColor(120, 128, 140));
    QFont font(QStringLiteral("DejaVu Sans"));
    // Pixel sizes tie the text to the picture and not to the screen's resolution. The fraction is
    // dropped: at 800 wide, 25.6 becomes 25.
    font.setPixelSize(static_cast<int>(3.2 * u));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(30, 34, 40));
    painter.drawText(QPointF(27 * u, 16 * u), QStringLiteral("Quarterly report"));
    font.setBold(false);
    font.setPixelSize(static_cast<int>(2 * u));
    // The painter holds its own copy of the font, so the changes above take effect only once it is
    // set again.
    painter.setFont(font);
    painter.setPen(QColor(70, 76, 88));
    const char* lines[] = {"Revenue grew in every region this quarter.",
                           "Support tickets fell by a third after the redesign.",
                           "Next: ship the export presets and the new onboarding."};
    for (int i = 0; i < 3; ++i)
        painter.drawText(QPointF(27 * u, (23 + i * 4.5) * u), QString::fromLatin1(lines[i]));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(59, 130, 246));
    painter.drawRoundedRect(QRectF(27 * u, 40 * u, 30 * u, 16 * u), 1.5 * u, 1.5 * u);
    painter.setBrush(QColor(16, 185, 129));
    painter.drawRoundedRect(QRectF(60 * u, 40 * u, 30 * u, 16 * u), 1.5 * u, 1.5 * u);
    return image;
}

// The look the views are checked in: Fusion with its light palette, whatever the desktop.
inline void useFusionLight()
{
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    ASSERT_NE(fusion, nullptr);
    // The application takes ownership of the style, so it is not deleted here and stays valid for
    // the palette call below.
    QApplication::setStyle(fusion);
    QApplication::setPalette(fusion->standardPalette());
}

// Editors with recording services over a real application model on a data folder of their
// own, in English or Dutch.
class EditorViewFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useFusionLight(); }

    QTemporaryDir temp;
    // Members are built in the order declared, and makeApp, called while app is initialised,
    // already uses temp and store. Keep those two above app; destruction in reverse then removes
    // the folder last.
    Store store{temp.path() + QStringLiteral("/data")};
    std::unique_ptr<AppModel> app = makeApp(AppLanguage::en);
    const QDateTime opened{QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC};
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<RecordingSaveDialog> saveDialog = std::make_shared<RecordingSaveDialog>();
    std::shared_ptr<CountingTemporaryFolder> temporaryFolder =
        std::make_shared<CountingTemporaryFolder>(temp.path() + QStringLiteral("/Omrel"), true);
    // Recognitions asked for, not yet answered.
    std::vector<TextRecognition::Completion<QString>> recognitions;

    std::unique_ptr<AppModel> makeApp(AppLanguage language)
    {
        // App models made here share one store, so English and Dutch ones work on the same data.
        // The autostart folder lies inside temp, which keeps the login entry out of the user's own
        // configuration.
        return std::make_unique<AppModel>(
            store, language,
            std::make_unique<XdgAutostart>(temp.path() + QStringLiteral("/config"),
                                           QStringLiteral("/usr/bin/omrel")));
    }

    EditorServices services()
    {
        // The service pointers are read at this moment, so a test that swaps one has to do it
        // before makeEditor. The recogniser captures the fixture and just queues the completion,
        // so an editor must not call it after the fixture is gone.
        return EditorServices{clipboard, saveDialog, temporaryFolder,
                              [this](const QImage&, const QStringList&, QObject*,
                                     TextRecognition::Completion<QString> done) {
                                  recognitions.push_back(std::move(done));
                              }};
    }

    // 800 × 500 pixels at two pixels a point.
    std::shared_ptr<EditorModel> makeEditor(AppModel* owner = nullptr,
                                            QImage image = syntheticScreenshot(800, 500))
    {
        return EditorModel::create(SourceImage(std::move(image), 2), owner ? *owner : *app, opened,
                                   services());
    }
};

} // namespace omrel::test
