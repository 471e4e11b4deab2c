#pragma once

#include "core/base/json.hpp"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <optional>

namespace omrel {

enum class ExportFormat { png, jpeg };

inline constexpr std::array<ExportFormat, 2> allExportFormats = {ExportFormat::png,
                                                                 ExportFormat::jpeg};

QString toString(ExportFormat format); // the stored value: "png", "jpeg"
template <> std::optional<ExportFormat> fromString<ExportFormat>(QStringView text);
QString fileExtension(ExportFormat format); // "png", "jpg"
QString mimeType(ExportFormat format);      // "image/png", "image/jpeg"
QString displayName(ExportFormat format);   // "PNG", "JPEG"
QJsonValue toJson(ExportFormat format);
template <> Decoded<ExportFormat> fromJson<ExportFormat>(const QJsonValue& value);

enum class ExportScale { x1 = 1, x2 = 2 };

inline constexpr std::array<ExportScale, 2> allExportScales = {ExportScale::x1, ExportScale::x2};

// 1 or 2; none for any other number.
std::optional<ExportScale> exportScaleFromRaw(int raw);
double factor(ExportScale scale);
QString label(ExportScale scale); // "1x", "2x"
QJsonValue toJson(ExportScale scale);
template <> Decoded<ExportScale> fromJson<ExportScale>(const QJsonValue& value);

// The interface language, fixed for a run.
enum class AppLanguage { en, nl };

inline constexpr std::array<AppLanguage, 2> allAppLanguages = {AppLanguage::en, AppLanguage::nl};

QString toString(AppLanguage language);
template <> std::optional<AppLanguage> fromString<AppLanguage>(QStringView text);
// The locale texts are formatted in: en_GB or nl_NL.
QLocale locale(AppLanguage language);

namespace AppLanguages {
// Only the first preferred language counts: Dutch when it begins with "nl".
AppLanguage from(const QStringList& preferredLanguages);
// From the user's preferred languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
AppLanguage current();
} // namespace AppLanguages

namespace FileNaming {
// "Omrel 2024-03-05 at 14.07.09.png" (" om " in Dutch), in the Gregorian calendar of `zone`.
QString defaultName(const QDateTime& date, ExportFormat format, AppLanguage language,
                    const QTimeZone& zone);
} // namespace FileNaming

} // namespace omrel
