#pragma once

#include "x11/root_picture.hpp"

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTest>
#include <QtGui/qrgb.h>

#include <initializer_list>

// Driving the selection (slop) as a person would. slop looks at its input in turns: it takes
// the pointer's place only when it looks, and a key only while the key is down. A press it
// has not looked at yet would count where the pointer has gone since, a press and release seen
// in one look count as nothing, and a key let go too soon is missed; so each step here waits for
// what shows that slop has seen the one before, on the screen or in its grabs.
namespace omrel::x11 {

inline bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Until the selection holds pointer and keyboard: input sent before goes elsewhere.
inline bool waitForSelection(const Connection& x)
{
    return QTest::qWaitFor(
        [&] { return isGrabbed(x, Device::pointer) && isGrabbed(x, Device::keyboard); }, 20000);
}

inline bool waitForRelease(const Connection& x)
{
    return QTest::qWaitFor([&] { return !isGrabbed(x, Device::pointer); }, 20000);
}

// The colour of slop's frame as it draws it by default.
constexpr QRgb selectionFrame = 0xff7f7f7f;

// Whether slop's frame, a line one pixel wide, runs just outside each side of `area`.
inline bool frameShows(const Connection& x, const QRect& area)
{
    const QPoint centre = area.center();
    for (const QPoint at :
         {QPoint(area.left() - 1, centre.y()), QPoint(area.right() + 1, centre.y()),
          QPoint(centre.x(), area.top() - 1), QPoint(centre.x(), area.bottom() + 1)})
        if (screenPixel(x, at) != selectionFrame)
            return false;
    return true;
}

// Drags out `area` in the selection: presses at its top-left pixel, moves to its bottom-right
// one, and lets go once slop's frame shows the area. False when the frame never did; the button
// is let go all the same.
inline bool dragSelection(const Connection& x, const QRect& area)
{
    const bool moved =
        xdotool({QStringLiteral("mousemove"), QString::number(area.left()),
                 QString::number(area.top()), QStringLiteral("mousedown"), QStringLiteral("1"),
                 QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousemove"),
                 QString::number(area.right()), QString::number(area.bottom())});
    const bool seen = moved && QTest::qWaitFor([&] { return frameShows(x, area); }, 20000);
    return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}) && seen;
}

// Clicks at `at` until the selection has let go of the pointer.
inline bool clickSelection(const Connection& x, QPoint at)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                      QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
                      QStringLiteral("0.2"), QStringLiteral("mouseup"), QStringLiteral("1")}))
            return false;
        if (QTest::qWaitFor([&] { return !isGrabbed(x, Device::pointer); }, 5000))
            return true;
    }
    return false;
}

// Holds `key` down until the selection has let go of the pointer.
inline bool pressInSelection(const Connection& x, const QString& key)
{
    if (!xdotool({QStringLiteral("keydown"), key}))
        return false;
    const bool released = waitForRelease(x);
    return xdotool({QStringLiteral("keyup"), key}) && released;
}

} // namespace omrel::x11
