#pragma once

// The one conversion layer of the server's JSON records. Every record reads and writes its fields
// through these helpers, so the rules live here once:
// - keys are the snake-case form of the field name; an incoming key is converted back and matched
//   exactly, so "held_by_me" and "heldByMe" both fill `heldByMe`; unknown keys are ignored;
// - a required field must be present, non-null and of its JSON type; an optional one may be missing or
//   null but must otherwise have its type; any violation fails the whole reply as CorvaneError::badReply;
// - Booleans are JSON true/false only, integers are integral numbers held in 64 bits, dates are ISO 8601
//   to whole seconds with a zone designator, at an instant between years 1 and 9999 in UTC (so that
//   every date read can be written back);
// - written records leave absent optionals out;
// - records compare text by Unicode canonical equivalence.

#include "kit/CorvaneError.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <concepts>
#include <optional>
#include <tuple>

namespace kit::json {

class Reader;

// A record type: reads itself from a Reader and writes itself as an object.
template <typename T>
concept Record = requires(const Reader& reader, const T& value) {
    { T::fromJson(reader) } -> std::same_as<T>;
    { value.toJson() } -> std::same_as<QJsonObject>;
};

// "heldByMe" → "held_by_me": an upper-case letter after a lower-case letter or digit starts a new word.
QString snakeCase(QStringView field);
// "held_by_me" → "heldByMe": underscores dropped, the letter after each one upper-cased.
QString fieldName(QStringView key);

// The body of a reply as a JSON object; anything else (empty, invalid, an array) is badReply.
QJsonObject parseObject(const QByteArray& body);

// Typed readings of one JSON value; each throws badReply on a value of another type.
template <typename T>
T read(const QJsonValue& value);
template <>
QString read<QString>(const QJsonValue& value);
template <>
bool read<bool>(const QJsonValue& value);
template <>
qint64 read<qint64>(const QJsonValue& value);
template <>
QDateTime read<QDateTime>(const QJsonValue& value);

// A date as the server writes it: "2024-05-01T09:30:00Z".
QString writeDate(const QDateTime& date);

class Reader {
public:
    explicit Reader(const QJsonObject& object);

    template <typename T>
    T required(QStringView field) const
    {
        const QJsonValue value = find(field);
        if (value.isUndefined() || value.isNull())
            throw CorvaneError::badReply();
        return read<T>(value);
    }

    template <typename T>
    std::optional<T> optional(QStringView field) const
    {
        const QJsonValue value = find(field);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return read<T>(value);
    }

private:
    QJsonValue find(QStringView field) const;

    QHash<QString, QJsonValue> m_fields;
};

template <Record T>
T readRecord(const QJsonValue& value)
{
    if (!value.isObject())
        throw CorvaneError::badReply();
    return T::fromJson(Reader(value.toObject()));
}

template <typename T>
struct ValueReader {
    static T read(const QJsonValue& value) { return readRecord<T>(value); }
};

template <typename T>
struct ValueReader<QList<T>> {
    static QList<T> read(const QJsonValue& value)
    {
        if (!value.isArray())
            throw CorvaneError::badReply();
        QList<T> items;
        const QJsonArray array = value.toArray();
        items.reserve(array.size());
        for (const QJsonValue& element : array)
            items.append(json::read<T>(element));
        return items;
    }
};

template <typename T>
T read(const QJsonValue& value)
{
    return ValueReader<T>::read(value);
}

// A whole reply body read as one record.
template <Record T>
T decode(const QByteArray& body)
{
    return T::fromJson(Reader(parseObject(body)));
}

inline QJsonValue write(const QString& value) { return value; }
inline QJsonValue write(bool value) { return value; }
inline QJsonValue write(qint64 value) { return value; }
inline QJsonValue write(const QDateTime& value) { return writeDate(value); }
template <Record T>
QJsonValue write(const T& value)
{
    return value.toJson();
}
template <typename T>
QJsonValue write(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(write(value));
    return array;
}

// Builds a record's object under the snake-case keys; absent optionals are left out.
class Writer {
public:
    template <typename T>
    Writer& set(QStringView field, const T& value)
    {
        m_object.insert(snakeCase(field), write(value));
        return *this;
    }

    template <typename T>
    Writer& set(QStringView field, const std::optional<T>& value)
    {
        if (value)
            m_object.insert(snakeCase(field), write(*value));
        return *this;
    }

    QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
};

// Field equality under the records' rules.
bool same(const QString& a, const QString& b);
template <typename T>
bool same(const T& a, const T& b)
{
    return a == b;
}
template <typename T>
bool same(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || same(*a, *b);
}
template <typename T>
bool same(const QList<T>& a, const QList<T>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

// Compares two records field by field: `return json::sameFields(std::tie(a.x, a.y), std::tie(b.x, b.y));`
template <typename... Fields>
bool sameFields(const std::tuple<Fields...>& a, const std::tuple<Fields...>& b)
{
    return std::apply(
        [&b](const auto&... left) {
            return std::apply([&left...](const auto&... right) { return (same(left, right) && ...); }, b);
        },
        a);
}

} // namespace kit::json
