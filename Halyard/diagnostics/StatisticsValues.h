#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The four readings of a value in a statistics entry. Each gives none when the key is absent or its
// value is not of the kind asked for; nothing is ever converted between texts and numbers.
namespace halyard::statisticsValue {

// A number equal to a whole number in the signed 64-bit range (a float without fraction reads too).
std::optional<qint64> integer(const QVariantMap& values, const QString& key);
// A number that converts to a double without loss: any float, an integer up to 2^53 in magnitude.
std::optional<double> floating(const QVariantMap& values, const QString& key);
// true or false, or a number equal to 1 or 0.
std::optional<bool> boolean(const QVariantMap& values, const QString& key);
// A text.
std::optional<QString> text(const QVariantMap& values, const QString& key);

} // namespace halyard::statisticsValue
