#pragma once

#include <functional>

namespace omrel {

// A child-process modifier (QProcess::setChildProcessModifier) that ends the child with
// SIGTERM when this process ends, a crash included: a child holding the pointer grabbed must
// not outlive the program that started it.
std::function<void()> endWithThisProcess();

} // namespace omrel
