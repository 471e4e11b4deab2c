/*
 * Answers both permission questions by whether x11Connection() yields a connection, asked afresh
 * on each call; one object without state, made on first use, serves all callers.
 */
#include "platform/screen_capture_permission.hpp"

#include "platform/x11_session.hpp"

namespace omrel {

namespace {

class SessionPermission final : public ScreenCapturePermission {
public:
    bool isGranted() const override { return hasX11Session(); }
    bool hasX11Session() const override { return x11Connection() != nullptr; }
};

} // namespace

std::shared_ptr<const ScreenCapturePermission> ScreenCapturePermission::forThisSession()
{
    static const auto permission = std::make_shared<SessionPermission>();
    return permission;
}

} // namespace omrel
