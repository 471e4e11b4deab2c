#pragma once

#include "core/image/source_image.hpp"
#include "platform/temp_folder.hpp"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <variant>

class QProcess;

namespace omrel {

// Takes every screenshot of the interactive program by running the screenshot command, which
// writes one PNG into the private temporary folder; the file is read once and deleted. One
// capture at a time. Everything is called and reported on the main thread.
class CaptureService final : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        area,       // a drag selects an area, a click picks a window
        window,     // a click picks a window, taken without its shadow
        fullScreen, // the monitor under the pointer, without interaction
    };

    struct Captured {
        SourceImage image;
    };
    // The command ended without a file: the user pressed Escape.
    struct Cancelled {};
    // No folder for the file, the command could not run or reported an error, or its file is
    // no image.
    struct Failed {};
    using Outcome = std::variant<Captured, Cancelled, Failed>;
    using Completion = std::function<void(Outcome)>;

    // What the service runs and where: the real program's, or a test's.
    struct Setup {
        QString command;
        std::shared_ptr<TemporaryFolder> folder;
        std::function<int()> displayUnderMouse;
    };

    // The screenshot command beside the program's executable, this user's temporary folder and
    // the monitor under the real pointer.
    explicit CaptureService(QObject* parent = nullptr);
    explicit CaptureService(Setup setup, QObject* parent = nullptr);
    // Ends a command still running, without a completion.
    ~CaptureService() override;

    CaptureService(const CaptureService&) = delete;
    CaptureService& operator=(const CaptureService&) = delete;

    // "omrel-screencapture" in the folder of the running executable, so that the build tree
    // and an installed program each run their own; never looked up through PATH.
    static QString tool();

    // The command's arguments without the output path.
    static QStringList arguments(Mode mode, bool sound, int display);
    // The 1-based number of the monitor under the pointer, 1 when none holds it or there is
    // no X display.
    static int displayUnderMouse();

    bool isCapturing() const { return m_capturing; }

    // Starts one capture; `sound` false keeps the command silent. The completion runs exactly
    // once, on the main thread, and the file is deleted after it has returned; a capture that
    // cannot start completes with Failed before this returns. Ignored, without a completion,
    // while another capture runs.
    void capture(Mode mode, bool sound, Completion completion);

    // Ends a running command without calling its completion (the program is quitting).
    void endCapture();

    // Deletes the private temporary folder with everything in it; errors are ignored.
    void cleanUpTemporaryFiles();

private:
    void finished(int exitCode, bool crashed);

    Setup m_setup;
    bool m_capturing = false;
    QProcess* m_process = nullptr;
    QString m_file;
    Completion m_completion;
};

} // namespace omrel
