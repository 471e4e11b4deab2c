#pragma once

#include <QApplication>

// Text, fonts and widgets need a QApplication; the benchmarks run headless.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "omrel_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
