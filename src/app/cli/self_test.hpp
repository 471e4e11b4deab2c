#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

class QKeyEvent;

namespace omrel {
class CanvasView;
} // namespace omrel

namespace omrel::SelfTest {

// The command line's check of the real editor: an editor window on the English sample
// screenshot, opened off-screen and driven with made-up mouse and key events and direct calls
// of its model, one "ok   " or "FAIL " line per check and a closing line on the output. It
// leaves nothing behind: its settings and drag-out files live in a scratch folder that goes
// when it returns. Main thread only; a QApplication must exist.

inline const QString switchName = QStringLiteral("--self-test");

// How a key press reaches the canvas; true when the canvas handled it.
using KeyPress = std::function<bool(CanvasView& canvas, QKeyEvent* event)>;

// Where a run puts its scratch folder, and how its keys reach the canvas; tests change them.
struct Environment {
    QString temporaryDirectory = QDir::tempPath();
    KeyPress pressKey; // none: the canvas's own key handling
};

// Whether any argument, the program's path included, is "--self-test".
bool isRequested(const QStringList& arguments);

// 0 when every check passed, 1 otherwise, and 1 without a word when no editor window can be
// made.
int run();
int run(QTextStream& out, const Environment& environment = {});

} // namespace omrel::SelfTest
