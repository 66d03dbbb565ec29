#pragma once

#include <Halyard/diagnostics/AnyCodable.h>
#include <Halyard/diagnostics/ReportJson.h>

#include <QMap>
#include <QString>

#include <optional>

namespace halyard {

// One captured log line of a call report.
struct LogEntry {
    QString timestamp = {}; // capture time as report time text (see reportTimeText)
    QString level = {}; // lower case: "debug", "info", "warn" or "error" as a rule
    QString message = {}; // the line's text, unchanged
    std::optional<QMap<QString, AnyCodable>> context = std::nullopt; // written as a JSON object

    static constexpr auto fields()
    {
        return std::tuple {report::field("timestamp", &LogEntry::timestamp),
            report::field("level", &LogEntry::level), report::field("message", &LogEntry::message),
            report::field("context", &LogEntry::context)};
    }

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

} // namespace halyard
