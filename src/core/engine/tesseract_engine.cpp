#include "core/text_engine.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <mutex>

namespace {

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

} // namespace

extern "C" __attribute__((visibility("default"))) bool
omrel_text_engine_read_lines(const QImage& grey, const char* directory, const char* language,
                             std::vector<omrel::TextRecognition::Line>& lines)
{
    static_assert(std::is_same_v<decltype(&omrel_text_engine_read_lines),
                                 omrel::TextRecognition::engine::ReadLines>);
    silenceEngine();
    tesseract::TessBaseAPI api;
    if (api.Init(directory, language, tesseract::OEM_LSTM_ONLY) != 0) {
        qWarning("Text recognition: cannot load \"%s\" from %s", language, directory);
        return false;
    }
    // Screenshots are scattered labels, menus and panels rather than pages of columns; the
    // sparse mode finds the most of them, and the reading order is ours anyway.
    api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    // Pixels only: the engine can also open files and fetch URLs, which it must never do here.
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1,
                 static_cast<int>(grey.bytesPerLine()));
    // Prepared text has a 10-pixel x-height: 10-point type at this resolution.
    api.SetSourceResolution(144);
    if (api.Recognize(nullptr) != 0) {
        qWarning("Text recognition: the engine failed on a %dx%d image", grey.width(),
                 grey.height());
        return false;
    }

    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return true;
    const double width = grey.width();
    const double height = grey.height();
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
        lines.push_back({text, omrel::Rect(left / width, top / height, (right - left) / width,
                                           (bottom - top) / height)});
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return true;
}
