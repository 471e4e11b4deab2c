#pragma once

#include "core/text_recognition.hpp"

#include <QImage>

#include <vector>

// The recognition engine lives in a module of its own, loaded the first time text is read:
// Tesseract and the libraries it pulls in (network, TLS, archives, image codecs) would
// otherwise be mapped into every run of the program, most of which never read text.
namespace omrel::TextRecognition::engine {

// Reads the lines of a prepared grey image with the languages given in Tesseract's form
// ("eng+nld"), data from `directory`. False when the engine could not run.
using ReadLines = bool (*)(const QImage& grey, const char* directory, const char* languages,
                           std::vector<Line>& lines);

inline constexpr char entryPoint[] = "omrel_text_engine_read_lines";

} // namespace omrel::TextRecognition::engine
