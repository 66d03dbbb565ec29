/*
 * Implements the two families of JSON readers. The strict readers go through `required`, which
 * throws when the key is absent, and through `wrongType`, which throws naming the key and the
 * expected type. The lenient readers read absent keys and keys of the wrong type as none. Integer
 * reading is shared: `isInteger` accepts only whole doubles within ±2^53, and `intOf` or the
 * 32-bit check narrows the value further. For example, 3.0 reads as 3, while 3.5 or the string "3"
 * is rejected.
 */
#include <Halyard/signalling/JsonDecodingError.h>

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace halyard::json {

namespace {
// Only absence throws here; a present null passes through and fails the caller's type check.
QJsonValue required(const QJsonObject& object, const QString& key)
{
    if (!object.contains(key))
        throw JsonDecodingError(QStringLiteral("missing key \"%1\"").arg(key));
    return object.value(key);
}

// Marked noreturn so the callers need no return after their failed checks.
[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    throw JsonDecodingError(QStringLiteral("key \"%1\" is not %2").arg(key, QLatin1String(expected)));
}

bool isInteger(const QJsonValue& value)
{
    const double number = value.toDouble();
    return value.isDouble() && std::trunc(number) == number && std::abs(number) <= 9007199254740992.0;
}

qint64 integerOf(const QJsonValue& value, const QString& key)
{
    if (!isInteger(value))
        wrongType(key, "an integer");
    return static_cast<qint64>(value.toDouble());
}

// Throws rather than truncates; for example, 3e10 passes `integerOf` but fails here as "an integer
// in range".
int intOf(qint64 value, const QString& key)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        wrongType(key, "an integer in range");
    return static_cast<int>(value);
}
} // namespace

QString requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

qint64 requiredInteger(const QJsonObject& object, const QString& key)
{
    return integerOf(required(object, key), key);
}

int requiredInt(const QJsonObject& object, const QString& key)
{
    // The key is checked twice: first as an integer, then against the range of int.
    return intOf(requiredInteger(object, key), key);
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = required(object, key);
    if (!value.isObject())
        wrongType(key, "an object");
    return value.toObject();
}

QJsonArray requiredArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = required(object, key);
    if (!value.isArray())
        wrongType(key, "an array");
    return value.toArray();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // Unlike the required readers, an explicit null is treated the same as an absent key.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return integerOf(value, key);
}

std::optional<int> optionalInt(const QJsonObject& object, const QString& key)
{
    const std::optional<qint64> value = optionalInteger(object, key);
    return value ? std::optional(intOf(*value, key)) : std::nullopt;
}

// A valid JSON array such as "[1]" still throws, with "not a JSON object".
QJsonObject parseObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodingError(QStringLiteral("not JSON: ") + error.errorString());
    if (!document.isObject())
        throw JsonDecodingError(QStringLiteral("not a JSON object"));
    return document.object();
}

std::optional<QString> stringOrNone(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<qint64> integerOrNone(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // A fractional or out-of-range number reads as none, just like a missing key.
    return isInteger(value) ? std::optional(static_cast<qint64>(value.toDouble())) : std::nullopt;
}

std::optional<qint32> int32OrNone(const QJsonObject& object, const QString& key)
{
    const std::optional<qint64> value = integerOrNone(object, key);
    // A value of 2^31 reads as none instead of wrapping to a negative number.
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(*value);
}

std::optional<QJsonObject> objectOrNone(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

std::optional<QUuid> uuidOrNone(const QJsonObject& object, const QString& key)
{
    const std::optional<QString> text = stringOrNone(object, key);
    if (!text)
        return std::nullopt;
    // Text that does not parse as a UUID gives a null QUuid, which is returned as none.
    const QUuid id = QUuid::fromString(*text);
    return id.isNull() ? std::nullopt : std::optional(id);
}

} // namespace halyard::json
