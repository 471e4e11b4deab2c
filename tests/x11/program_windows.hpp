#pragma once

#include "x11/root_picture.hpp"
#include "x11/selections.hpp"

#include <QByteArrayList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace omrel::test {

// The output of a command that ends well within its time; empty when it fails.
inline QByteArray commandOutput(const QString& command, const QStringList& arguments)
{
    QProcess process;
    process.start(command, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The visible top-level windows of a process, read straight from the server, so that looking
// at thousands of them stays quick.
class ProgramWindows {
public:
    // By X window id: those titled exactly `title`, of the process `pid`; with `dialogs` only
    // its alerts (dialogs), without only the others.
    QList<xcb_window_t> titled(qint64 pid, const QString& title, bool dialogs) const
    {
        QList<xcb_window_t> found;
        const QByteArrayList ids =
            commandOutput(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                           u'^' + title + u'$'})
                .split('\n');
        for (const QByteArray& id : ids) {
            const auto window = xcb_window_t(id.toUInt());
            // The search matches the window's class too, and that is the program's name.
            if (window != 0 && name(window) == title && isDialog(window) == dialogs)
                found << window;
        }
        return found;
    }

private:
    QByteArray property(xcb_window_t window, const char* name) const
    {
        xcb_connection_t* c = x_.connection;
        auto* reply = xcb_get_property_reply(
            c,
            xcb_get_property(c, 0, window, x11::atom(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    QString name(xcb_window_t window) const
    {
        return QString::fromUtf8(property(window, "_NET_WM_NAME"));
    }

    bool isDialog(xcb_window_t window) const
    {
        const QByteArray types = property(window, "_NET_WM_WINDOW_TYPE");
        const auto* atoms = reinterpret_cast<const xcb_atom_t*>(types.constData());
        const auto* end = atoms + types.size() / qsizetype(sizeof(xcb_atom_t));
        return std::find(atoms, end, x11::atom(x_.connection, "_NET_WM_WINDOW_TYPE_DIALOG")) != end;
    }

    x11::Connection x_;
};

} // namespace omrel::test
