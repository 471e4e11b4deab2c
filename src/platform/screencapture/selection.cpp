/*
 * Runs slop as a child process and turns its exit status and printed text into a selection, a
 * cancellation or an error. Control goes from building the argument list through fork and exec,
 * draining both output streams and reaping the child, to strict parsing of five numbers. Nothing
 * is kept between calls, and each call blocks until slop ends. A separate step, taken with a
 * window id from such a selection, asks the X server for that window's frame extents and shrinks
 * its rectangle by them, falling back to the given area whenever an answer is missing or
 * implausible.
 */
#include "selection.hpp"

#include "platform/xcb_lookups.hpp"
#include "platform/xcb_reply.hpp"

#include <QList>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace omrel::screencapture {

namespace {

// slop writes a line or two; anything beyond this is not slop talking.
constexpr qsizetype maxOutput = 64 * 1024;

// Owns both descriptors of a pipe and closes whichever are still held; -1 marks an end that was
// never opened or is already closed.
class Pipe {
public:
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        for (const int fd : fds_) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // Close-on-exec leaves the started program only the copies made by dup2, which don't inherit
    // the flag.
    bool open() { return ::pipe2(fds_.data(), O_CLOEXEC) == 0; }
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }
    // The reader sees end of file only after every write end is closed, the parent's own copy
    // included. Resetting to -1 keeps the destructor from closing a number that may since have
    // been reused.
    void closeWriteEnd()
    {
        ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    std::array<int, 2> fds_{-1, -1};
};

struct Finished {
    // The raw value from waitpid, to be read with the WIF macros.
    int status = 0;
    QByteArray out;
    QByteArray err;
};

// Runs the program with the arguments and reads what it prints until it ends. The child dies
// with us: we hold a grab-taking program on a leash. An error is the reason it did not run.
std::variant<Finished, QString> run(const std::vector<const char*>& argv)
{
    Pipe out;
    Pipe err;
    Pipe execFailure; // carries errno when exec fails; closed by a successful exec
    if (!out.open() || !err.open() || !execFailure.open())
        return QString::fromLocal8Bit(std::strerror(errno));

    // Taken before the fork: if the parent dies before the child's prctl takes effect, no signal
    // comes, but getppid then differs from this value and the child exits.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::dup2(out.writeEnd(), STDOUT_FILENO);
        ::dup2(err.writeEnd(), STDERR_FILENO);
        ::execvp(argv[0], const_cast<char* const*>(argv.data()));
        // Saved at once, since the write below may change errno.
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(execFailure.writeEnd(), &error, sizeof error);
        ::_exit(127);
    }
    out.closeWriteEnd();
    err.closeWriteEnd();
    execFailure.closeWriteEnd();

    Finished finished;
    std::array<pollfd, 2> fds{{{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}}};
    std::array<QByteArray*, 2> into{&finished.out, &finished.err};
    // Streams that have not reached their end; a finished one gets descriptor -1, which poll
    // ignores.
    int open = 2;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up without data then reads 0 and
            // closes the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
            } else if (into[i]->size() < maxOutput) {
                // Output past the limit is still read but dropped, so the child never blocks on a
                // full pipe. The size is checked before appending, so the result can exceed the
                // limit by less than one buffer.
                into[i]->append(buffer, n);
            }
        }
    }
    while (::waitpid(child, &finished.status, 0) < 0) {
        if (errno != EINTR)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
    // A successful exec leaves no write end open, so this read returns 0 at once; a failed one
    // left exactly one int.
    int execError = 0;
    if (::read(execFailure.readEnd(), &execError, sizeof execError) == sizeof execError) {
        if (execError == ENOENT)
            return QStringLiteral("slop is not installed");
        return QStringLiteral("slop could not be started: ") +
               QString::fromLocal8Bit(std::strerror(execError));
    }
    return finished;
}

QString lastLine(const QByteArray& text)
{
    // Trimming first keeps a trailing newline from making the last line empty.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return QString::fromLocal8Bit(lines.isEmpty() ? QByteArray() : lines.last().trimmed());
}

// left, right, top, bottom
std::optional<std::array<std::uint32_t, 4>> frameExtents(xcb_connection_t* connection,
                                                         xcb_window_t window, xcb_atom_t name)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    // Four values of 32 bits are 16 bytes; a missing property or one of another type yields no
    // value and is refused here.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    std::array<std::uint32_t, 4> extents{};
    std::memcpy(extents.data(), xcb_get_property_value(reply.get()), sizeof extents);
    return extents;
}

std::optional<QRect> areaOnRoot(xcb_connection_t* connection, xcb_window_t window)
{
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return std::nullopt;
    // The geometry's own position is relative to the parent, so the window's origin is translated
    // to the root instead.
    XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// slop's output for our format "%x %y %w %h %i"; none when it is not exactly that.
std::optional<Selected> parseSlopOutput(const QByteArray& output)
{
    // Splits at every single space, so a doubled space makes an empty field and the output is
    // refused. "10 20 300 200 77" gives a 300 × 200 area at (10, 20) and window 77.
    const QList<QByteArray> fields = output.trimmed().split(' ');
    if (fields.size() != 5)
        return std::nullopt;
    std::array<long long, 5> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        bool ok = false;
        numbers[i] = fields[qsizetype(i)].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    const auto [x, y, w, h, window] = numbers;
    // 1048576 either way, so the casts to int below lose nothing and position plus size cannot
    // overflow.
    constexpr long long limit = 1 << 20;
    if (w < 1 || h < 1 || w > limit || h > limit || x < -limit || x > limit || y < -limit ||
        y > limit || window < 0 || window > 0xFFFFFFFFLL)
        return std::nullopt;
    return Selected{QRect(int(x), int(y), int(w), int(h)), std::uint32_t(window)};
}

} // namespace

Selection selectOnScreen(SelectionKind kind)
{
    // A tolerance no pointer moves beyond turns every press into a window pick.
    std::vector<const char*> argv{"slop", "-f", "%x %y %w %h %i"};
    if (kind == SelectionKind::window)
        argv.insert(argv.end(), {"-t", "9999999"});
    // execvp finds the end of the list by this null.
    argv.push_back(nullptr);

    const auto ran = run(argv);
    if (const auto* error = std::get_if<QString>(&ran))
        return SelectionError{*error};
    const auto& finished = std::get<Finished>(ran);
    // Checked first, because the exit status means something only after a normal exit.
    if (WIFSIGNALED(finished.status))
        return SelectionError{
            QStringLiteral("slop ended on signal %1").arg(WTERMSIG(finished.status))};
    if (WEXITSTATUS(finished.status) != 0) {
        // slop reports a cancelled selection and its own errors with the same status; only
        // its message tells them apart.
        if (finished.err.contains("cancelled"))
            return Cancelled{};
        const QString reason = lastLine(finished.err);
        return SelectionError{reason.isEmpty() ? QStringLiteral("slop failed") : reason};
    }
    if (auto selected = parseSlopOutput(finished.out))
        return *selected;
    return SelectionError{QStringLiteral("slop gave no selection")};
}

QRect withoutShadow(xcb_connection_t* connection, std::uint32_t window, QRect area)
{
    if (window == XCB_WINDOW_NONE)
        return area;
    const xcb_atom_t extentsAtom = existingAtom(connection, "_GTK_FRAME_EXTENTS");
    if (extentsAtom == XCB_ATOM_NONE)
        return area;
    // The picked window may be a window manager's frame around the client that carries the
    // extents.
    std::vector<xcb_window_t> candidates{window};
    // Direct children only, listed after the window itself, so its own extents take precedence. If
    // the query fails, the window alone is tried.
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        candidates.insert(candidates.end(), children,
                          children + xcb_query_tree_children_length(tree.get()));
    }
    for (const xcb_window_t candidate : candidates) {
        const auto extents = frameExtents(connection, candidate, extentsAtom);
        if (!extents)
            continue;
        // Measured on the candidate that carries the extents, not on `area`, which may include the
        // frame around it.
        const auto onRoot = areaOnRoot(connection, candidate);
        if (!onRoot)
            return area;
        // A shadow is a few dozen pixels; larger extents are nothing we can trust.
        constexpr std::uint32_t largest = 1024;
        const auto [left, right, top, bottom] = *extents;
        if (std::max({left, right, top, bottom}) > largest)
            return area;
        // An 852 × 652 window at (100, 100) with extents 26, 26, 23, 29 becomes 800 × 600 at (126,
        // 123). Extents that use up the whole width or height leave an invalid rectangle, and
        // `area` stands.
        const QRect inner = onRoot->adjusted(int(left), int(top), -int(right), -int(bottom));
        return inner.isValid() ? inner : area;
    }
    return area;
}

} // namespace omrel::screencapture
