#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace omrel::screencapture {

// What the capture service asks for, in the argument lists it passes:
//   -i | -i -W -o | -D <n>, then -x when silent, then -t png, then the output file.
struct Request {
    enum class Mode { area, window, fullScreen };

    Mode mode = Mode::area;
    int display = 1; // 1-based, for fullScreen
    bool sound = true;
    QByteArray output; // the path as given, in the system's own bytes

    bool operator==(const Request&) const = default;
};

// None for anything but those lists (the program's own name not included).
std::optional<Request> parseArguments(const QList<QByteArray>& arguments);

} // namespace omrel::screencapture
