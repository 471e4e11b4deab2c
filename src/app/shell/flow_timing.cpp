#include "app/shell/flow_timing.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QExposeEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace omrel::FlowTiming {

namespace {

// Stands in front of a window until its first exposure: lets the window paint and flush that
// exposure, then says when both were.
class FirstFrame final : public QObject {
public:
    explicit FirstFrame(QWindow* window) : QObject(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() != QEvent::Expose || !window || !window->isExposed())
            return false;
        mark("mapped");
        window->removeEventFilter(this);
        // The window paints and hands its picture to the server while the event is delivered.
        QCoreApplication::sendEvent(window, event);
        mark("drawn");
        deleteLater();
        return true;
    }
};

} // namespace

bool enabled()
{
    static const bool on = !qEnvironmentVariableIsEmpty("OMREL_TRACE_TIMES");
    return on;
}

void mark(const char* step)
{
    if (!enabled())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "omrel-time %s %lld.%06ld\n", step, static_cast<long long>(now.tv_sec),
                 now.tv_nsec / 1000);
    std::fflush(stderr);
}

void watchFirstFrame(QWidget& window)
{
    if (!enabled())
        return;
    window.winId(); // makes the native window, so that its exposure can be watched
    if (QWindow* handle = window.windowHandle())
        handle->installEventFilter(new FirstFrame(handle));
}

} // namespace omrel::FlowTiming
