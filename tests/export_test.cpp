/*
 * Pins down the values that end up in stored settings and file names: the text and number forms of
 * format, scale and language, the language chosen from a preference list, and the default file
 * name. Times and zones are passed in, so nothing here depends on the clock or the machine's own
 * zone.
 */
#include "core/export/export.hpp"

#include <gtest/gtest.h>

using namespace omrel;

TEST(ExportValuesTest, StoredForms)
{
    // The stored word and the file extension differ: "jpeg" is read back, while "jpg" is just the
    // extension and gives nothing.
    EXPECT_EQ(fromString<ExportFormat>(u"jpeg"), ExportFormat::jpeg);
    EXPECT_EQ(fromString<ExportFormat>(u"jpg"), std::nullopt);
    EXPECT_EQ(fileExtension(ExportFormat::jpeg), "jpg");
    EXPECT_EQ(displayName(ExportFormat::png), "PNG");
    EXPECT_EQ(exportScaleFromRaw(3), std::nullopt);
    EXPECT_EQ(label(ExportScale::x2), "2x");
    EXPECT_EQ(toJson(ExportScale::x2), QJsonValue(2));
    EXPECT_EQ(fromJson<ExportScale>(QJsonValue(1)), ExportScale::x1);
    // A scale is stored as a number. Text is not converted and 1.5 is not cut down to 1.
    EXPECT_FALSE(fromJson<ExportScale>(QJsonValue("2")).has_value());
    EXPECT_FALSE(fromJson<ExportScale>(QJsonValue(1.5)).has_value());
    EXPECT_EQ(fromString<AppLanguage>(u"nl"), AppLanguage::nl);
    EXPECT_EQ(fromString<AppLanguage>(u"de"), std::nullopt);
    EXPECT_EQ(locale(AppLanguage::nl).name(), "nl_NL");
    EXPECT_EQ(locale(AppLanguage::en).name(), "en_GB");
}

TEST(AppLanguageTest, OnlyTheFirstPreferredLanguageCounts)
{
    // Case and region do not count: "NL-be" is Dutch, "en-NL" is English. An empty list and an
    // unsupported language both fall back to English.
    EXPECT_EQ(AppLanguages::from({}), AppLanguage::en);
    EXPECT_EQ(AppLanguages::from({"NL-be"}), AppLanguage::nl);
    EXPECT_EQ(AppLanguages::from({"nl-NL", "en"}), AppLanguage::nl);
    EXPECT_EQ(AppLanguages::from({"en-GB", "nl-NL"}), AppLanguage::en);
    EXPECT_EQ(AppLanguages::from({"en-NL"}), AppLanguage::en);
    EXPECT_EQ(AppLanguages::from({"fr-FR"}), AppLanguage::en);
}

TEST(FileNamingTest, DefaultName)
{
    const QTimeZone amsterdam("Europe/Amsterdam");
    const QDateTime march(QDate(2024, 3, 5), QTime(14, 7, 9), amsterdam);
    EXPECT_EQ(FileNaming::defaultName(march, ExportFormat::png, AppLanguage::en, amsterdam),
              "Omrel 2024-03-05 at 14.07.09.png");
    EXPECT_EQ(FileNaming::defaultName(march, ExportFormat::jpeg, AppLanguage::nl, amsterdam),
              "Omrel 2024-03-05 om 14.07.09.jpg");

    const QTimeZone utc = QTimeZone::utc();
    // A fixed offset of six hours: 08:05:03 in UTC is written as 14.05.03.
    const QTimeZone east(6 * 3600);
    const QDateTime january(QDate(2025, 1, 9), QTime(8, 5, 3), utc);
    EXPECT_EQ(FileNaming::defaultName(january, ExportFormat::png, AppLanguage::en, utc),
              "Omrel 2025-01-09 at 08.05.03.png");
    EXPECT_EQ(FileNaming::defaultName(january, ExportFormat::png, AppLanguage::en, east),
              "Omrel 2025-01-09 at 14.05.03.png");
    // Across midnight the date follows the zone too.
    const QDateTime late(QDate(2025, 12, 31), QTime(22, 0, 0), utc);
    EXPECT_EQ(FileNaming::defaultName(late, ExportFormat::png, AppLanguage::en, east),
              "Omrel 2026-01-01 at 04.00.00.png");
}
