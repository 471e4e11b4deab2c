#include <QApplication>

#include <gtest/gtest.h>

// Text layout and widgets need an application object; tests run it headless unless the caller chose
// a platform (the real-window tests run under Xvfb with "xcb").
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
