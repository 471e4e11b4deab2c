/*
 * Runs the program from start to quit and turns hotkeys, menu commands and requests from other
 * copies into captures, editors, settings windows and toasts. start has to succeed first, because
 * it creates the model and the instance that the other methods dereference; finish takes both
 * hotkeys and instance down again. Images arrive at openEditor by three ways: a capture's
 * completion, the files_ queue and the pastes_ queue. Services holds the replaceable links to the
 * outside world. Callbacks given to editors, captures and menus hold a QPointer to the delegate
 * and do nothing once it is gone.
 */
#include "app/shell/app_delegate.hpp"

#include "app/editor/canvas_view.hpp"
#include "app/editor/editor_model.hpp"
#include "app/editor/editor_window.hpp"
#include "app/settings/settings_windows.hpp"
#include "app/shared/app_model.hpp"
#include "app/shared/clipboard.hpp"
#include "app/shared/open_dialog.hpp"
#include "app/shell/edit_shortcuts.hpp"
#include "app/shell/flow_timing.hpp"
#include "app/shell/opening_queue.hpp"
#include "app/shell/single_instance.hpp"
#include "app/shell/toast.hpp"
#include "app/shell/tray_item.hpp"
#include "core/settings/store.hpp"
#include "platform/hotkeys_x11.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace omrel {

namespace {

// The work area of the screen the window is on, else of the one under the pointer, else of the
// primary screen; empty without any screen.
QRect screenWorkArea(const QWidget* window)
{
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The most a paste takes from the clipboard: the largest image that opens, stored without
// compression at 8 bits per channel.
constexpr std::int64_t pasteLimit = SourceImage::maxPixels * 4;

class MessageBoxAlert final : public Alert {
public:
    explicit MessageBoxAlert(QMessageBox* box) : box_(box) {}
    bool isOpen() const override
    {
        const QMessageBox* box = box_.data();
        return box && box->isVisible();
    }
    void setText(const QString& text) override
    {
        if (QMessageBox* box = box_.data())
            box->setText(text);
    }

private:
    // The box deletes itself when it is closed, so a plain pointer would dangle. This one turns
    // null instead: isOpen then answers false and setText does nothing.
    QPointer<QMessageBox> box_;
};

} // namespace

AppDelegate::Services AppDelegate::Services::forThisProgram()
{
    Services services;
    services.instanceFolder = SingleInstance::folderForThisUser().value_or(QString());
    services.temporaryFolder = PrivateTemporaryFolder::forThisUser();
    services.dataDirectory = Store::defaultDirectory(QProcessEnvironment::systemEnvironment());
    services.captureCommand = CaptureService::tool();
    services.permission = ScreenCapturePermission::forThisSession();
    services.recognize = [](const QImage& image, const QStringList& languages, QObject* context,
                            TextRecognition::Completion<QString> completion) {
        TextRecognition::recognize(image, languages, context, std::move(completion));
    };
    services.warmUpRecognition = &TextRecognition::warmUp;
    services.registerHotkeys = [](const HotkeySet& set) {
        return HotkeyCenter::shared().registerSet(set);
    };
    services.unregisterHotkeys = [] { HotkeyCenter::shared().unregisterAll(); };
    services.toast = [](const QString& text) { Toast::show(text); };
    // The title is read once, in the language `services` has at this moment, and kept by the
    // lambda. Setting another language on the returned object does not change it; the same goes
    // for the strings of chooseFiles below.
    services.alert = [title = omrel::text(S::appName, services.language)](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok);
        // It names files, whose names may hold anything.
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The program goes on while the box is open, and the returned handle can still change its
        // text.
        box->setModal(false);
        // One still open when the program quits goes with the rest of its windows.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, box,
                         &QObject::deleteLater);
        box->show();
        box->raise();
        box->activateWindow();
        return std::make_unique<MessageBoxAlert>(box);
    };
    services.chooseFiles = [strings = Strings(services.language)] {
        return OpenDialogs::chooseImages(nullptr, strings, OpenDialogs::Choice::several);
    };
    services.trayAvailable = [] { return TrayItem::isAvailable(); };
    return services;
}

// The later initialisers read services_ and not the parameter, which has been moved from by then.
// Members are built in the order of their declaration, so services_ must stay declared ahead of
// capture_ and failedFiles_.
AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)),
      capture_(new CaptureService(
          {services_.captureCommand, services_.temporaryFolder, &CaptureService::displayUnderMouse},
          this)),
      failedFiles_(services_.alert, Strings(services_.language)),
      files_(std::make_unique<OpeningQueue>(OpeningQueue::Order::inTurn)),
      pastes_(std::make_unique<OpeningQueue>(OpeningQueue::Order::newestOnly))
{
    // These two get the program's own function when empty, so openImages and openFromClipboard
    // call them without a test. capture, workArea and loginItems may stay empty, because the code
    // that uses them checks first.
    if (!services_.loadFile)
        services_.loadFile = &SourceImage::loadFile;
    if (!services_.clipboard)
        services_.clipboard = [](const QStringList& types) {
            return SystemClipboard::reader(types, pasteLimit);
        };
}

AppDelegate::~AppDelegate()
{
    for (EditorWindowController* controller : editors_) {
        // The callback's QPointer is still set here, as QObject clears it only after this body. A
        // call during the delete would reach editorClosed, which erases from editors_ while this
        // loop walks it.
        controller->onClose = nullptr;
        delete controller;
    }
}

// Returns 1 when the place of the running copy could not be claimed, 0 when another copy has taken
// over the files, and none when this copy has started and is to go on. With the first two nothing
// beyond instance_ has been set up.
std::optional<int> AppDelegate::start(const QByteArrayList& files)
{
    // Before anything the running copy still uses is touched: a copy that hands its files over
    // must never delete the running one's capture or drag-out files.
    instance_ = std::make_unique<SingleInstance>(services_.instanceFolder);
    const auto claimed = instance_->claim(files);
    if (!claimed) {
        qWarning("omrel: %s", qPrintable(claimed.error()));
        instance_.reset();
        return 1;
    }
    if (*claimed == SingleInstance::Claim::handedOver) {
        instance_.reset();
        return 0;
    }
    connect(instance_.get(), &SingleInstance::openRequested, this, &AppDelegate::openRequested);

    capture_->cleanUpTemporaryFiles();

    Store store(services_.dataDirectory);
    store.removeInterruptedSaves();
    model_ = std::make_unique<AppModel>(store, services_.language,
                                        services_.loginItems ? services_.loginItems()
                                                             : LoginItems::forThisProgram());

    model_->setOnHotkeysChanged(this, [this] { registerHotkeys(); });
    // A registered combination would start its capture instead of reaching the field that records
    // it, so the hotkeys are let go for as long as the recording lasts.
    connect(model_.get(), &AppModel::recordingShortcutChanged, this, [this](bool recording) {
        if (recording)
            services_.unregisterHotkeys();
        else
            registerHotkeys();
    });

    EditShortcuts::install({
        [](const QWidget* window) { return qobject_cast<const EditorWindow*>(window) != nullptr; },
    });

    tray_ = std::make_unique<TrayItem>(*model_, shellActions());
    tray_->show();
    // Without a tray the program would run with nothing on screen.
    if (!services_.trayAvailable || !services_.trayAvailable())
        showSettings(SettingsTab::general);

    // The handler is in place before the keys are registered, so even the first press finds it.
    HotkeyCenter::shared().setOnAction(this, [this](HotkeyAction action) { perform(action); });
    registerHotkeys();

    didFinishLaunching_ = true;
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &AppDelegate::finish);

    openImages(files);
    // Has to come after the model and the tray exist, since openRequested may show settings or
    // open editors, and both need model_. This copy's own files are queued by then, ahead of any
    // that others send.
    instance_->deliverRequests();
    // While the program waits for its first request, an editor no one sees has what every editor
    // needs loaded (fonts, icons, the code that draws them), so that the first screenshot shows
    // as quickly as the ones after it.
    if (editors_.empty())
        QTimer::singleShot(0, this, [this] {
            // Asked again because the event loop runs in between: an editor opened meanwhile has
            // already loaded what the warm-up would.
            if (editors_.empty())
                EditorWindowController::warmUp(*model_);
        });
    return std::nullopt;
}

void AppDelegate::finish()
{
    // Before start has completed, instance_ may be missing, and after the first finish it has been
    // reset. Either way the calls below would dereference null.
    if (finished_ || !didFinishLaunching_)
        return;
    finished_ = true;
    services_.unregisterHotkeys();
    // A copy started from here on waits for the place instead of handing its files to this one.
    instance_->stopListening();
    capture_->endCapture();
    capture_->cleanUpTemporaryFiles();
    // The place is given up last. A copy waiting for it could otherwise begin to capture while
    // this one is still deleting temporary files.
    instance_.reset();
}

void AppDelegate::perform(HotkeyAction action)
{
    using Mode = CaptureService::Mode;
    FlowTiming::mark("hotkey");
    switch (action) {
    case HotkeyAction::area: startCapture(Mode::area, false); break;
    case HotkeyAction::window: startCapture(Mode::window, false); break;
    case HotkeyAction::fullScreen: startCapture(Mode::fullScreen, false); break;
    // Text is selected as an area too; only the flag sends the image to recognition instead of an
    // editor.
    case HotkeyAction::text: startCapture(Mode::area, true); break;
    }
}

void AppDelegate::startCapture(CaptureService::Mode mode, bool forText)
{
    // Without a permission object the capture counts as not granted. The command is not repeated
    // later: the user has to start it again.
    if (!services_.permission || !services_.permission->isGranted()) {
        showPermissionWindow();
        return;
    }
    const bool sound = !forText && model_->settings().playSound;
    QPointer<AppDelegate> self(this);
    auto completion = [self, forText](CaptureService::Outcome outcome) {
        if (!self)
            return;
        // A failure gets a toast and a captured image goes on; an outcome of any other kind ends
        // here without a message.
        if (std::holds_alternative<CaptureService::Failed>(outcome)) {
            self->services_.toast(self->model_->strings()[S::captureFailed]);
        } else if (auto* captured = std::get_if<CaptureService::Captured>(&outcome)) {
            if (forText)
                self->recognizeText(captured->image);
            else
                self->openEditor(std::move(captured->image));
        }
    };
    // Called before the capture, so that loading the recognition is not left until the user has
    // already made the selection.
    if (forText && services_.warmUpRecognition)
        services_.warmUpRecognition(recognitionLanguages);
    if (services_.capture)
        services_.capture(mode, sound, std::move(completion));
    else
        capture_->capture(mode, sound, std::move(completion));
}

void AppDelegate::recognizeText(const SourceImage& image)
{
    // With capture 1 still being read when capture 2 begins, ticket 1 is no longer the latest. Its
    // result is dropped whichever finishes first, and its failure would not show a toast either.
    const std::uint64_t ticket = textCaptures_.begin();
    services_.recognize(image.image, recognitionLanguages, this,
                        [this, ticket](TextRecognition::Result<QString> result) {
                            // A newer text capture owns the clipboard now; this one's text would
                            // replace its.
                            if (!textCaptures_.isLatest(ticket))
                                return;
                            const Strings& strings = model_->strings();
                            // Neither a failure nor an empty text touches the clipboard, so what
                            // the user had there stays.
                            if (!result) {
                                services_.toast(strings[S::ocrFailed]);
                            } else if (result->isEmpty()) {
                                services_.toast(strings[S::noText]);
                            } else {
                                SystemClipboard().setContents(ClipboardData::text(*result));
                                services_.toast(strings[S::textCopied]);
                            }
                        });
}

void AppDelegate::openEditor(SourceImage image)
{
    FlowTiming::mark("editor");
    auto editorModel = EditorModel::create(std::move(image), *model_, QDateTime::currentDateTime());
    auto* controller = new EditorWindowController(std::move(editorModel), shellActions());
    QPointer<AppDelegate> self(this);
    controller->onClose = [self](EditorWindowController* closing) {
        if (self)
            self->editorClosed(closing);
    };

    // The cascade goes on on the screen of the editor it steps from.
    const QWidget* previousWindow = editors_.empty() ? nullptr : &editors_.back()->window();
    std::optional<QPoint> previous;
    if (previousWindow)
        previous = previousWindow->pos();
    const QRect area =
        services_.workArea ? services_.workArea(previousWindow) : screenWorkArea(previousWindow);
    // Added only after previousWindow was taken from the back of the list; the other way round the
    // new window would be cascaded from itself. Adding at the end also keeps the list oldest
    // first, as ShellActions promises for the Window menu.
    editors_.push_back(controller);

    EditorWindow& window = controller->window();
    // A window not shown yet has no frame; the window manager will give it the one it gave the
    // last editor.
    QSize frame = window.frameGeometry().size();
    // frameGeometry includes the decoration and size does not. A previous window of 1000x600 in a
    // frame of 1012x640 adds 12x40, so a new one of 800x500 is placed as 812x540.
    if (previousWindow)
        frame += previousWindow->frameGeometry().size() - previousWindow->size();
    // Position and first frame are settled before show, so the window need not jump or fill in
    // after it appears.
    window.move(editorOrigin(previous, frame, area));
    controller->prepareFirstFrame();
    FlowTiming::watchFirstFrame(window);
    FlowTiming::mark("show");
    window.show();
    window.raise();
    window.activateWindow();
    controller->canvas().setFocus(Qt::ActiveWindowFocusReason);
    controller->installKeyMonitor();
}

void AppDelegate::editorClosed(EditorWindowController* controller)
{
    std::erase(editors_, controller);
    // The call comes out of the controller's own onClose, so deleting it at once would destroy the
    // object and the callback still running. Having left editors_ already, it is not deleted a
    // second time by the destructor.
    controller->deleteLater();
}

void AppDelegate::openImage(const QByteArray& path)
{
    openImages({path});
}

void AppDelegate::openImages(const QByteArrayList& paths)
{
    // One number for the whole call ties its failures together: if two of three files chosen at
    // once cannot be read, both are added under the same number, and the next call uses another.
    const std::uint64_t request = ++openRequests_;
    for (const QByteArray& path : paths) {
        // The loading half holds copies of the function and the path and never touches the
        // delegate; only the half that takes the result does. Each file reports for itself, so one
        // that fails does not keep the others from opening.
        files_->add([load = services_.loadFile, path] { return load(path); },
                    [this, request, path](OpeningQueue::Result loaded) {
                        if (loaded)
                            openEditor(std::move(*loaded));
                        else
                            failedFiles_.add(request, path,
                                             loaded.error() == SourceImage::LoadError::tooLarge);
                    });
    }
}

void AppDelegate::openImagePanel()
{
    QByteArrayList paths;
    // Paths are handled as bytes in the file system's encoding, the form in which start receives
    // them. A cancelled dialog gives an empty list, and openImages then queues nothing.
    for (const QString& file : services_.chooseFiles())
        paths << QFile::encodeName(file);
    openImages(paths);
}

void AppDelegate::openFromClipboard()
{
    // The reader is obtained at the moment of the command, while reading the image is left to the
    // queue. The lambda shares ownership, so the reader lives until that is done.
    std::shared_ptr<ClipboardReader> reader = services_.clipboard(clipboardPasteTypes());
    pastes_->add([reader] { return imageFromClipboard(*reader); },
                 [this](OpeningQueue::Result pasted) {
                     if (pasted) {
                         openEditor(std::move(*pasted));
                         return;
                     }
                     // Only an oversized image has a message of its own; every other error is
                     // reported as a clipboard without an image.
                     const bool tooLarge = pasted.error() == SourceImage::LoadError::tooLarge;
                     services_.toast(
                         model_->strings()[tooLarge ? S::imageTooLarge : S::clipboardEmpty]);
                 });
}

void AppDelegate::openRequested(const QByteArrayList& files)
{
    if (files.isEmpty()) {
        reopen();
        return;
    }
    openImages(files);
}

bool AppDelegate::isOpening() const
{
    return files_->size() > 0 || pastes_->size() > 0;
}

// Does nothing while an editor, the settings or the permission window is visible. Hidden editors
// do not count: a closed editor window is only hidden, and may still be in editors_.
void AppDelegate::reopen()
{
    const bool anyVisible = std::ranges::any_of(editors_,
                                                [](const EditorWindowController* editor) {
                                                    return editor->window().isVisible();
                                                }) ||
                            (settings_ && settings_->isVisible()) ||
                            (permission_ && permission_->isVisible());
    if (!anyVisible)
        showSettings(SettingsTab::general);
}

void AppDelegate::showSettings(SettingsTab tab)
{
    // Built on first use and kept afterwards. The constructor's tab serves only that first time,
    // so showTab below is what switches an existing window. It shares the permission that
    // startCapture asks.
    if (!settings_) {
        SettingsServices services = SettingsServices::forThisProgram();
        services.permission = services_.permission;
        settings_ = std::make_unique<SettingsWindow>(*model_, std::move(services), tab);
    }
    settings_->showTab(tab);
}

void AppDelegate::showPermissionWindow()
{
    if (!permission_) {
        QPointer<AppDelegate> self(this);
        // Looks the window up when it is called, not now: permission_ is still empty while the
        // constructor's arguments are being made. Closing leaves the object in place for the next
        // present.
        const auto close = [self] {
            if (const AppDelegate* delegate = self.data())
                if (QWidget* window = delegate->permissionWindow())
                    window->close();
        };
        permission_ = std::make_unique<PermissionWindow>(
            model_->strings(), Links::screenRecordingSettings(),
            services_.permission && services_.permission->hasX11Session(),
            [close] {
                QDesktopServices::openUrl(Links::screenRecordingSettings());
                close();
            },
            close);
    }
    permission_->present();
}

void AppDelegate::registerHotkeys()
{
    const HotkeySet& set = model_->settings().hotkeys;
    // The registration itself happens inside this expression. Its result is turned into messages
    // for the settings, in place of those from the previous set.
    model_->setHotkeyErrors(hotkeyErrors(set, services_.registerHotkeys(set), model_->strings()));
}

ShellActions AppDelegate::shellActions()
{
    using Mode = CaptureService::Mode;
    QPointer<AppDelegate> self(this);
    const auto call = [self](auto member) {
        return [self, member] {
            if (self)
                member(*self);
        };
    };
    // The entries are matched to the members of ShellActions by position alone. Two commands in
    // the wrong order would still compile and silently trade their menu items, so a new member
    // needs its entry at the same place here.
    return {
        call([](AppDelegate& d) { d.startCapture(Mode::area, false); }),
        call([](AppDelegate& d) { d.startCapture(Mode::window, false); }),
        call([](AppDelegate& d) { d.startCapture(Mode::fullScreen, false); }),
        call([](AppDelegate& d) { d.startCapture(Mode::area, true); }),
        call([](AppDelegate& d) { d.openImagePanel(); }),
        call([](AppDelegate& d) { d.openFromClipboard(); }),
        call([](AppDelegate& d) { d.showSettings(SettingsTab::general); }),
        call([](AppDelegate& d) { d.showSettings(SettingsTab::about); }),
        // Not quit(): that first closes every window, and an editor window only hides when
        // closed, which would turn the quit down.
        [] { QCoreApplication::exit(0); },
        [self] {
            std::vector<QWidget*> windows;
            if (const AppDelegate* delegate = self.data()) {
                const std::vector<EditorWindowController*>& editors = delegate->editors_;
                windows.reserve(editors.size());
                for (const EditorWindowController* editor : editors)
                    windows.push_back(&editor->window());
            }
            return windows;
        },
    };
}

} // namespace omrel
