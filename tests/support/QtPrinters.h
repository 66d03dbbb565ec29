/*
 * Gives GoogleTest readable forms of the Qt values that tests compare. Strings and byte arrays
 * print in quotes, lists print joined in brackets, URLs print as text, and JSON objects print as
 * compact JSON.
 */
#pragma once

// GoogleTest printers for the Qt values tests compare, so that failures show text, not bytes.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Prints {"a", "b"} as [a | b]; an item that itself holds " | " reads ambiguously.
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

// The bytes are written as they are, unescaped, so control bytes reach the output raw.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << url.toString().toStdString();
}

inline void PrintTo(const QJsonObject& object, std::ostream* out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
