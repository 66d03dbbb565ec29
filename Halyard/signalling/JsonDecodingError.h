#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>

namespace halyard {

// A signalling record that does not decode: a required key missing or of the wrong type.
class JsonDecodingError : public std::runtime_error {
public:
    explicit JsonDecodingError(const QString& description)
        : std::runtime_error(description.toStdString())
    {
    }
    QString description() const { return QString::fromStdString(what()); }
};

// Strict readers for the records of the signalling wire; each throws JsonDecodingError naming the key.
namespace json {
QString requiredString(const QJsonObject& object, const QString& key);
qint64 requiredInteger(const QJsonObject& object, const QString& key);
// An integer that must fit an int; a larger one throws rather than wraps.
int requiredInt(const QJsonObject& object, const QString& key);
QJsonObject requiredObject(const QJsonObject& object, const QString& key);
QJsonArray requiredArray(const QJsonObject& object, const QString& key);
// Absent or null read as none; any other type than the expected one throws.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);
std::optional<int> optionalInt(const QJsonObject& object, const QString& key);
// The object that `text` holds; throws when it is not JSON or not an object.
QJsonObject parseObject(const QString& text);

// Lenient readers for what the gateway sends: a key of another type reads as absent, nothing throws.
std::optional<QString> stringOrNone(const QJsonObject& object, const QString& key);
// An integral number within ±2^53.
std::optional<qint64> integerOrNone(const QJsonObject& object, const QString& key);
// An integral number that fits 32 bits.
std::optional<qint32> int32OrNone(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> objectOrNone(const QJsonObject& object, const QString& key);
// A string that holds a UUID.
std::optional<QUuid> uuidOrNone(const QJsonObject& object, const QString& key);
} // namespace json

} // namespace halyard
