#pragma once

#include "app/settings/settings_services.hpp"
#include "app/shared/app_model.hpp"
#include "core/settings/store.hpp"
#include "platform/hotkey_registration.hpp"
#include "platform/login_items.hpp"
#include "platform/screen_capture_permission.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace omrel::test {

class FixedPermission final : public ScreenCapturePermission {
public:
    explicit FixedPermission(bool granted_) : granted(granted_) {}
    bool isGranted() const override { return granted; }
    bool hasX11Session() const override { return x11; }
    bool granted;
    bool x11 = true;
};

// A press of one key as the platform delivers it; `scanCode` is the X keycode (evdev + 8), or
// 0 as on the offscreen platform.
inline void pressKey(QObject* target, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0);
    QApplication::sendEvent(target, &release);
}

// Settings views over a real application model on folders of their own: the data folder and
// the desktop's configuration folder, where launch at login writes its autostart entry.
class SettingsFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        ASSERT_NE(fusion, nullptr);
        QApplication::setStyle(fusion);
        QApplication::setPalette(fusion->standardPalette());
    }

    QTemporaryDir temp;
    QString config = temp.path() + QStringLiteral("/config");
    Store store{temp.path() + QStringLiteral("/data")};
    std::unique_ptr<AppModel> app = makeApp(AppLanguage::en);
    std::shared_ptr<FixedPermission> permission = std::make_shared<FixedPermission>(true);
    std::vector<QUrl> opened;

    std::unique_ptr<AppModel> makeApp(AppLanguage language,
                                      std::unique_ptr<LoginItems> loginItems = nullptr)
    {
        if (!loginItems)
            loginItems = std::make_unique<XdgAutostart>(config, QStringLiteral("/usr/bin/omrel"));
        return std::make_unique<AppModel>(store, language, std::move(loginItems));
    }

    SettingsServices services(QUrl settingsPage = {}, std::optional<QString> agreement = {})
    {
        return {permission, [this](const QUrl& url) { opened.push_back(url); },
                std::move(settingsPage), BuildInfo{QStringLiteral("2.1"), QStringLiteral("57")},
                std::move(agreement)};
    }

    // Does what the program does after every change of the bindings: registers them, with the
    // combinations in `refused` held by another program, and shows what failed.
    void registerLikeTheProgram(AppModel& model,
                                std::set<std::pair<std::uint32_t, std::int64_t>> refused = {})
    {
        model.setOnHotkeysChanged(&model, [&model, refused] {
            const HotkeySet& set = model.settings().hotkeys;
            std::vector<HotkeyFailure> failures;
            for (const auto& planned : planHotkeys(set)) {
                if (planned.problem)
                    failures.push_back({planned.action, planned.problem});
                else if (refused.contains(
                             {planned.hotkey.keyCode, planned.hotkey.modifiers.rawValue}))
                    failures.push_back({planned.action, std::nullopt});
            }
            model.setHotkeyErrors(hotkeyErrors(set, failures, model.strings()));
        });
    }
};

} // namespace omrel::test
