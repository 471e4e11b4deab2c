#pragma once

#include "core/base/json.hpp"
#include "core/document/annotation.hpp"
#include "core/document/style.hpp"
#include "core/export/export.hpp"
#include "core/settings/hotkey.hpp"

#include <QString>
#include <QUrl>

#include <array>
#include <concepts>
#include <initializer_list>
#include <optional>

namespace omrel {

// The key of every text the interface shows. The stored form of a key is its name; a key that
// is a C++ keyword carries a trailing underscore here (`S::export_` is "export").
enum class S {
#define OMREL_TEXT(enumerator, key, english, dutch) enumerator,
#include "core/settings/strings_table.inc"
#undef OMREL_TEXT
};

inline constexpr std::array allTextKeys{
#define OMREL_TEXT(enumerator, key, english, dutch) S::enumerator,
#include "core/settings/strings_table.inc"
#undef OMREL_TEXT
};

QString toString(S key);
template <>
std::optional<S> fromString<S>(QStringView text);

struct TextPair {
    QString english;
    QString dutch;
    bool operator==(const TextPair&) const = default;
};

TextPair texts(S key);
// Dutch for nl, English otherwise; never a mix of the two.
QString text(S key, AppLanguage language);

// The key naming a built-in background preset, found by its identifier (exactly, case and
// all); none for any other identifier.
std::optional<S> nameKey(const BackgroundPreset& preset);

// The text table in the interface language of the run, with the texts built from it.
struct Strings {
    AppLanguage language = AppLanguage::en;

    explicit Strings(AppLanguage language_) : language(language_) {}

    QString operator[](S key) const { return text(key, language); }

    // The key's text with each "%@" filled by the next argument, left to right in one pass;
    // an argument is put in as it stands and never read as a format itself. Arguments are
    // texts: a caller writes its numbers itself (a pixel count in plain digits), so nothing
    // here depends on the locale. A placeholder left without an argument stays as "%@".
    template <class... Args>
    requires(std::convertible_to<const Args&, QString>&&...) QString
        format(S key, const Args&... arguments)
    const { return formatList(key, {QString(arguments)...}); }
    QString formatList(S key, std::initializer_list<QString> arguments) const;

    QString name(Tool tool) const;
    QString name(StrokeSize size) const;
    QString name(RedactStyle style) const;
    QString name(SizePreset preset) const;
    QString name(HotkeyAction action) const;
    // A preset's own name, or for an identifier that is not built in the identifier with each
    // word capitalised.
    QString name(const BackgroundPreset& preset) const;

    QString message(const HotkeySet::Problem& problem) const;
};

// The fixed addresses the program opens.
namespace Links {
// Linux desktops have no settings pane that grants screen capture, so this is empty and the
// buttons that would open it are hidden.
const QUrl& screenRecordingSettings();
const QUrl& website();
const QUrl& support(); // mailto: supportEmail
const QString& supportEmail();
} // namespace Links

} // namespace omrel
