#pragma once

#include "LogCapture.h"

#include <QRegularExpression>

#include <optional>

// The message texts of the lines a RecordingSink caught (of one level, when given), without the
// "TxClient" prefix, the time, the glyph and the closing line feed.
inline QStringList loggedMessages(const RecordingSink& sink, std::optional<halyard::LogLevel> level = {})
{
    static const QRegularExpression line(
        QStringLiteral(R"(^TxClient\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\S+ (.*)\n$)"),
        QRegularExpression::DotMatchesEverythingOption);
    QStringList messages;
    for (const auto& [kind, text] : sink.entries()) {
        if (level && kind != *level)
            continue;
        const QRegularExpressionMatch match = line.match(text);
        messages.append(match.hasMatch() ? match.captured(1) : text);
    }
    return messages;
}

// The captured messages that contain `fragment`.
inline QStringList loggedMessagesContaining(const RecordingSink& sink, const QString& fragment)
{
    return loggedMessages(sink).filter(fragment);
}
