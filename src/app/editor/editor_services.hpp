#pragma once

#include "app/shared/clipboard.hpp"
#include "app/shared/save_dialog.hpp"
#include "core/text/text_recognition.hpp"
#include "platform/temp_folder.hpp"

#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace omrel {

// What an editor uses of the desktop: the clipboard, the save dialog, the private temporary
// folder and text recognition. Shared by every editor of the run; tests put their own in.
struct EditorServices {
    // Reads the text of an image off the main thread and hands it to the completion on the
    // thread of `context`, as TextRecognition::recognize does. The completion must come, once:
    // an editor keeps itself alive until it has.
    using Recognizer =
        std::function<void(const QImage& image, const QStringList& languages, QObject* context,
                           TextRecognition::Completion<QString> completion)>;

    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<SaveDialog> saveDialog;
    std::shared_ptr<TemporaryFolder> temporaryFolder;
    Recognizer recognize;

    // The application's clipboard, a QFileDialog, this user's temporary folder and Tesseract.
    static EditorServices system();
};

} // namespace omrel
