/*
 * Bundles what one upload carries: the call summary, the list of statistics intervals, the
 * optional log entries and the optional segment number, each given its report JSON key by
 * fields(). The uploader trims the logs and splits the encoded payload into chunks.
 */
#pragma once

#include <Halyard/diagnostics/CallReportInterval.h>
#include <Halyard/diagnostics/CallReportSummary.h>
#include <Halyard/diagnostics/LogEntry.h>
#include <Halyard/diagnostics/ReportJson.h>

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace halyard {

// One uploaded call report: a final report or an intermediate segment (numbered from 0).
struct CallReportPayload {
    CallReportSummary summary = {};
    QList<CallReportInterval> stats = {};
    std::optional<QList<LogEntry>> logs = std::nullopt;
    std::optional<qint64> segment = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("summary", &CallReportPayload::summary),
            report::field("stats", &CallReportPayload::stats),
            report::field("logs", &CallReportPayload::logs),
            report::field("segment", &CallReportPayload::segment)};
    }

    friend bool operator==(const CallReportPayload&, const CallReportPayload&) = default;
};

} // namespace halyard
