#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace omrel {

struct Strings;

// The dialogs that choose images to open: "Open Image…" and the sidebar's picture button.
namespace OpenDialogs {

// The one file type offered: "Images (*.bmp *.gif …)" in the interface language, every raster
// format the program reads. Vector formats are left out: they can pull in other files.
QString nameFilter(const Strings& strings);

// Where a dialog starts: the folder used last in this run while it is still a folder, else the
// user's Pictures folder when there is one, else home.
QString startFolder(const QString& lastUsed, const QString& pictures, const QString& home);

// Runs the desktop's dialog, modal to `parent` (the whole program without one), and returns
// the files chosen, none when cancelled. The next dialog of the run starts in their folder.
enum class Choice { one, several };
QStringList chooseImages(QWidget* parent, const Strings& strings, Choice choice);

} // namespace OpenDialogs

} // namespace omrel
