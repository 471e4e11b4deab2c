#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace omrel::testing {

// Drawing tests write what they drew as PNGs into the folder named by OMREL_WRITE_PICTURES,
// so that a person can look at them; without it they write nothing.
inline void writePicture(const QString& name, const QImage& image)
{
    const QString folder = qEnvironmentVariable("OMREL_WRITE_PICTURES");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

} // namespace omrel::testing
