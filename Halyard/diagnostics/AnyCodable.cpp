/*
 * Converts the QVariant inside AnyCodable to JSON and back by switching on its runtime type.
 * jsonOf widens integers, passes floats through report::write, and recurses into lists and
 * text-keyed maps. plainValueOf rebuilds plain Qt values and keeps integral JSON numbers as 64-bit
 * integers.
 */
#include <Halyard/diagnostics/AnyCodable.h>

#include <Halyard/diagnostics/ReportJson.h>

#include <QJsonArray>
#include <QJsonObject>

#include <limits>

namespace halyard {

namespace {
// Declared ahead because objectOf and jsonOf call each other for nested maps.
QJsonValue jsonOf(const QVariant& value);

template <typename Map> QJsonObject objectOf(const Map& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), jsonOf(it.value()));
    return object;
}

QJsonValue jsonOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
        // These integer types all come out as 64-bit JSON integers.
        return value.toLongLong();
    case QMetaType::ULongLong: {
        // Past the signed range the value stays a number, as near as a double holds it.
        const qulonglong number = value.toULongLong();
        // Example: 2^63 is one past the qint64 maximum of 9223372036854775807, so it is written as
        // the double 9.223372036854775808e18.
        if (number > qulonglong(std::numeric_limits<qint64>::max()))
            return double(number);
        return qint64(number);
    }
    case QMetaType::Float:
    case QMetaType::Double:
        // The only path for floats, so toJson's failure on a non-finite float comes from this
        // call.
        return report::write(value.toDouble());
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            array.append(jsonOf(element));
        return array;
    }
    case QMetaType::QVariantMap:
        return objectOf(value.toMap());
    case QMetaType::QVariantHash:
        return objectOf(value.toHash());
    default:
        // Dates, characters and any other type become null, so they do not survive a round trip.
        return QJsonValue::Null;
    }
}

QVariant plainValueOf(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double: {
        // The parser keeps integral numbers that fit as 64-bit integers.
        const QVariant number = json.toVariant();
        // Example: 3 comes back as a LongLong 3, while 2.5 falls through to a double.
        if (number.typeId() == QMetaType::LongLong)
            return number;
        return json.toDouble();
    }
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : json.toArray())
            list.append(plainValueOf(element));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), plainValueOf(it.value()));
        return map;
    }
    default:
        // Null and undefined JSON give an invalid QVariant.
        return {};
    }
}
} // namespace

QJsonValue AnyCodable::toJson() const
{
    return jsonOf(m_value);
}

AnyCodable AnyCodable::fromJson(const QJsonValue& json)
{
    return AnyCodable(plainValueOf(json));
}

} // namespace halyard
