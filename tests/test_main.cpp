#include "core/base/detached_work.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

// Text layout and widgets need an application object; tests run it headless unless the caller chose
// a platform (the real-window tests run under Xvfb with "xcb").
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Unlike the program, a test ends only once the work it started has ended, so that none of
    // it runs on while the process takes itself apart.
    if (!omrel::DetachedWork::waitForAll(std::chrono::minutes(1))) {
        std::fprintf(stderr, "work started by the tests still runs a minute after them\n");
        return 1;
    }
    return status;
}
