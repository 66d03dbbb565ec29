/*
 * Builds debug-report messages: each puts the report version 1, the type's wire name and the
 * report id at the top level, plus the data object when given.
 */
#include <Halyard/signalling/StatsMessage.h>

namespace halyard {

QString rawValue(DebugReportType type)
{
    switch (type) {
    case DebugReportType::stop:
        return QStringLiteral("debug_report_stop");
    case DebugReportType::start:
        return QStringLiteral("debug_report_start");
    case DebugReportType::data:
        return QStringLiteral("debug_report_data");
    }
    // Only a value outside the three cases gets here; it reads as an empty type.
    return {};
}

StatsMessage::StatsMessage(
    DebugReportType type, const QString& reportId, const std::optional<QJsonObject>& data)
{
    insertTopLevel(QStringLiteral("debug_report_version"), 1);
    insertTopLevel(QStringLiteral("type"), rawValue(type));
    insertTopLevel(QStringLiteral("debug_report_id"), reportId);
    if (data)
        insertTopLevel(QStringLiteral("debug_report_data"), *data);
}

} // namespace halyard
