/*
 * Builds the desktop-backed services for the editors. The initializers are matched to the struct's
 * fields by position, so their order must follow the declaration.
 */
#include "app/editor/editor_services.hpp"

namespace omrel {

EditorServices EditorServices::system()
{
    return EditorServices{
        std::make_shared<SystemClipboard>(),
        std::make_shared<FileSaveDialog>(),
        PrivateTemporaryFolder::forThisUser(),
        [](const QImage& image, const QStringList& languages, QObject* context,
           TextRecognition::Completion<QString> completion) {
            TextRecognition::recognize(image, languages, context, std::move(completion));
        },
    };
}

} // namespace omrel
