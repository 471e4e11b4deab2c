/*
 * Checks the English and Dutch texts the program shows, from the raw table up to finished
 * sentences. The first tests walk the key table directly: key to name and back, and key to its
 * pair of texts. The later ones go through a Strings object, which joins that table to a language
 * and builds on plain lookup to fill placeholders, name model values and word hotkey problems.
 * Expected values are written out in full or derived by another route through the same table, so a
 * changed text has to be changed here too. The last test covers the links.
 */
#include "core/settings/strings.hpp"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace omrel;
using namespace Qt::StringLiterals;

namespace {
// Constant because language is a public member: a test that assigned to it would change what the
// tests after it read.
const Strings english(AppLanguage::en);
const Strings dutch(AppLanguage::nl);
} // namespace

// The count is asserted first, so a key added to or dropped from the table fails at once. Inside
// the loop the checks carry on after a failure and print the key's name, which lists all bad keys
// in one run.
TEST(TextTableTest, EveryKeyIsThereOnceWithBothTexts)
{
    // 133 texts in the groups by where they are shown, 19 background preset names, and five
    // texts of our own: the open dialogs' file type, that shortcuts and screenshots need X11, and
    // the three of the alert that tells of several files that did not open.
    ASSERT_EQ(allTextKeys.size(), 157u);
    QSet<QString> names;
    for (const auto key : allTextKeys) {
        const auto name = toString(key);
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
        // The name must lead back to the same key, so toString and fromString have to be changed
        // together.
        EXPECT_EQ(fromString<S>(name), key) << name.toStdString();
        const auto pair = texts(key);
        EXPECT_FALSE(pair.english.isEmpty()) << name.toStdString();
        EXPECT_FALSE(pair.dutch.isEmpty()) << name.toStdString();
        // text picks one side of the pair that texts returns; comparing them catches the two
        // languages being swapped.
        EXPECT_EQ(text(key, AppLanguage::en), pair.english);
        EXPECT_EQ(text(key, AppLanguage::nl), pair.dutch);
    }
    // export is a C++ keyword, so the enumerator carries an underscore that its name must not
    // show. The list below therefore refuses "export_".
    EXPECT_EQ(toString(S::export_), "export");
    EXPECT_EQ(fromString<S>(u"export"), S::export_);
    // Parsing is exact: the enumerator's spelling, a capital, a trailing blank and an empty string
    // each give nullopt, not the nearest key.
    for (const auto* wrong : {u"export_", u"Copied", u"copied ", u""})
        EXPECT_EQ(fromString<S>(wrong), std::nullopt);
}

TEST(TextTableTest, TextsAsWritten)
{
    struct Case {
        S key;
        const char16_t* english;
        const char16_t* dutch;
    };
    // Typographic characters: … ’ “ ” › × and the Dutch diaeresis; keys by their Linux names.
    const Case cases[] = {
        {S::openImage, u"Open Image\u2026", u"Open afbeelding\u2026"},
        {S::imageFiles, u"Images", u"Afbeeldingen"},
        {S::copyFailed, u"Could not copy the image.", u"Kon de afbeelding niet kopi\u00EBren."},
        {S::insetHelp, u"Adds a border in the screenshot\u2019s own edge colour.",
         u"Voegt een rand toe in de randkleur van de schermafbeelding zelf."},
        {S::saved, u"Saved \u201C%@\u201D.", u"\u201C%@\u201D bewaard."},
        {S::outputPixels, u"%@ \u00D7 %@ pixels", u"%@ \u00D7 %@ pixels"},
        {S::hotkeyInvalid, u"Use Ctrl, Alt or Super together with a key.",
         u"Gebruik Ctrl, Alt of Super samen met een toets."},
        {S::shortcutsHelp,
         u"Click a shortcut and press the new keys. Omrel leaves the system\u2019s Shift+Super "
         u"screenshot shortcuts alone.",
         u"Klik op een sneltoets en druk de nieuwe toetsen in. Omrel laat de "
         u"Shift+Super-sneltoetsen van het systeem met rust."},
        {S::menuFile, u"File", u"Archief"},
        {S::export_, u"Export", u"Exporteren"},
        {S::done, u"Done", u"Gereed"},
        {S::bgIce, u"Ice", u"IJs"},
        {S::privacyNote, u"Screenshots stay on this computer. Omrel makes no network connections.",
         u"Schermafbeeldingen blijven op deze computer. Omrel maakt geen netwerkverbindingen."},
        {S::needsX11Session, u"Shortcuts and screenshots work only in an X11 desktop session.",
         u"Sneltoetsen en schermafbeeldingen werken alleen in een X11-bureaubladsessie."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(english[c.key], QString::fromUtf16(c.english)) << toString(c.key).toStdString();
        EXPECT_EQ(dutch[c.key], QString::fromUtf16(c.dutch)) << toString(c.key).toStdString();
    }

    // For these keys equal texts are intended, not a forgotten translation. Whoever gives one of
    // them a Dutch text of its own must take it out of this list.
    for (const auto key :
         {S::appName, S::menuBarA11y, S::zoom, S::textLabel, S::sizeX, S::sizeLinkedIn,
          S::sizePortrait, S::bgMist, S::bgPolder, S::website, S::toolTip, S::outputPixels})
        EXPECT_EQ(texts(key).english, texts(key).dutch) << toString(key).toStdString();
}

// The search is case-sensitive. Mac must stand as a whole word to count, while macOS, Dock and
// Finder also match inside longer words: "Docking" would fail here and "docking" would pass.
TEST(TextTableTest, NoTextNamesAnotherDesktopPlatform)
{
    // Nor shows its key symbols, which a Linux keyboard does not carry.
    const QRegularExpression platform(
        QStringLiteral(R"(\bMac\b|macOS|Dock|Finder|[\x{2303}\x{2325}\x{21E7}\x{2318}])"));
    for (const auto key : allTextKeys) {
        EXPECT_FALSE(texts(key).english.contains(platform)) << toString(key).toStdString();
        EXPECT_FALSE(texts(key).dutch.contains(platform)) << toString(key).toStdString();
    }
}

TEST(StringsTest, LanguageCanBeChanged)
{
    // A local object, as the shared ones cannot be altered. The second lookup must already be
    // Dutch, so a text may not be kept from before the assignment.
    Strings strings(AppLanguage::en);
    EXPECT_EQ(strings[S::copied], "Copied to the clipboard.");
    strings.language = AppLanguage::nl;
    EXPECT_EQ(strings[S::copied], "Gekopieerd naar het klembord.");
}

TEST(StringsTest, FormatFillsPlaceholdersInOnePass)
{
    const QString name = QStringLiteral("Omrel 2024-03-05 at 14.07.09.png");
    EXPECT_EQ(english.format(S::saved, name), u"Saved \u201C"_s + name + u"\u201D."_s);
    EXPECT_EQ(dutch.format(S::saved, name), u"\u201C"_s + name + u"\u201D bewaard."_s);
    // A tooltip takes two lookups: the tool's name is fetched first and then goes into the toolTip
    // pattern as its first argument.
    EXPECT_EQ(english.format(S::toolTip, english.name(Tool::select), QStringLiteral("V")),
              "Select and move (V)");
    EXPECT_EQ(dutch.format(S::outputPixels, QStringLiteral("1920"), QStringLiteral("1080")),
              u"1920 \u00D7 1080 pixels");
    EXPECT_EQ(english.format(S::version, QStringLiteral("1.0 (7)")), "Version 1.0 (7)");

    // An argument is never read as a format, nor is the text after it shifted onto it.
    EXPECT_EQ(english.format(S::toolTip, QStringLiteral("%@ %1 %%"), QStringLiteral("%@")),
              "%@ %1 %% (%@)");
    // The pattern has one placeholder and gets one argument. The %@ that arrives inside the
    // argument is plain text and stays in the result.
    EXPECT_EQ(english.format(S::saveFailed, QStringLiteral("disk %@ full")),
              "Could not save the file: disk %@ full");
    // A missing argument leaves its placeholder; a spare one is ignored.
    EXPECT_EQ(english.format(S::toolTip, QStringLiteral("Arrow")), "Arrow (%@)");
    EXPECT_EQ(english.format(S::copied, QStringLiteral("x")), "Copied to the clipboard.");
}

// Two values that share a name would collapse into one set entry, so the set's size shows whether
// all names differ.
TEST(StringsTest, NamesOfModelValues)
{
    EXPECT_EQ(english.name(Tool::arrow), "Arrow");
    EXPECT_EQ(dutch.name(Tool::redact), "Onleesbaar maken");
    EXPECT_EQ(dutch.name(StrokeSize::medium), "Middel");
    EXPECT_EQ(english.name(RedactStyle::blur), "Blur");
    EXPECT_EQ(english.name(SizePreset::x), "X (Twitter)");
    EXPECT_EQ(dutch.name(SizePreset::x), "X (Twitter)");
    EXPECT_EQ(dutch.name(SizePreset::free), "Passend bij schermafbeelding");
    EXPECT_EQ(english.name(HotkeyAction::fullScreen), "Capture full screen");

    // Every value of every enumeration has a name of its own.
    QSet<QString> toolNames, sizeNames, presetNames, actionNames;
    // Tools and stroke sizes are listed by hand, so a new enumerator is not covered until it is
    // added here. Size presets and hotkey actions come from their own arrays, where only the
    // expected count needs changing.
    for (const auto tool : {Tool::select, Tool::arrow, Tool::rectangle, Tool::highlighter,
                            Tool::text, Tool::step, Tool::redact, Tool::crop})
        toolNames.insert(english.name(tool));
    for (const auto size : {StrokeSize::small, StrokeSize::medium, StrokeSize::large})
        sizeNames.insert(english.name(size));
    for (const auto preset : allSizePresets)
        presetNames.insert(english.name(preset));
    for (const auto action : allHotkeyActions)
        actionNames.insert(dutch.name(action));
    EXPECT_EQ(toolNames.size(), 8);
    EXPECT_EQ(sizeNames.size(), 3);
    EXPECT_EQ(presetNames.size(), 6);
    EXPECT_EQ(actionNames.size(), 4);
}

TEST(StringsTest, BackgroundPresetNames)
{
    const auto& presets = BackgroundPreset::all();
    QSet<QString> names;
    for (const auto& preset : presets) {
        // Without a key, name would fall back to the capitalised id. That could pass for a real
        // name in English and hide a missing Dutch text, so the key itself is required.
        ASSERT_TRUE(nameKey(preset).has_value()) << preset.id.toStdString();
        names.insert(dutch.name(preset));
    }
    EXPECT_EQ(names.size(), qsizetype(presets.size()));

    // The name depends on the id alone, so an empty solid fill will do, even for "dusk", whose
    // real fill is a gradient.
    const auto named = [](const char16_t* id) {
        return BackgroundPreset{QString::fromUtf16(id), BackgroundPreset::SolidFill{}};
    };
    EXPECT_EQ(nameKey(named(u"dusk")), S::bgDusk);
    EXPECT_EQ(english.name(named(u"dusk")), "Dusk");
    EXPECT_EQ(dutch.name(named(u"dusk")), "Avond");
    // Ids match by exact case. "Dusk" has no key, yet its fallback name equals the English text,
    // so only nameKey tells the two paths apart.
    EXPECT_EQ(nameKey(named(u"Dusk")), std::nullopt);
    EXPECT_EQ(english.name(named(u"Dusk")), "Dusk");

    struct Case {
        const char16_t* id;
        const char16_t* name;
    };
    // The fallback raises the first letter of each word and lowers the rest, the same in both
    // languages. A hyphen starts a new word as a blank does, letters outside ASCII are cased too,
    // and an empty id stays empty.
    const Case unknown[] = {
        {u"deep sea", u"Deep Sea"},
        {u"deep-sea", u"Deep-Sea"},
        {u"DEEP sEA", u"Deep Sea"},
        {u"\u00E9t\u00E9 indien", u"\u00C9t\u00E9 Indien"},
        {u"", u""},
    };
    for (const auto& c : unknown) {
        EXPECT_EQ(nameKey(named(c.id)), std::nullopt);
        EXPECT_EQ(english.name(named(c.id)), QString::fromUtf16(c.name));
        EXPECT_EQ(dutch.name(named(c.id)), QString::fromUtf16(c.name));
    }
}

TEST(StringsTest, HotkeyProblemMessages)
{
    using namespace hotkey_problem;
    EXPECT_EQ(english.message(ReservedBySystem{}), english[S::hotkeyReserved]);
    EXPECT_EQ(dutch.message(Invalid{}), dutch[S::hotkeyInvalid]);
    // UsedBy carries the action that holds the shortcut, and its name must appear in the language
    // of the message.
    EXPECT_EQ(english.message(UsedBy{HotkeyAction::area}),
              u"Already used for \u201CCapture area\u201D.");
    EXPECT_EQ(dutch.message(UsedBy{HotkeyAction::fullScreen}),
              u"Al in gebruik voor \u201CVolledig scherm vastleggen\u201D.");
    EXPECT_EQ(english.message(Invalid{}), "Use Ctrl, Alt or Super together with a key.");

    // A shortcut in a message is shown as everywhere else.
    const Hotkey taken{26,
                       Hotkey::Modifiers(Hotkey::Modifiers::option | Hotkey::Modifiers::command)};
    // display() turns key code 26 with option and command into "Alt+Super+7": the modifier names
    // in the code are not the ones the user reads.
    EXPECT_EQ(english.format(S::hotkeyUnavailable, taken.display()),
              "Another app already uses Alt+Super+7.");
    EXPECT_EQ(dutch.format(S::hotkeyUnavailable, taken.display()),
              "Een andere app gebruikt Alt+Super+7 al.");
}

TEST(LinksTest, Addresses)
{
    // This address is empty, so a caller has to check for that before opening it.
    EXPECT_TRUE(Links::screenRecordingSettings().isEmpty());
    EXPECT_TRUE(Links::website().isValid());
    EXPECT_EQ(Links::website().scheme(), "https");
    EXPECT_TRUE(Links::website().host().endsWith(".example"));
    EXPECT_TRUE(Links::supportEmail().endsWith("@omrel.example"));
    EXPECT_EQ(Links::support().scheme(), "mailto");
    // A mailto URL has no host; the mail address is its path.
    EXPECT_EQ(Links::support().path(), Links::supportEmail());
}
