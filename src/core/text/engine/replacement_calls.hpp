#pragma once

#include <atomic>

namespace omrel::TextEngine {

// How often the engine module's versions of the engine libraries' functions have been called,
// as `Api::replacementCalls` reports it.
struct ReplacementCounters {
    std::atomic<unsigned long long> ambiguityTables{0};
};

inline ReplacementCounters replacementCalls;

} // namespace omrel::TextEngine
