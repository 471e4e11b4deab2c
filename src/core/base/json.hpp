#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <expected>
#include <optional>

namespace omrel {

// Why a JSON value could not be read as the type asked for.
struct DecodeError {
    enum class Kind { typeMismatch, keyNotFound, dataCorrupted };
    Kind kind = Kind::dataCorrupted;
    QString description;

    static DecodeError typeMismatch(QString what);
    static DecodeError keyNotFound(const QString& key);
    static DecodeError dataCorrupted(QString what);

    bool operator==(const DecodeError&) const = default;
};

template <class T> using Decoded = std::expected<T, DecodeError>;

// Every decodable type specialises this; `fromJson<RGBA>(value)` reads one.
template <class T> Decoded<T> fromJson(const QJsonValue& value);

// Enumerations stored by their raw value specialise this; none for any other text.
template <class E> std::optional<E> fromString(QStringView text);

// For an enumeration whose cases are listed in `all` and named by toString(E).
template <class E, size_t N>
std::optional<E> enumFromString(QStringView text, const std::array<E, N>& all)
{
    for (const E value : all) {
        if (toString(value) == text)
            return value;
    }
    return std::nullopt;
}

namespace json {

// Strict readers: a value of another JSON type is an error, never a silent 0 or "".
Decoded<QJsonObject> object(const QJsonValue& value);
Decoded<double> number(const QJsonValue& value);
Decoded<bool> boolean(const QJsonValue& value);
Decoded<QString> string(const QJsonValue& value);

// The member `key` of `object`, which must be present.
Decoded<QJsonValue> member(const QJsonObject& object, const QString& key);

// Reads member `key` as T; a missing key is keyNotFound, a wrong type the reader's error.
// Reads an enumeration stored as its raw text; a text that names no case is dataCorrupted.
template <class E> Decoded<E> enumeration(const QJsonValue& value, const char* typeName)
{
    const auto text = string(value);
    if (!text)
        return std::unexpected(text.error());
    if (const auto parsed = fromString<E>(*text))
        return *parsed;
    return std::unexpected(DecodeError::dataCorrupted(
        QStringLiteral("Cannot initialize %1 from invalid String value %2")
            .arg(QLatin1String(typeName), *text)));
}

// For records read key by key: a member that is missing, null or does not decode leaves
// `field` as it was, so one bad key never spoils the others.
template <class T> void readLeniently(const QJsonObject& object, const char* key, T& field)
{
    const QJsonValue member = object.value(QLatin1String(key));
    if (member.isUndefined() || member.isNull())
        return;
    if (auto decoded = fromJson<T>(member))
        field = std::move(*decoded);
}

template <class T> Decoded<T> required(const QJsonObject& object, const QString& key)
{
    // (GCC 12's std::expected has no and_then.)
    const auto value = member(object, key);
    if (!value)
        return std::unexpected(value.error());
    return fromJson<T>(*value);
}

} // namespace json

template <> Decoded<double> fromJson<double>(const QJsonValue& value);
template <> Decoded<bool> fromJson<bool>(const QJsonValue& value);
template <> Decoded<QString> fromJson<QString>(const QJsonValue& value);

} // namespace omrel
