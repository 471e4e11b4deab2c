// Many files handed over to the running program that do not open, on a desktop with a window
// manager: one alert tells of them all, small enough to read, and the program stays small.
#include "x11/program_environment.hpp"
#include "x11/program_windows.hpp"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using omrel::test::commandOutput;

// The memory the process holds, in kibibytes; 0 when it cannot be read.
long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

class ProgramFailedFiles : public ::testing::Test {
protected:
    ProgramFailedFiles()
    {
        omrel::test::givePrivateFolders(environment, temp);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    ~ProgramFailedFiles() override
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.kill();
        program.waitForFinished(5000);
    }

    // A later copy started with `files`, which hands them over and ends.
    void handOver(const QStringList& files)
    {
        QProcess later;
        later.setProcessEnvironment(environment);
        later.start(QStringLiteral(OMREL_PROGRAM), files);
        ASSERT_TRUE(later.waitForFinished(30000));
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
    }

    // The program's windows titled exactly `title`: its alerts (dialogs), or the others.
    QList<xcb_window_t> windows(const QString& title, bool dialogs) const
    {
        return omrel::test::ProgramWindows().titled(program.processId(), title, dialogs);
    }

    QTemporaryDir temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess program;
};

TEST_F(ProgramFailedFiles, ThousandsOfMissingFilesHandedOverGiveOneAlert)
{
    // No tray: the settings window stands in for it.
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(OMREL_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return windows(QStringLiteral("Omrel Settings"), false).size() == 1; }, 20000));
    const long before = residentKiB(program.processId());

    QStringList missing;
    for (int i = 0; i < 2000; ++i)
        missing << temp.filePath(QStringLiteral("missing-%1.png").arg(i, 4, 10, QChar(u'0')));
    handOver(missing);
    // Files open in the order they are asked for: once a picture handed over after them shows,
    // every one of them has been tried.
    const QString picture = temp.filePath(QStringLiteral("picture.png"));
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture));
    handOver({picture});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return windows(QStringLiteral("Omrel"), false).size() == 1; }, 60000))
        << "the picture did not open";
    const long after = residentKiB(program.processId());
    const QList<xcb_window_t> alerts = windows(QStringLiteral("Omrel"), true);
    std::printf("2000 missing files handed over: %lld alerts; %ld KiB held before, %ld KiB after\n",
                static_cast<long long>(alerts.size()), before, after);
    ASSERT_EQ(alerts.size(), 1);
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer keeps freed memory back on purpose, so only the windows are counted there.
    EXPECT_LT(after - before, 100 * 1024) << "the program grew by " << (after - before) << " KiB";
#endif

    // Small enough to read at a glance: the first few names, then how many more.
    const QByteArray geometry =
        commandOutput(QStringLiteral("xdotool"),
                      {QStringLiteral("getwindowgeometry"), QString::number(alerts.first())});
    const qsizetype at = geometry.indexOf("Geometry: ");
    ASSERT_GE(at, 0) << geometry.toStdString();
    const QByteArrayList size = geometry.mid(at + 10).trimmed().split('x');
    ASSERT_EQ(size.size(), 2);
    EXPECT_LT(size[0].toInt(), 800);
    EXPECT_LT(size[1].toInt(), 400);
}

} // namespace
