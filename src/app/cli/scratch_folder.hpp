#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace omrel {

// A command-line run's own folder in the shared temporary directory: made at once for this user
// alone, and deleted with everything in it however the run ends (nothing is reported when that
// fails).
class ScratchFolder {
public:
    explicit ScratchFolder(QString path) : path_(std::move(path))
    {
        QDir().mkdir(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~ScratchFolder() { QDir(path_).removeRecursively(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
};

} // namespace omrel
