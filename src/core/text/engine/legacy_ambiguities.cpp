// The engine library builds, at the start of every engine, a table of the letters its legacy
// recogniser tends to confuse: some 130 ms of the 150 ms a start takes, and over 2 MB of each
// engine. Only the legacy recogniser ever looks at it; the engines here read with the neural
// one alone. The library calls the function that fills the table through its dynamic symbol
// table, so this definition takes the place of its own and the table stays empty. A library
// that no longer calls it so, or under another name, builds the table as before: the engines
// then start as slowly as they did, and read the same. Each call is counted, so that the
// module's test can tell that it takes effect.

#include "core/text/engine/replacement_calls.hpp"

namespace tesseract {

class UNICHARSET;

class UnicharAmbigs {
public:
    void LoadUniversal(const UNICHARSET& encoderSet, UNICHARSET* unicharset);
};

__attribute__((visibility("default"))) void UnicharAmbigs::LoadUniversal(const UNICHARSET&,
                                                                         UNICHARSET*)
{
    ++omrel::TextEngine::replacementCalls.ambiguityTables;
}

} // namespace tesseract
