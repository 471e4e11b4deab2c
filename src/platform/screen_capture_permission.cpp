#include "platform/screen_capture_permission.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace omrel {

namespace {

class SessionPermission final : public ScreenCapturePermission {
public:
    bool isGranted() const override
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!app)
            return false;
        const auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
        return x11 && x11->connection();
    }
};

} // namespace

std::shared_ptr<const ScreenCapturePermission> ScreenCapturePermission::forThisSession()
{
    static const auto permission = std::make_shared<SessionPermission>();
    return permission;
}

} // namespace omrel
