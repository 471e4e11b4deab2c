/*
 * Looks up interface texts by key and language and builds the longer texts made from them. One
 * table, expanded from strings_table.inc, holds the key name and both languages for each S, and
 * lookups by key reach it through entry(). The Strings methods add the language of the run:
 * operator[] goes through text(), and the name() overloads and message() pick a key and hand it
 * on. The table and the link values are function-local statics, built on first use and returned by
 * reference.
 */
#include "core/settings/strings.hpp"

#include "core/base/overloaded.hpp"

#include <cstddef>

namespace omrel {

namespace {

// One row of the table. The members are filled by position from the macro below, so their order
// must match its initialiser.
struct Entry {
    QString key;
    QString english;
    QString dutch;
};

// QStringLiteral keeps the texts in read-only data: a lookup copies no characters.
const std::array<Entry, allTextKeys.size()>& table()
{
    // Rows sit at the index of their enumerator because S, allTextKeys and this array all expand
    // the same list in the same order.
    static const std::array<Entry, allTextKeys.size()> entries{{
#define OMREL_TEXT(enumerator, key, english, dutch)                                                \
    {QStringLiteral(key), QStringLiteral(english), QStringLiteral(dutch)},
#include "core/settings/strings_table.inc"
#undef OMREL_TEXT
    }};
    return entries;
}

const Entry& entry(S key)
{
    const auto index = static_cast<std::size_t>(key);
    Q_ASSERT(index < allTextKeys.size());
    return table()[index];
}

// First letter of each word upper case, the rest lower case; a word is a run of letters and
// digits, so "deep sea" and "deep-sea" both get two capitals.
QString capitalized(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool inWord = false;
    for (const char32_t c : text.toUcs4()) {
        // A combining mark counts as part of the word, so an "e" followed by a separate accent
        // does not end it and the next letter stays lower case.
        const bool wordCharacter =
            QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing;
        // A digit can open a word too: in "3d" the "3" takes the start, so the "d" stays lower
        // case.
        const char32_t mapped =
            wordCharacter && !inWord ? QChar::toTitleCase(c) : QChar::toLower(c);
        result += QString::fromUcs4(&mapped, 1);
        inWord = wordCharacter;
    }
    return result;
}

} // namespace

QString toString(S key)
{
    return entry(key).key;
}

template <> std::optional<S> fromString<S>(QStringView text)
{
    return enumFromString(text, allTextKeys);
}

TextPair texts(S key)
{
    const auto& e = entry(key);
    return {e.english, e.dutch};
}

QString text(S key, AppLanguage language)
{
    return language == AppLanguage::nl ? entry(key).dutch : entry(key).english;
}

std::optional<S> nameKey(const BackgroundPreset& preset)
{
    struct PresetName {
        QStringView id;
        S key;
    };
    // The same include file is expanded with another macro here. The u"" prefix joins each
    // identifier into a UTF-16 literal, which lets the array be constexpr.
    static constexpr PresetName names[] = {
#define OMREL_PRESET_NAME(id, enumerator) {u"" id, S::enumerator},
#include "core/settings/strings_table.inc"
#undef OMREL_PRESET_NAME
    };
    for (const auto& name : names) {
        if (name.id == preset.id)
            return name.key;
    }
    return std::nullopt;
}

QString Strings::formatList(S key, std::initializer_list<QString> arguments) const
{
    static constexpr QStringView placeholder = u"%@";
    const QString pattern = (*this)[key];
    QString result;
    auto next = arguments.begin();
    qsizetype from = 0;
    // With "%@ of %@" and the arguments "a%@" and "b", the finds are at 0 and 6 and the result is
    // "a%@ of b". The search runs over the pattern, not the result, so the "%@" inside the first
    // argument is left alone.
    while (next != arguments.end()) {
        const qsizetype at = pattern.indexOf(placeholder, from);
        // Arguments beyond the last placeholder are dropped.
        if (at < 0)
            break;
        result += QStringView(pattern).sliced(from, at - from);
        result += *next++;
        from = at + placeholder.size();
    }
    // Copies what follows the last filled placeholder. When the pattern ends with one, from equals
    // its length and the slice is empty.
    result += QStringView(pattern).sliced(from);
    return result;
}

QString Strings::name(Tool tool) const
{
    switch (tool) {
    case Tool::select: return (*this)[S::toolSelect];
    case Tool::arrow: return (*this)[S::toolArrow];
    case Tool::rectangle: return (*this)[S::toolRectangle];
    case Tool::highlighter: return (*this)[S::toolHighlighter];
    case Tool::text: return (*this)[S::toolText];
    case Tool::step: return (*this)[S::toolStep];
    case Tool::redact: return (*this)[S::toolRedact];
    case Tool::crop: return (*this)[S::toolCrop];
    }
    // Reached only for a value without a case above. Leaving out a default lets the compiler warn
    // when a new enumerator has no name.
    return {};
}

QString Strings::name(StrokeSize size) const
{
    switch (size) {
    case StrokeSize::small: return (*this)[S::sizeSmall];
    case StrokeSize::medium: return (*this)[S::sizeMedium];
    case StrokeSize::large: return (*this)[S::sizeLarge];
    }
    return {};
}

QString Strings::name(RedactStyle style) const
{
    switch (style) {
    case RedactStyle::pixelate: return (*this)[S::pixelate];
    case RedactStyle::blur: return (*this)[S::blur];
    }
    return {};
}

QString Strings::name(SizePreset preset) const
{
    switch (preset) {
    case SizePreset::free: return (*this)[S::sizeFree];
    case SizePreset::widescreen: return (*this)[S::sizeWidescreen];
    case SizePreset::x: return (*this)[S::sizeX];
    case SizePreset::linkedIn: return (*this)[S::sizeLinkedIn];
    case SizePreset::square: return (*this)[S::sizeSquare];
    case SizePreset::portrait: return (*this)[S::sizePortrait];
    }
    return {};
}

QString Strings::name(HotkeyAction action) const
{
    switch (action) {
    case HotkeyAction::area: return (*this)[S::actionArea];
    case HotkeyAction::window: return (*this)[S::actionWindow];
    case HotkeyAction::fullScreen: return (*this)[S::actionFullScreen];
    case HotkeyAction::text: return (*this)[S::actionText];
    }
    return {};
}

QString Strings::name(const BackgroundPreset& preset) const
{
    if (const auto key = nameKey(preset))
        return (*this)[*key];
    // An identifier such as "deep-sea" without a key shows as "Deep-Sea", the same in both
    // languages.
    return capitalized(preset.id);
}

QString Strings::message(const HotkeySet::Problem& problem) const
{
    // The visitor must accept each alternative of Problem, so adding one without a text here fails
    // to compile.
    return std::visit(
        Overloaded{
            [&](const hotkey_problem::ReservedBySystem&) { return (*this)[S::hotkeyReserved]; },
            [&](const hotkey_problem::Invalid&) { return (*this)[S::hotkeyInvalid]; },
            [&](const hotkey_problem::UsedBy& usedBy) {
                return format(S::hotkeyInUse, name(usedBy.action));
            },
        },
        problem);
}

namespace Links {

// Our own addresses live under a domain reserved for examples until the project has one.
const QUrl& screenRecordingSettings()
{
    static const QUrl url;
    return url;
}

const QUrl& website()
{
    static const QUrl url(QStringLiteral("https://omrel.example/"));
    return url;
}

const QString& supportEmail()
{
    static const QString address = QStringLiteral("support@omrel.example");
    return address;
}

const QUrl& support()
{
    // Built from supportEmail(), so the address is written once and is ready before this URL needs
    // it.
    static const QUrl url(QStringLiteral("mailto:") + supportEmail());
    return url;
}

} // namespace Links

} // namespace omrel
