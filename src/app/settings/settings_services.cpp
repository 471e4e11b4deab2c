/*
 * Gathers what the settings windows need from the build and the running program. A value that is
 * missing travels as an empty optional, from the build macros through BuildInfo to versionText.
 */
#include "app/settings/settings_services.hpp"

#include "core/settings/strings.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace omrel {

namespace {

std::optional<QString> nonEmpty(const char* text)
{
    const QString value = QString::fromUtf8(text);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

BuildInfo BuildInfo::ofThisProgram()
{
    // Set for this file alone by the build, so a new build number recompiles nothing else.
    return {nonEmpty(OMREL_VERSION), nonEmpty(OMREL_BUILD_NUMBER)};
}

QString versionText(const BuildInfo& info)
{
    const QString release =
        info.version && !info.version->isEmpty() ? *info.version : QStringLiteral("dev");
    if (!info.build || info.build->isEmpty())
        return release;
    return release + QStringLiteral(" (") + *info.build + u')';
}

std::optional<QString> installedAgreement(const QString& executableDirectory)
{
    // Without this the path would become "/../share/omrel/EULA.txt", which points at the file
    // system's root instead of an install prefix.
    if (executableDirectory.isEmpty())
        return std::nullopt;
    // cleanPath folds the ".." as text, without looking at the disk: "/opt/omrel/bin" gives
    // "/opt/omrel/share/omrel/EULA.txt".
    const QFileInfo file(
        QDir::cleanPath(executableDirectory + QStringLiteral("/../share/omrel/EULA.txt")));
    if (!file.isFile())
        return std::nullopt;
    return file.absoluteFilePath();
}

SettingsServices SettingsServices::forThisProgram()
{
    return {
        ScreenCapturePermission::forThisSession(),
        [](const QUrl& url) { QDesktopServices::openUrl(url); },
        Links::screenRecordingSettings(),
        BuildInfo::ofThisProgram(),
        installedAgreement(QCoreApplication::applicationDirPath()),
    };
}

} // namespace omrel
