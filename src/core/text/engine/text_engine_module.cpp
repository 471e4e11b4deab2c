/*
 * Puts the engine pool behind a table of plain functions, which the one exported function hands
 * out. An engine passes through them as a pointer to a heap object that owns a lease, so it stays
 * on loan until that object is deleted. In between, `startPage` sets the resolution, `read` turns
 * one image at a time into words grouped by line, and `endPage` clears what the engine still
 * holds.
 */
#include "core/text/engine/ocr_engines.hpp"
#include "core/text/engine/replacement_calls.hpp"
#include "core/text/text_engine.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

namespace omrel::TextEngine {

// The module's engine is a lease from its pool.
struct Engine {
    OcrEngines::Lease lease;
};

namespace {

// Blocks while the pool's engines for this setup are all busy; null means that loading failed. The
// setup copies both strings.
Engine* take(const char* directory, const char* language)
{
    OcrEngines::Lease lease = OcrEngines::take({directory, language});
    return lease ? new Engine{std::move(lease)} : nullptr;
}

void giveBack(Engine* engine)
{
    // Destroying the lease hands the engine back to the pool.
    delete engine;
}

void warmUp(const char* directory, const char* language, int count)
{
    OcrEngines::warmUp({directory, language}, count);
}

void startPage(Engine* engine)
{
    // Prepared text has a 10-pixel x-height at most: 10-point type at this resolution.
    engine->lease->SetSourceResolution(144);
}

void endPage(Engine* engine)
{
    engine->lease->Clear();
}

// Appends to `lines` without clearing it. `grey` must have one byte per pixel. True with nothing
// added means no words were found, false that recognition failed.
bool read(Engine* engine, const QImage& grey, bool singleLine,
          std::vector<std::vector<OcrWords::Word>>& lines)
{
    tesseract::TessBaseAPI& api = *engine->lease;
    // Pixels only: the engine can also open files and fetch URLs, which it must never do here.
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1,
                 static_cast<int>(grey.bytesPerLine()));
    api.SetPageSegMode(singleLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SPARSE_TEXT);
    if (api.Recognize(nullptr) != 0) {
        qWarning("Text recognition: the engine failed on a %dx%d piece", grey.width(),
                 grey.height());
        return false;
    }
    // The iterator is ours to delete and points into the engine's results, so it must not outlive
    // them.
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD))
        return true;
    const auto box = [&](tesseract::PageIteratorLevel level) {
        int left = 0, top = 0, right = 0, bottom = 0;
        it->BoundingBox(level, &left, &top, &right, &bottom);
        // The engine's right and bottom edges lie just outside the box, while QRect's corners are
        // inclusive: left 10 and right 15 give columns 10 to 14, a width of 5.
        return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    };
    const auto text = [&](tesseract::PageIteratorLevel level) {
        const std::unique_ptr<char[]> utf8(it->GetUTF8Text(level));
        return utf8 ? QString::fromUtf8(utf8.get()) : QString();
    };
    do {
        // The second condition guarantees a row for `back()` even when the first word does not
        // start a line.
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || lines.empty())
            lines.emplace_back();
        lines.back().push_back({text(tesseract::RIL_WORD), box(tesseract::RIL_WORD),
                                it->Confidence(tesseract::RIL_WORD), it->WordIsFromDictionary()});
    } while (it->Next(tesseract::RIL_WORD));
    return true;
}

bool knows(Engine* engine, const char* character)
{
    return engine->lease->IsValidCharacter(character);
}

ReplacementCalls calls()
{
    return {replacementCalls.ambiguityTables.load()};
}

constexpr Api api = {
    .maxEngines = OcrEngines::maxEngines,
    .useOneThreadPerEngine = OcrEngines::useOneThreadPerEngine,
    .warmUp = warmUp,
    .take = take,
    .giveBack = giveBack,
    .startPage = startPage,
    .endPage = endPage,
    .read = read,
    .knows = knows,
    .replacementCalls = calls,
};

} // namespace

} // namespace omrel::TextEngine

extern "C" __attribute__((visibility("default"))) const omrel::TextEngine::Api* omrel_text_engine()
{
    // A lookup by symbol name checks no types, so a signature that differs from `EntryPoint` has
    // to fail the build here.
    static_assert(std::is_same_v<decltype(&omrel_text_engine), omrel::TextEngine::EntryPoint>);
    return &omrel::TextEngine::api;
}
