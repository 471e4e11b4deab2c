/*
 * Runs the program's built-in editor check inside the test process and compares its printed
 * report, line by line, with the expected one. The fixture gives a run its own temporary directory
 * and an environment whose key handler can be replaced, so that one check can be made to fail
 * while the others must still pass. Both runs must leave that directory empty, and the passing run
 * must also leave the drag-out folders in the user's real temporary folder as they were.
 */
#include "app/cli/self_test.hpp"

#include "app/editor/canvas_view.hpp"
#include "platform/temp_folder.hpp"

#include <QDir>
#include <QKeyEvent>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace omrel;

namespace {

// The report is compared as a whole, so both the wording and the order must match what the run
// prints. A check that is added, renamed or moved needs the same change here.
const QStringList checkMessages = {
    "arrow adds one annotation",
    "rectangle adds one annotation",
    "highlighter adds one annotation",
    "redact adds one annotation",
    "step adds one annotation",
    "step badge numbered 1",
    "R selects the rectangle tool",
    "select tool moves the arrow",
    "moved arrow is selected",
    "Delete removes the selection",
    "undo brings it back",
    "redo removes it again",
    "arrow key nudges by one point",
    "text tool opens a text field",
    "typed text becomes a label",
    "crop rectangle is drawn",
    "Return applies the crop",
    "back to select after cropping",
    "sea background is applied",
    "style is remembered",
    "a slider drag undoes in one step",
    "export size matches the shown size",
    "JPEG export",
    "drag-out file is written",
};

class SelfTestRun : public ::testing::Test {
protected:
    QTemporaryDir temp;
    // Members are initialised in the order they are declared, so `temp` has to stay above this
    // line.
    SelfTest::Environment environment{temp.path(), {}};
    QString out;

    int run()
    {
        out.clear();
        // The stream buffers its text and flushes it when destroyed, so `out` is complete once
        // this method has returned.
        QTextStream stream(&out);
        return SelfTest::run(stream, environment);
    }

    // What the run left in its temporary directory.
    QStringList leftOver() const
    {
        // Hidden entries count as left over too. "." and ".." are excluded because with them the
        // list would never be empty.
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // The drag-out folders in this user's real private temporary folder.
    static QStringList realDragFolders()
    {
        const QString real = PrivateTemporaryFolder::defaultPath(
            QProcessEnvironment::systemEnvironment(), QDir::tempPath(), ::getuid());
        return QDir(real).entryList({QStringLiteral("Drag-*")}, QDir::Dirs | QDir::Hidden);
    }

    // A null `failed` equals no message, so every line reads "ok". Both prefixes are five
    // characters wide, which is why "ok" has three spaces after it.
    static QStringList expectedLines(const QString& failed)
    {
        QStringList lines;
        for (const QString& message : checkMessages)
            lines +=
                (message == failed ? QStringLiteral("FAIL ") : QStringLiteral("ok   ")) + message;
        return lines;
    }
};

} // namespace

TEST(SelfTest, IsRequestedByTheSwitchAnywhereEvenAsTheProgramPath)
{
    EXPECT_TRUE(SelfTest::isRequested({"omrel", "--language", "nl", "--self-test"}));
    EXPECT_TRUE(SelfTest::isRequested({"--self-test"}));
    EXPECT_FALSE(SelfTest::isRequested({"omrel", "--self-test=1", "-self-test"}));
    EXPECT_FALSE(SelfTest::isRequested({}));
}

TEST_F(SelfTestRun, ACorrectEditorPassesEveryCheckAndLeavesNothingBehind)
{
    // Folders that were there before the run are allowed, so the list is compared with itself and
    // not with an empty one.
    const QStringList dragFoldersBefore = realDragFolders();
    ASSERT_EQ(run(), 0) << out.toStdString();
    // The report ends in a line break, so splitting it gives one empty string at the end.
    const QStringList expected = expectedLines({}) + QStringList{"All editor checks passed.", ""};
    EXPECT_EQ(out.split('\n'), expected);
    EXPECT_TRUE(leftOver().isEmpty()) << leftOver().join(' ').toStdString();
    EXPECT_EQ(realDragFolders(), dragFoldersBefore);
}

TEST_F(SelfTestRun, AnArrowKeyThatDoesNotNudgeFailsThatCheckAlone)
{
    int rightArrows = 0;
    environment.pressKey = [&](CanvasView& canvas, QKeyEvent* event) {
        if (event->key() == Qt::Key_Right) {
            ++rightArrows;
            return true; // taken, but the arrow stays where it was
        }
        // The other keys must still reach the canvas, or the checks that type Return, Delete or a
        // letter would fail as well.
        return canvas.handleKey(event);
    };
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(rightArrows, 1);
    const QStringList expected = expectedLines(QStringLiteral("arrow key nudges by one point")) +
                                 QStringList{"1 editor check(s) failed.", ""};
    EXPECT_EQ(out.split('\n'), expected);
    EXPECT_TRUE(leftOver().isEmpty()) << leftOver().join(' ').toStdString();
}
