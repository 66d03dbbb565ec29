/*
 * Reads and writes a LogEntry as a report JSON object under its four keys; reading requires
 * timestamp, level and message and accepts a missing context.
 */
#include <Halyard/diagnostics/LogEntry.h>

namespace halyard {

LogEntry LogEntry::fromJson(const report::Reader& reader)
{
    // The braced values follow the member order: timestamp, level, message, context.
    return {
        reader.required<QString>(QStringLiteral("timestamp")),
        reader.required<QString>(QStringLiteral("level")),
        reader.required<QString>(QStringLiteral("message")),
        reader.optional<QMap<QString, AnyCodable>>(QStringLiteral("context")),
    };
}

QJsonObject LogEntry::toJson() const
{
    return report::Writer()
        .set(QStringLiteral("timestamp"), timestamp)
        .set(QStringLiteral("level"), level)
        .set(QStringLiteral("message"), message)
        .set(QStringLiteral("context"), context)
        .object();
}

} // namespace halyard
