#pragma once

#include <Halyard/diagnostics/CallReportStatisticsRecord.h>
#include <Halyard/rtc/RTCStatisticsReport.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

// The statistics report of a real loopback call (two engine peers, G.722), as the engine's
// translation hands it over, captured once and kept in fixtures/webrtcbin-stats.json.
inline halyard::RTCStatisticsReport capturedStatistics()
{
    QFile file(QStringLiteral(HALYARD_TEST_FIXTURES "/webrtcbin-stats.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject entries = QJsonDocument::fromJson(file.readAll()).object();
    halyard::RTCStatisticsReport report;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        report.statistics.insert(it.key(),
            halyard::RTCStatistics {it.key(), entry.value(QStringLiteral("type")).toString(),
                entry.value(QStringLiteral("timestampUs")).toDouble(),
                entry.value(QStringLiteral("values")).toObject().toVariantMap()});
    }
    return report;
}

// The same report as the call report reads its entries.
inline QMap<QString, halyard::CallReportStatisticsRecord> capturedRecords()
{
    QMap<QString, halyard::CallReportStatisticsRecord> records;
    const halyard::RTCStatisticsReport report = capturedStatistics();
    for (const halyard::RTCStatistics& entry : report.statistics)
        records.insert(entry.id, halyard::CallReportStatisticsRecord::from(entry));
    return records;
}
