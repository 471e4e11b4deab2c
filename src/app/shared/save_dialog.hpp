#pragma once

#include "core/export/export.hpp"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

class QWidget;

namespace omrel {

// What the save dialog offers: one file name in one format, in a folder.
struct SaveRequest {
    QString proposedName;          // a file name, extension included
    ExportFormat format;           // the only type the dialog offers
    std::optional<QString> folder; // none: the dialog's own choice
    bool operator==(const SaveRequest&) const = default;
};

// The dialog that asks where to save an export. Tests put a scripted one in its place.
class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // Returns at once. `done` is called later, once, with the path to write or none when the
    // user cancelled; not at all when `window` goes first. The path's name is settled by the
    // format's extension rule (SaveDialogs::withExtension) before the dialog asks whether to
    // replace an existing file, so the file written is the one the user was asked about. With
    // a window the dialog blocks only that window, without one the whole program.
    virtual void run(const SaveRequest& request, QWidget* window,
                     std::function<void(std::optional<QString>)> done) = 0;
};

// Qt's own file dialog, not the desktop's: only it lets the name be settled before its question
// about replacing a file. Needs a QApplication.
class FileSaveDialog final : public SaveDialog {
public:
    void run(const SaveRequest& request, QWidget* window,
             std::function<void(std::optional<QString>)> done) override;
};

namespace SaveDialogs {

// The default name of an export made at `createdAt`, in the remembered folder when that is
// still a folder, else in the first desktop folder when that is one, else where the dialog
// likes.
SaveRequest request(const QDateTime& createdAt, ExportFormat format, AppLanguage language,
                    const QTimeZone& zone, const std::optional<QString>& rememberedFolder,
                    const QStringList& desktopFolders);

// The path as it is when its name ends in an extension of the format (".png"; ".jpg" or
// ".jpeg"; in any case), else with the format's extension added.
QString withExtension(const QString& path, ExportFormat format);

// The dialog's one file type: "PNG (*.png)" or "JPEG (*.jpg *.jpeg)".
QString nameFilter(ExportFormat format);

} // namespace SaveDialogs

} // namespace omrel
