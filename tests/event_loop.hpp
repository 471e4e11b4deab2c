#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTest>

namespace omrel::test {

// Turns the event loop until a call posted now has run. Posted events run in the order they
// came, and the turn that runs this one also handles the timers and descriptors that were due:
// whatever was already waiting has had its turn by then, so a test can tell that something did
// not happen rather than that it has not happened yet. False when the loop never got there.
inline bool handleWhatIsWaiting(int limitMs = 20000)
{
    QObject context;
    bool ran = false;
    QMetaObject::invokeMethod(
        &context, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&ran] { return ran; }, limitMs);
}

} // namespace omrel::test
