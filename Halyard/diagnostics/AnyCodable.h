#pragma once

#include <QJsonValue>
#include <QVariant>

namespace halyard {

// One JSON value of a captured log line's context. It holds whatever it was given; writing decides
// the JSON form: an integer of any width, a float or double, a flag, a text, a list (QVariantList) or
// an object with text keys (QVariantMap, QVariantHash), nested to any depth. Anything else (null, a
// date, a character) is written as null. An unsigned 64-bit value past the signed range is written as
// the nearest double.
class AnyCodable {
public:
    AnyCodable() = default;
    AnyCodable(QVariant value)
        : m_value(std::move(value))
    {
    }

    const QVariant& value() const { return m_value; }

    // The JSON form; throws ReportEncodingError when a float anywhere in it is not finite.
    QJsonValue toJson() const;
    // Never fails: tries a flag, a 64-bit integer, a float, a text, an array, an object, else null.
    // Lists and objects hold plain values (QVariantList, QVariantMap) at every depth.
    static AnyCodable fromJson(const QJsonValue& json);

    friend bool operator==(const AnyCodable& a, const AnyCodable& b) { return a.m_value == b.m_value; }

private:
    QVariant m_value;
};

} // namespace halyard
