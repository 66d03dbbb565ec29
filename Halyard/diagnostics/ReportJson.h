#pragma once

// The one conversion layer of the call report's JSON. Every report record lists its fields once and
// reads and writes through these helpers, so the rules live here once:
// - keys are the field names exactly (or the key a field names); unknown keys are ignored on reading;
// - an absent optional is left out on writing, and a missing or null key reads as absent;
// - a required key must be present, non-null and of its JSON type;
// - integers are signed 64-bit and read back exactly (a number with a fraction or a text of digits
//   is not an integer); floats accept any number;
// - a float that is not finite fails the whole document (ReportEncodingError), never a silent null.
// Reading failures throw JsonDecodingError naming the key.

#include <Halyard/diagnostics/AnyCodable.h>
#include <Halyard/signalling/JsonDecodingError.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>

namespace halyard {

// A report that cannot be written as JSON: a float in it is not finite.
class ReportEncodingError : public std::runtime_error {
public:
    explicit ReportEncodingError(const QString& description)
        : std::runtime_error(description.toStdString())
    {
    }
    QString description() const { return QString::fromStdString(what()); }
};

namespace report {

// One field of a record: its JSON key and the member that holds it. A std::optional member is an
// optional field (left out when absent; missing or null reads as absent); any other is required.
template <typename R, typename T> struct Field {
    QLatin1String key;
    T R::*member;
};

template <typename R, typename T> constexpr Field<R, T> field(const char* key, T R::*member)
{
    return {QLatin1String(key), member};
}

// A report record: an aggregate that lists its fields once, as `static constexpr auto fields()`
// returning a std::tuple of field(...) entries; reading and writing follow from that list.
template <typename T>
concept Record = requires
{
    T::fields();
};

// The object a JSON value must be where a record is expected; `key` names the place in errors.
QJsonObject objectOf(const QJsonValue& value, const QString& key);

// Typed readings of one JSON value found under `key`; each throws JsonDecodingError on another type.
template <typename T> struct ValueReader {
    static T read(const QJsonValue& value, const QString& key);
};
template <> struct ValueReader<QString> {
    static QString read(const QJsonValue& value, const QString& key);
};
template <> struct ValueReader<bool> {
    static bool read(const QJsonValue& value, const QString& key);
};
template <> struct ValueReader<qint64> {
    static qint64 read(const QJsonValue& value, const QString& key);
};
template <> struct ValueReader<double> {
    static double read(const QJsonValue& value, const QString& key);
};
// Bytes are standard Base64 text ("=" padding, no line breaks); anything else fails.
template <> struct ValueReader<QByteArray> {
    static QByteArray read(const QJsonValue& value, const QString& key);
};
template <> struct ValueReader<AnyCodable> {
    static AnyCodable read(const QJsonValue& value, const QString&) { return AnyCodable::fromJson(value); }
};

template <typename T> T read(const QJsonValue& value, const QString& key)
{
    return ValueReader<T>::read(value, key);
}

template <typename T> struct IsOptional : std::false_type {
};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {
};

class Reader {
public:
    // Throws JsonDecodingError unless `value` is an object.
    explicit Reader(const QJsonValue& value, const QString& place = QStringLiteral("record"));

    template <typename T> T required(const QString& key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            throw JsonDecodingError(QStringLiteral("missing key \"%1\"").arg(key));
        return read<T>(value, key);
    }

    template <typename T> std::optional<T> optional(const QString& key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return read<T>(value, key);
    }

    // `optional` for a std::optional member, `required` for any other.
    template <typename T> T field(const QString& key) const
    {
        if constexpr (IsOptional<T>::value)
            return optional<typename T::value_type>(key);
        else
            return required<T>(key);
    }

private:
    QJsonObject m_object;
};

// A record read from an object by its field list.
template <Record R> R fromJson(const Reader& reader)
{
    R record {};
    std::apply(
        [&reader, &record](const auto&... fields) {
            ((record.*(fields.member)
                 = reader.field<std::remove_cvref_t<decltype(record.*(fields.member))>>(QString(fields.key))),
                ...);
        },
        R::fields());
    return record;
}

template <typename T> T ValueReader<T>::read(const QJsonValue& value, const QString& key)
{
    static_assert(Record<T>, "no JSON reading for this type");
    return fromJson<T>(Reader(value, key));
}

template <typename T> struct ValueReader<QList<T>> {
    static QList<T> read(const QJsonValue& value, const QString& key)
    {
        if (!value.isArray())
            throw JsonDecodingError(QStringLiteral("key \"%1\" is not an array").arg(key));
        QList<T> items;
        const QJsonArray array = value.toArray();
        items.reserve(array.size());
        for (const QJsonValue& element : array)
            items.append(report::read<T>(element, key));
        return items;
    }
};

template <typename T> struct ValueReader<QMap<QString, T>> {
    static QMap<QString, T> read(const QJsonValue& value, const QString& key)
    {
        const QJsonObject object = objectOf(value, key);
        QMap<QString, T> items;
        for (auto it = object.begin(); it != object.end(); ++it)
            items.insert(it.key(), report::read<T>(it.value(), key));
        return items;
    }
};

// Writing: each throws ReportEncodingError on a float that is not finite.
QJsonValue write(double value);
inline QJsonValue write(qint64 value)
{
    return value;
}
inline QJsonValue write(bool value)
{
    return value;
}
inline QJsonValue write(const QString& value)
{
    return value;
}
inline QJsonValue write(const AnyCodable& value)
{
    return value.toJson();
}
inline QJsonValue write(const QByteArray& value)
{
    return QString::fromLatin1(value.toBase64());
}
template <Record R> QJsonValue write(const R& record);
template <typename T> QJsonValue write(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(write(value));
    return array;
}
template <typename T> QJsonValue write(const QMap<QString, T>& values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), write(it.value()));
    return object;
}

// Builds an object: a required value is always written, an absent optional is left out.
class Writer {
public:
    template <typename T> Writer& set(const QString& key, const T& value)
    {
        m_object.insert(key, write(value));
        return *this;
    }

    template <typename T> Writer& set(const QString& key, const std::optional<T>& value)
    {
        if (value)
            m_object.insert(key, write(*value));
        return *this;
    }

    QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
};

// A record's object by its field list.
template <Record R> QJsonObject toJson(const R& record)
{
    Writer writer;
    std::apply(
        [&writer, &record](
            const auto&... fields) { (writer.set(QString(fields.key), record.*(fields.member)), ...); },
        R::fields());
    return writer.object();
}

template <Record R> QJsonValue write(const R& record)
{
    return toJson(record);
}

// A record as compact JSON bytes; throws ReportEncodingError, leaving no partial output.
template <Record R> QByteArray encode(const R& record)
{
    return QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact);
}

// A record read from JSON bytes; throws JsonDecodingError when they are not a JSON object or the
// record's rules fail.
template <Record R> R decode(const QByteArray& bytes)
{
    return fromJson<R>(Reader(json::parseObject(QString::fromUtf8(bytes)), QStringLiteral("document")));
}

} // namespace report
} // namespace halyard
