#pragma once

#include "platform/screen_capture_permission.hpp"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace omrel {

// What the build says about the program's version.
struct BuildInfo {
    std::optional<QString> version; // the release, "2.1"
    std::optional<QString> build;   // the build number, "57"

    // From the build: the project's version, and the build number when one was configured.
    static BuildInfo ofThisProgram();
};

// The version line's text: the release, or "dev" without one, then the build number in
// round brackets when there is one ("2.1 (57)", "dev (57)", "2.1").
QString versionText(const BuildInfo& info);

// The end-user agreement installed with the program: "share/omrel/EULA.txt" under the install
// prefix, which is the parent of the folder holding the executable. None unless it is a
// regular file.
std::optional<QString> installedAgreement(const QString& executableDirectory);

// What the settings window and the permission prompt need from outside the program's model;
// tests hand in their own.
struct SettingsServices {
    std::shared_ptr<const ScreenCapturePermission> permission;
    // Opens a web page, a mail address or a file in the user's default application.
    std::function<void(const QUrl&)> openUrl;
    // The desktop's page for granting screen capture; empty when the desktop has none, which
    // hides the buttons that would open it.
    QUrl screenRecordingSettings;
    BuildInfo build;
    std::optional<QString> agreement;

    static SettingsServices forThisProgram();
};

} // namespace omrel
