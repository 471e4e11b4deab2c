#pragma once

#include "app/settings/settings_view.hpp"
#include "app/shared/latest_request.hpp"
#include "app/shared/menus.hpp"
#include "app/shell/app_flows.hpp"
#include "app/shell/capture_service.hpp"
#include "app/shell/failed_files_alert.hpp"
#include "core/export/export.hpp"
#include "core/image/source_image.hpp"
#include "core/settings/hotkey.hpp"
#include "core/text/text_recognition.hpp"
#include "platform/clipboard_reader.hpp"
#include "platform/hotkey_registration.hpp"
#include "platform/login_items.hpp"
#include "platform/screen_capture_permission.hpp"
#include "platform/temp_folder.hpp"

#include <QByteArrayList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace omrel {

class AppModel;
class EditorWindowController;
class OpeningQueue;
class PermissionWindow;
class SettingsWindow;
class SingleInstance;
class TrayItem;

// The interactive program's spine: it starts the program, owns its long-lived objects, runs
// every capture and opening flow, places editor windows and cleans up when the program quits.
// Main thread only.
//
// Editor windows carry their own menu bars on Linux, so the program has no Dock icon or shared
// main menu to switch on and off with the first and last editor: the open editors are kept in
// `editors()` for placement and for the editors' Window menus only.
//
// Files are named by the bytes the system knows them by, from the command line to open(): a
// name need be valid in no encoding. Pictures are read and decoded off the main thread, files
// one at a time in the order asked for and the newest paste beside them, so that a large one
// leaves the program answering; each editor opens once its picture is ready.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // What the delegate reaches outside the program; the program's own by default, tests hand
    // in theirs.
    struct Services {
        // Holds the single-instance socket and its lock; empty when the program has none and runs
        // alone.
        QString instanceFolder;
        std::shared_ptr<TemporaryFolder> temporaryFolder;
        // The settings store's folder.
        QString dataDirectory;
        // The screenshot command the capture service runs.
        QString captureCommand;
        std::shared_ptr<const ScreenCapturePermission> permission;
        // Takes a screenshot; none uses the delegate's capture service.
        std::function<void(CaptureService::Mode, bool sound, CaptureService::Completion)> capture;
        // Reads the text of an image off the main thread and reports on `context`'s thread.
        std::function<void(const QImage&, const QStringList& languages, QObject* context,
                           TextRecognition::Completion<QString>)>
            recognize;
        // Gets text recognition ready while the area of a text capture is being chosen; none
        // leaves it to the first recognition.
        std::function<void(const QStringList& languages)> warmUpRecognition;
        // Global hot keys: grabs a set and returns what failed; releases every grab.
        std::function<std::vector<HotkeyFailure>(const HotkeySet&)> registerHotkeys;
        std::function<void()> unregisterHotkeys;
        std::function<void(const QString&)> toast;
        // An informational alert with one button, whose message can change while it is open. It
        // must return at once: it is shown from the continuation of a worker, never in a modal
        // loop of its own.
        std::function<std::unique_ptr<Alert>(const QString&)> alert;
        // Reads and decodes a file, on a worker thread; none uses SourceImage::loadFile.
        std::function<std::expected<SourceImage, SourceImage::LoadError>(const QByteArray& path)>
            loadFile;
        // A reader of the clipboard for pasting, made on the main thread and then used on a
        // worker; none uses SystemClipboard::reader.
        std::function<std::unique_ptr<ClipboardReader>(const QStringList& types)> clipboard;
        // The files chosen in the open dialog; empty when it was cancelled.
        std::function<QStringList()> chooseFiles;
        // Whether the desktop shows tray items; without, the settings window opens at start.
        std::function<bool()> trayAvailable;
        // The work area (the screen less its panels) of the screen `window` is on, or of the
        // one under the pointer for none; none asks the desktop's screens.
        std::function<QRect(const QWidget* window)> workArea;
        AppLanguage language = AppLanguages::current();
        // The desktop's login items; none uses the program's own.
        std::function<std::unique_ptr<LoginItems>()> loginItems;

        static Services forThisProgram();
    };

    // Asked of text recognition, in this order: the languages the program reads.
    static inline const QStringList& recognitionLanguages = TextRecognition::languages();

    explicit AppDelegate(Services services, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Start-up. Returns the exit status when this process has nothing more to do: 0 when the
    // files went to a copy already running, 1 when neither that nor becoming the running copy
    // worked. None when the program now runs; `files` are then opened after the hot keys are
    // registered.
    std::optional<int> start(const QByteArrayList& files);
    // Hot keys released, temporary files deleted. Called once, when the event loop has ended.
    void finish();

    // The handler of a pressed global hot key.
    void perform(HotkeyAction action);
    void startCapture(CaptureService::Mode mode, bool forText);
    void recognizeText(const SourceImage& image);
    void openEditor(SourceImage image);
    // Opens a file in a new editor once it is read, after those asked for before, or tells why
    // it cannot.
    void openImage(const QByteArray& path);
    // The same for each of several files asked for at once: those that do not open are told of
    // in one alert.
    void openImages(const QByteArrayList& paths);
    void openImagePanel();
    // Opens the clipboard's image in a new editor once it is read, or tells why it cannot. A
    // paste still being read is abandoned: the newest one wins.
    void openFromClipboard();
    // What a later copy of the program hands over: its files, or none to come forward.
    void openRequested(const QByteArrayList& files);
    // Whether files or pastes are still being read for editors.
    bool isOpening() const;
    // Shows the settings window on General when no window of the program is visible.
    void reopen();
    void showSettings(SettingsTab tab);
    void showPermissionWindow();
    void registerHotkeys();

    // The commands of the tray menu and of every editor's menu bar.
    ShellActions shellActions();

    AppModel* model() const { return model_.get(); }
    CaptureService& captureService() { return *capture_; }
    const std::vector<EditorWindowController*>& editors() const { return editors_; }
    SettingsWindow* settingsWindow() const { return settings_.get(); }
    PermissionWindow* permissionWindow() const { return permission_.get(); }
    TrayItem* trayItem() const { return tray_.get(); }
    bool didFinishLaunching() const { return didFinishLaunching_; }

private:
    void editorClosed(EditorWindowController* controller);

    Services services_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<TrayItem> tray_;
    CaptureService* capture_;
    // The open editors, oldest first; each is deleted once its window has closed.
    std::vector<EditorWindowController*> editors_;
    // The windows made once and reused: closing only hides them.
    std::unique_ptr<SettingsWindow> settings_;
    std::unique_ptr<PermissionWindow> permission_;
    LatestRequest textCaptures_;
    bool didFinishLaunching_ = false;
    bool finished_ = false;
    FailedFilesAlert failedFiles_;
    // Numbers the requests to open files, so that the failures of one share an alert.
    std::uint64_t openRequests_ = 0;
    // Files, each read in the order asked for, and beside them the newest paste. Destroyed
    // first, so that nothing they hand back reaches a delegate being taken apart.
    std::unique_ptr<OpeningQueue> files_;
    std::unique_ptr<OpeningQueue> pastes_;
};

} // namespace omrel
