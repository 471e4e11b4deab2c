#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace omrel::test {

// The program's folders for a test, made inside `folder`: home, configuration, data and cache,
// and a runtime folder only we may enter ("run"); the build's own data folder is not used, and
// text recognition keeps to one thread.
inline void givePrivateFolders(QProcessEnvironment& environment, const QTemporaryDir& folder)
{
    for (const char* name : {"home", "config", "data", "cache", "run"})
        QDir().mkpath(folder.filePath(QString::fromLatin1(name)));
    QFile::setPermissions(folder.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("HOME"), folder.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("run")));
    environment.remove(QStringLiteral("OMREL_DATA_DIR"));
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
}

} // namespace omrel::test
