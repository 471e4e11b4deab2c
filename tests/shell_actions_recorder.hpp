#pragma once

#include "app/shared/menus.hpp"

#include <string>
#include <vector>

namespace omrel::test {

// Shell actions that each add their own name to `calls` when run; `calls` must outlive them.
inline ShellActions recordingShellActions(std::vector<std::string>& calls)
{
    const auto record = [&calls](const char* name) {
        return [&calls, name] { calls.push_back(name); };
    };
    ShellActions actions;
    actions.captureArea = record("captureArea");
    actions.captureWindow = record("captureWindow");
    actions.captureFullScreen = record("captureFullScreen");
    actions.captureText = record("captureText");
    actions.openImage = record("openImage");
    actions.pasteImage = record("pasteImage");
    actions.showSettings = record("showSettings");
    actions.showAbout = record("showAbout");
    actions.quit = record("quit");
    return actions;
}

} // namespace omrel::test
