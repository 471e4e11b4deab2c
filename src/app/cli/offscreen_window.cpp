#include "app/cli/offscreen_window.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLayout>
#include <QTimer>
#include <QWidget>

namespace omrel::OffscreenWindow {

namespace {

// Far outside every screen, should a platform map the window after all.
constexpr QPoint farAway{-20000, -20000};

void layOut(QWidget& window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = window.layout())
        layout->activate();
}

} // namespace

void open(QWidget& window, QWidget& content, QSize contentSize)
{
    // Shown to Qt (laid out, painted on request) but never to the user, also when the user
    // chose a real display for the command-line modes.
    window.setAttribute(Qt::WA_DontShowOnScreen, true);
    window.setAttribute(Qt::WA_ShowWithoutActivating, true);
    window.move(farAway);
    window.resize(contentSize);
    window.show();
    layOut(window);
    // Whatever the window adds around its content, a menu bar say, comes on top of the size.
    const QSize extra = window.size() - content.size();
    window.resize(contentSize + extra);
    layOut(window);
}

void settle(QWidget& window, int slices, std::chrono::milliseconds slice)
{
    for (int i = 0; i < slices; ++i) {
        layOut(window);
        QEventLoop loop;
        QTimer::singleShot(slice, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void close(QWidget& window)
{
    window.hide();
    window.close();
}

} // namespace omrel::OffscreenWindow
