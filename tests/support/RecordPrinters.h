#pragma once

// GoogleTest printers for the server's records: a failure shows the record as its JSON.

#include "kit/Json.h"

#include <QJsonDocument>

#include <optional>
#include <ostream>

namespace kit {

template <json::Record T> void PrintTo(const T& record, std::ostream* out)
{
    *out << QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

template <json::Record T> void PrintTo(const std::optional<T>& record, std::ostream* out)
{
    if (record)
        PrintTo(*record, out);
    else
        *out << "(none)";
}

} // namespace kit
