#pragma once

#include "core/settings/store.hpp"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace omrel {

// Failures show the record as the file would hold it.
inline void PrintTo(const AppSettings& settings, std::ostream* out)
{
    *out << QJsonDocument(toJson(settings).toObject()).toJson(QJsonDocument::Compact).toStdString();
}

namespace test {

// Every field away from its default, so that a field that falls back is noticed.
inline AppSettings customSettings()
{
    AppSettings s;
    s.hotkeys.set(HotkeyAction::area, Hotkey{0, Hotkey::Modifiers(12)});
    s.hotkeys.set(HotkeyAction::text, std::nullopt);
    s.style = BeautifyStyle(background::Gradient{RGBA(1, 0, 0, 1), RGBA(0, 0, 1, 0.5), 45}, 0.25,
                            0.75, 0.125, 0.5, true, SizePreset::square);
    s.exportFormat = ExportFormat::jpeg;
    s.exportScale = ExportScale::x1;
    s.annotationColor = AnnotationPalette::colors()[4];
    s.strokeSize = StrokeSize::large;
    s.redactStyle = RedactStyle::blur;
    s.textFilled = false;
    s.playSound = false;
    s.lastSaveFolder = QStringLiteral("/home/user/Pictures/Shots");
    return s;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace test
} // namespace omrel
