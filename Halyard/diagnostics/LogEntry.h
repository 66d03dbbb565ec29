#pragma once

#include <Halyard/diagnostics/AnyCodable.h>
#include <Halyard/diagnostics/ReportJson.h>

#include <QMap>
#include <QString>

#include <optional>

namespace halyard {

// One captured log line of a call report.
struct LogEntry {
    QString timestamp; // capture time as report time text (see reportTimeText)
    QString level; // lower case: "debug", "info", "warn" or "error" as a rule
    QString message; // the line's text, unchanged
    std::optional<QMap<QString, AnyCodable>> context = std::nullopt; // written as a JSON object

    static LogEntry fromJson(const report::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

} // namespace halyard
