#pragma once

#include "platform/termination_signals.hpp"

#include <QDir>
#include <QFile>
#include <QString>

namespace omrel {

// A command-line run's own folder in the shared temporary directory: made at once for this user
// alone, and deleted with everything in it however the run ends, a SIGTERM, SIGINT or SIGHUP
// included (nothing is reported when that fails). Main thread only.
class ScratchFolder {
public:
    explicit ScratchFolder(QString path) : path_(std::move(path)), removedOnSignal_(path_)
    {
        QDir().mkdir(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~ScratchFolder() { QDir(path_).removeRecursively(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
    // Made before the folder and dropped after it is deleted.
    FolderRemovedOnTermination removedOnSignal_;
};

} // namespace omrel
