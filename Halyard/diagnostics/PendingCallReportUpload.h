#pragma once

#include <Halyard/diagnostics/ReportJson.h>

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>

namespace halyard {

// One chunk of a call report waiting on disk to be sent, with the endpoint and header values that
// were current when it was written; `body` is the exact request body (Base64 in the file).
struct PendingCallReportUpload {
    QString endpoint = {};
    QString callReportId = {};
    QString callId = {};
    std::optional<QString> voiceSdkId = std::nullopt;
    std::optional<qint64> segment = std::nullopt;
    qint64 chunkIndex = 0;
    QByteArray body = {};

    static constexpr auto fields()
    {
        return std::tuple {report::field("endpoint", &PendingCallReportUpload::endpoint),
            report::field("callReportId", &PendingCallReportUpload::callReportId),
            report::field("callId", &PendingCallReportUpload::callId),
            report::field("voiceSdkId", &PendingCallReportUpload::voiceSdkId),
            report::field("segment", &PendingCallReportUpload::segment),
            report::field("chunkIndex", &PendingCallReportUpload::chunkIndex),
            report::field("body", &PendingCallReportUpload::body)};
    }

    // "<ms since 1970, zero-padded to 20>-<call id, [^A-Za-z0-9-] as ->-<segment or
    // final>-<chunk>-<UUID>.json": plain text order of the names is the order they were written in.
    QString fileName(qint64 writtenAtMs, const QUuid& unique) const;
    // The first header value that may not go out ("x-call-report-id", "x-call-id", "x-voice-sdk-id"),
    // or none when all are fit (see isReportHeaderToken).
    std::optional<QString> unfitHeader() const;

    friend bool operator==(const PendingCallReportUpload&, const PendingCallReportUpload&) = default;
};

} // namespace halyard
