#pragma once

// Helpers for tests of the server's records: GoogleTest printers that show a record as its JSON, and
// the strict reading of a reply body.

#include "kit/Json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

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

namespace support {

// The record a reply body reads as, or none when the body fails (as badReply, nothing else).
template <kit::json::Record T> std::optional<T> readBody(const QByteArray& body)
{
    try {
        return kit::json::decode<T>(body);
    } catch (const kit::CorvaneError& error) {
        EXPECT_EQ(error.kind(), kit::CorvaneError::Kind::badReply);
        return std::nullopt;
    }
}

template <kit::json::Record T> std::optional<T> readObject(const QJsonObject& object)
{
    return readBody<T>(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace support
