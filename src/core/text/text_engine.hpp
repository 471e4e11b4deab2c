#pragma once

#include "core/text/ocr_words.hpp"

#include <QImage>

#include <vector>

// The recognition engines live in a module of their own, loaded the first time text is read or
// an engine is wanted ready: Tesseract and the libraries it pulls in (network, TLS, archives,
// image codecs) would otherwise be mapped into every run of the program, most of which never
// read text. The module hands out one table of functions through one C entry point.
namespace omrel::TextEngine {

// An engine borrowed from the module's pool; only the module looks inside.
struct Engine;

// How often the module's own versions of functions of the engine libraries have been called
// (the table of confusable letters left empty): the proof that the engine library calls them
// rather than its own.
struct ReplacementCalls {
    unsigned long long ambiguityTables = 0;
};

struct Api {
    // How many engines are loaded at most for one language, and how many one page is read by.
    int (*maxEngines)();
    // Keeps the engine from starting threads of its own on the calling thread.
    void (*useOneThreadPerEngine)();
    // Starts loading `count` engines in the background for a language in Tesseract's form
    // ("eng"), data from `directory`.
    void (*warmUp)(const char* directory, const char* language, int count);
    // An engine for that language, waiting while all are busy; null when none could be
    // loaded. Handed back with `giveBack`.
    Engine* (*take)(const char* directory, const char* language);
    void (*giveBack)(Engine* engine);
    // Before the first piece an engine reads for a page, and after the last.
    void (*startPage)(Engine* engine);
    void (*endPage)(Engine* engine);
    // Reads a grey piece, as one line or as scattered text, into its lines of words, boxes in
    // the piece's pixels, with the engine's confidence and whether each is in its word list.
    // False when the engine failed.
    bool (*read)(Engine* engine, const QImage& grey, bool singleLine,
                 std::vector<std::vector<OcrWords::Word>>& lines);
    // Whether the engine's alphabet holds a character, given in UTF-8.
    bool (*knows)(Engine* engine, const char* character);
    ReplacementCalls (*replacementCalls)();
};

using EntryPoint = const Api* (*)();
inline constexpr char entryPointName[] = "omrel_text_engine";
inline constexpr char moduleName[] = "libomrel_text_engine.so";

} // namespace omrel::TextEngine
