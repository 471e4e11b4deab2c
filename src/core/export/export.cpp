/*
 * Maps the export format, the scale and the interface language to the text, numbers and JSON they
 * are stored, shown and named by, and reads stored values back. The functions share no state and
 * can be called in any order. Text that matches no enumerator gives an empty optional, and JSON
 * that does not decode gives an error. The default file name draws on the language and on the
 * format's extension.
 */
#include "core/export/export.hpp"

namespace omrel {

QString toString(ExportFormat format)
{
    // A two-way choice: an enumerator added later would come out as PNG here and in the functions
    // below until each is extended.
    return format == ExportFormat::jpeg ? QStringLiteral("jpeg") : QStringLiteral("png");
}

template <> std::optional<ExportFormat> fromString<ExportFormat>(QStringView text)
{
    return enumFromString(text, allExportFormats);
}

QString fileExtension(ExportFormat format)
{
    // Differs from the stored value for JPEG ("jpg", not "jpeg"), so the two cannot stand in for
    // each other.
    return format == ExportFormat::jpeg ? QStringLiteral("jpg") : QStringLiteral("png");
}

QString mimeType(ExportFormat format)
{
    return format == ExportFormat::jpeg ? QStringLiteral("image/jpeg")
                                        : QStringLiteral("image/png");
}

QString displayName(ExportFormat format)
{
    return format == ExportFormat::jpeg ? QStringLiteral("JPEG") : QStringLiteral("PNG");
}

QJsonValue toJson(ExportFormat format)
{
    return toString(format);
}

template <> Decoded<ExportFormat> fromJson<ExportFormat>(const QJsonValue& value)
{
    return json::enumeration<ExportFormat>(value, "ExportFormat");
}

std::optional<ExportScale> exportScaleFromRaw(int raw)
{
    if (raw == 1)
        return ExportScale::x1;
    if (raw == 2)
        return ExportScale::x2;
    return std::nullopt;
}

double factor(ExportScale scale)
{
    return scale == ExportScale::x2 ? 2.0 : 1.0;
}

QString label(ExportScale scale)
{
    return scale == ExportScale::x2 ? QStringLiteral("2x") : QStringLiteral("1x");
}

QJsonValue toJson(ExportScale scale)
{
    // The enumerators' own values, 1 and 2, are what gets stored; renumbering them would change
    // the meaning of saved data.
    return static_cast<int>(scale);
}

template <> Decoded<ExportScale> fromJson<ExportScale>(const QJsonValue& value)
{
    const auto number = json::number(value);
    if (!number)
        return std::unexpected(number.error());
    // Compared before the cast, so 1.5 is refused rather than cut to 1. The dereference holds
    // because exportScaleFromRaw knows both numbers.
    if (*number == 1 || *number == 2)
        return *exportScaleFromRaw(static_cast<int>(*number));
    return std::unexpected(DecodeError::dataCorrupted(
        QStringLiteral("Cannot initialize ExportScale from invalid Int value %1").arg(*number)));
}

QString toString(AppLanguage language)
{
    return language == AppLanguage::nl ? QStringLiteral("nl") : QStringLiteral("en");
}

template <> std::optional<AppLanguage> fromString<AppLanguage>(QStringView text)
{
    return enumFromString(text, allAppLanguages);
}

QLocale locale(AppLanguage language)
{
    return language == AppLanguage::nl ? QLocale(QStringLiteral("nl_NL"))
                                       : QLocale(QStringLiteral("en_GB"));
}

namespace AppLanguages {

AppLanguage from(const QStringList& preferredLanguages)
{
    if (preferredLanguages.isEmpty())
        return AppLanguage::en;
    // Lowercased first, so "NL-be" counts as Dutch too.
    return preferredLanguages.first().toLower().startsWith(u"nl") ? AppLanguage::nl
                                                                  : AppLanguage::en;
}

AppLanguage current()
{
    return from(QLocale::system().uiLanguages());
}

} // namespace AppLanguages

namespace FileNaming {

QString defaultName(const QDateTime& date, ExportFormat format, AppLanguage language,
                    const QTimeZone& zone)
{
    // Converted before it is split, so date and time agree: 23:30 UTC on 5 March becomes 00:30 on
    // 6 March one hour further east.
    const QDateTime local = date.toTimeZone(zone);
    const QDate day = local.date();
    const QTime time = local.time();
    // An invalid date or time becomes zeros, so the name keeps its shape.
    const QString datePart =
        day.isValid() ? QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day())
                      : QStringLiteral("0000-00-00");
    const QString timePart = time.isValid() ? QString::asprintf("%02d.%02d.%02d", time.hour(),
                                                                time.minute(), time.second())
                                            : QStringLiteral("00.00.00");
    const QString word = language == AppLanguage::nl ? QStringLiteral("om") : QStringLiteral("at");
    // One arg call fills all four places in a single pass, so text already inserted is not
    // searched for placeholders.
    return QStringLiteral("Omrel %1 %2 %3.%4").arg(datePart, word, timePart, fileExtension(format));
}

} // namespace FileNaming

} // namespace omrel
