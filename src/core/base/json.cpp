/*
 * Turns a QJsonValue into a plain type, or hands back a DecodeError as a value. The readers test
 * the JSON type before converting, because Qt's own conversions answer a mismatch with a default
 * such as 0 or an empty string. The fromJson specialisations forward to them, so that templates
 * such as json::required can read these types too.
 */
#include "core/base/json.hpp"

namespace omrel {

DecodeError DecodeError::typeMismatch(QString what)
{
    return {Kind::typeMismatch, std::move(what)};
}

DecodeError DecodeError::keyNotFound(const QString& key)
{
    return {Kind::keyNotFound, QStringLiteral("No value associated with key \"%1\".").arg(key)};
}

DecodeError DecodeError::dataCorrupted(QString what)
{
    return {Kind::dataCorrupted, std::move(what)};
}

namespace json {

Decoded<QJsonObject> object(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(DecodeError::typeMismatch(QStringLiteral("Expected an object.")));
    return value.toObject();
}

Decoded<double> number(const QJsonValue& value)
{
    // JSON has a single number type, so whole numbers pass as well.
    if (!value.isDouble())
        return std::unexpected(DecodeError::typeMismatch(QStringLiteral("Expected a number.")));
    return value.toDouble();
}

Decoded<bool> boolean(const QJsonValue& value)
{
    if (!value.isBool())
        return std::unexpected(DecodeError::typeMismatch(QStringLiteral("Expected a Boolean.")));
    return value.toBool();
}

Decoded<QString> string(const QJsonValue& value)
{
    if (!value.isString())
        return std::unexpected(DecodeError::typeMismatch(QStringLiteral("Expected a string.")));
    return value.toString();
}

Decoded<QJsonValue> member(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    // A key present with the value null counts as found; the strict readers then reject it as
    // typeMismatch, not keyNotFound.
    if (it == object.constEnd())
        return std::unexpected(DecodeError::keyNotFound(key));
    return *it;
}

} // namespace json

template <>
Decoded<double> fromJson<double>(const QJsonValue& value)
{
    return json::number(value);
}

template <>
Decoded<bool> fromJson<bool>(const QJsonValue& value)
{
    return json::boolean(value);
}

template <>
Decoded<QString> fromJson<QString>(const QJsonValue& value)
{
    return json::string(value);
}

} // namespace omrel
