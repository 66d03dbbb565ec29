#pragma once

#include <Halyard/signalling/Message.h>

namespace halyard {

// The kind of a debug report.
enum class DebugReportType {
    stop,
    start,
    data,
};

// "debug_report_stop", "debug_report_start" or "debug_report_data".
QString rawValue(DebugReportType type);

// A debug report: no method and no "params"; its keys sit at the top level next to "jsonrpc" and "id".
class StatsMessage : public Message {
public:
    StatsMessage(
        DebugReportType type, const QString& reportId, const std::optional<QJsonObject>& data = std::nullopt);
};

class DebugReportStartMessage : public StatsMessage {
public:
    explicit DebugReportStartMessage(const QString& reportId)
        : StatsMessage(DebugReportType::start, reportId)
    {
    }
};

class DebugReportStopMessage : public StatsMessage {
public:
    explicit DebugReportStopMessage(const QString& reportId)
        : StatsMessage(DebugReportType::stop, reportId)
    {
    }
};

class DebugReportDataMessage : public StatsMessage {
public:
    DebugReportDataMessage(const QString& reportId, const QJsonObject& data)
        : StatsMessage(DebugReportType::data, reportId, data)
    {
    }
};

} // namespace halyard
