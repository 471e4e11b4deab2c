#include "core/text_recognition.hpp"

#include "core/ocr_image.hpp"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QThreadPool>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

namespace omrel::TextRecognition {

namespace {

struct Language {
    const char* code;        // as callers ask for it
    const char* traineddata; // Tesseract's name
};

constexpr std::array<Language, 2> knownLanguages = {{{"en-US", "eng"}, {"nl-NL", "nld"}}};
constexpr const char* defaultTraineddata = "eng";

QString dataDirectory()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    return prefix.isEmpty() ? QStringLiteral("/usr/share/tesseract-ocr/5/tessdata") : prefix;
}

const char* traineddataFor(const QString& code)
{
    for (const Language& language : knownLanguages)
        if (code == QLatin1String(language.code))
            return language.traineddata;
    return nullptr;
}

// Tesseract reports progress and harmless warnings ("Empty page!!") on stderr; the setting
// that sends them elsewhere is process-wide, so it is made once, before any engine runs.
void silenceEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
    });
}

template <class T>
void runInBackground(QObject* context, std::function<Result<T>()> work, Completion<T> completion)
{
    if (!context)
        return;
    // The worker may finish while `context` is being destroyed on its own thread. Posting
    // happens under the lock that the destroyed signal also takes, so it either reaches a
    // live object (whose destructor then discards the queued call) or is not made at all.
    struct Delivery {
        std::mutex mutex;
        bool contextGone = false;
        QMetaObject::Connection watch;
    };
    auto delivery = std::make_shared<Delivery>();
    delivery->watch = QObject::connect(context, &QObject::destroyed, [delivery] {
        const std::lock_guard lock(delivery->mutex);
        delivery->contextGone = true;
    });
    QThreadPool::globalInstance()->start(
        [context, delivery, work = std::move(work), completion = std::move(completion)] {
            Result<T> result = work();
            const std::lock_guard lock(delivery->mutex);
            if (delivery->contextGone)
                return;
            QMetaObject::invokeMethod(
                context,
                [delivery, completion, result = std::move(result)] {
                    QObject::disconnect(delivery->watch);
                    completion(result);
                },
                Qt::QueuedConnection);
        });
}

} // namespace

QStringList supportedLanguages()
{
    const QString directory = dataDirectory();
    QStringList codes;
    for (const Language& language : knownLanguages) {
        const QFileInfo file(directory + QLatin1Char('/') + QLatin1String(language.traineddata) +
                             QLatin1String(".traineddata"));
        if (file.isFile() && file.isReadable())
            codes << QLatin1String(language.code);
    }
    return codes;
}

Result<std::vector<Line>> recognizeLines(const QImage& image, const QStringList& languages)
{
    const QStringList supported = supportedLanguages();
    QByteArrayList kept;
    for (const QString& code : languages)
        if (supported.contains(code))
            kept << traineddataFor(code);
    // With none of them, the engine's default. Said explicitly: given no language at all,
    // this version of Tesseract loads none and crashes when it recognises.
    const QByteArray languageString =
        kept.isEmpty() ? QByteArray(defaultTraineddata) : kept.join('+');

    const OcrImage::Prepared input = OcrImage::prepared(image);
    if (input.grey.isNull())
        return std::unexpected(Failure::visionFailed);

    silenceEngine();
    tesseract::TessBaseAPI api;
    const QByteArray directory = QFile::encodeName(dataDirectory());
    const char* language = languageString.constData();
    if (api.Init(directory.constData(), language, tesseract::OEM_LSTM_ONLY) != 0) {
        qWarning("Text recognition: cannot load \"%s\" from %s", language, directory.constData());
        return std::unexpected(Failure::visionFailed);
    }
    // Screenshots are scattered labels, menus and panels rather than pages of columns; the
    // sparse mode finds the most of them, and the reading order is ours anyway.
    api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    // Pixels only: the engine can also open files and fetch URLs, which it must never do here.
    api.SetImage(input.grey.constBits(), input.grey.width(), input.grey.height(), 1,
                 static_cast<int>(input.grey.bytesPerLine()));
    // Prepared text has a 10-pixel x-height: 10-point type at this resolution.
    api.SetSourceResolution(144);
    if (api.Recognize(nullptr) != 0) {
        qWarning("Text recognition: the engine failed on a %dx%d image", input.grey.width(),
                 input.grey.height());
        return std::unexpected(Failure::visionFailed);
    }

    std::vector<Line> lines;
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return lines;
    const double width = input.grey.width();
    const double height = input.grey.height();
    do {
        const std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!utf8 || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        QString text = QString::fromUtf8(utf8.get());
        // Tesseract ends every line with a line feed, and gives lines of blanks for marks it
        // took for text and could not read: those have no reading at all.
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        if (text.trimmed().isEmpty())
            continue;
        lines.push_back({text, Rect(left / width, top / height, (right - left) / width,
                                    (bottom - top) / height)});
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

Result<QString> recognize(const QImage& image, const QStringList& languages)
{
    auto lines = recognizeLines(image, languages);
    if (!lines)
        return std::unexpected(lines.error());
    const QString text = arrange(std::move(*lines));
    // Blanks alone are no text: callers would otherwise report a copy of nothing.
    if (text.trimmed().isEmpty())
        return QString();
    return text;
}

void recognize(const QImage& image, const QStringList& languages, QObject* context,
               Completion<QString> completion)
{
    runInBackground<QString>(
        context, [image, languages] { return recognize(image, languages); }, std::move(completion));
}

void recognizeLines(const QImage& image, const QStringList& languages, QObject* context,
                    Completion<std::vector<Line>> completion)
{
    runInBackground<std::vector<Line>>(
        context, [image, languages] { return recognizeLines(image, languages); },
        std::move(completion));
}

QString arrange(std::vector<Line> lines)
{
    std::erase_if(lines, [](const Line& line) { return line.text.isEmpty(); });
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.box.midY() < b.box.midY(); });

    // Each row is judged against the line that started it, never the one added last, so a
    // row cannot creep downwards one slightly lower line at a time.
    std::vector<std::vector<Line>> rows;
    for (Line& line : lines) {
        if (!rows.empty()) {
            const Rect& first = rows.back().front().box;
            const double smaller =
                std::min(line.box.standardized().height, first.standardized().height);
            if (std::abs(line.box.midY() - first.midY()) < 0.5 * smaller) {
                rows.back().push_back(std::move(line));
                continue;
            }
        }
        rows.push_back({std::move(line)});
    }

    QStringList text;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const Line& a, const Line& b) { return a.box.minX() < b.box.minX(); });
        QStringList pieces;
        for (const Line& line : row)
            pieces << line.text;
        text << pieces.join(QLatin1Char(' '));
    }
    return text.join(QLatin1Char('\n'));
}

} // namespace omrel::TextRecognition
