#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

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
} // namespace json

} // namespace halyard
