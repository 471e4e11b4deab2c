#include <QGuiApplication>

#include <gtest/gtest.h>

// The tests of this folder talk to a real X server; this one says whether they got one.
TEST(X11Server, ApplicationRunsOnXcb)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
}
