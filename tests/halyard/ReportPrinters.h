#pragma once

// GoogleTest printers and helpers for the call report's records: a record shows as its JSON.

#include <Halyard/diagnostics/ReportJson.h>

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <optional>
#include <ostream>

namespace halyard {

template <report::Record T> void PrintTo(const T& record, std::ostream* out)
{
    try {
        *out << report::encode(record).toStdString();
    } catch (const ReportEncodingError& error) {
        *out << "(not encodable: " << error.what() << ')';
    }
}

inline void PrintTo(const AnyCodable& value, std::ostream* out)
{
    try {
        *out << QJsonDocument(QJsonArray {value.toJson()}).toJson(QJsonDocument::Compact).toStdString();
    } catch (const ReportEncodingError& error) {
        *out << "(not encodable: " << error.what() << ')';
    }
}

} // namespace halyard

// The record that `json` reads as, or none when reading fails with JsonDecodingError.
template <halyard::report::Record T> std::optional<T> readReport(const QByteArray& json)
{
    try {
        return halyard::report::decode<T>(json);
    } catch (const halyard::JsonDecodingError&) {
        return std::nullopt;
    }
}

// The compact JSON of a record, or none when writing fails with ReportEncodingError.
template <halyard::report::Record T> std::optional<QByteArray> writeReport(const T& record)
{
    try {
        return halyard::report::encode(record);
    } catch (const halyard::ReportEncodingError&) {
        return std::nullopt;
    }
}
