/*
 * Turns the argument list into a Request, reading strictly from left to right: the mode first,
 * then the optional -x, then -t png and the output path. A list that departs from that order gives
 * none.
 */
#include "command_line.hpp"

namespace omrel::screencapture {

namespace {

// Plain decimal digits only: "+1", " 1" or "0x1" are not display numbers.
std::optional<int> displayNumber(const QByteArray& text)
{
    // Nine digits at most, so the largest value, 999999999, fits an int and toInt cannot overflow.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const int number = text.toInt();
    return number >= 1 ? std::optional(number) : std::nullopt;
}

} // namespace

std::optional<Request> parseArguments(const QList<QByteArray>& arguments)
{
    Request request;
    qsizetype at = 0;
    // Steps forward only on a match, so an absent option leaves its argument for the next test.
    const auto next = [&](const char* expected) {
        if (at < arguments.size() && arguments[at] == expected) {
            ++at;
            return true;
        }
        return false;
    };

    if (next("-i")) {
        request.mode = Request::Mode::area;
        if (next("-W")) {
            if (!next("-o"))
                return std::nullopt;
            request.mode = Request::Mode::window;
        }
    } else if (next("-D")) {
        if (at >= arguments.size())
            return std::nullopt;
        const auto number = displayNumber(arguments[at++]);
        if (!number)
            return std::nullopt;
        request.mode = Request::Mode::fullScreen;
        request.display = *number;
    } else {
        return std::nullopt;
    }
    request.sound = !next("-x");
    if (!next("-t") || !next("png"))
        return std::nullopt;
    // Just one argument may be left, the path.
    if (at + 1 != arguments.size() || arguments[at].isEmpty())
        return std::nullopt;
    request.output = arguments[at];
    return request;
}

} // namespace omrel::screencapture
