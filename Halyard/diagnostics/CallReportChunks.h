#pragma once

#include <Halyard/diagnostics/CallReportPayload.h>

#include <QByteArray>
#include <QList>

namespace halyard {

// A payload that encodes to at most this many bytes goes out whole.
inline constexpr qsizetype kCallReportChunkLimit = 2097152;
// A larger one is split into chunks that stay under this many bytes where an interval allows.
inline constexpr qsizetype kCallReportChunkBudget = 1992294;
// Every chunk repeats all log entries, so the log block of one payload is kept under this size.
inline constexpr qsizetype kCallReportLogBlockLimit = 1048576;

// The payload as the request bodies it is sent in: one when it encodes within the limit or has no
// intervals; otherwise consecutive runs of its intervals, each chunk with the payload's summary,
// logs and segment, the next interval starting a new chunk once the budget would be passed (an
// interval too large on its own forms a chunk by itself). Throws ReportEncodingError.
QList<QByteArray> encodeCallReportChunks(const CallReportPayload& payload);

// Drops the payload's oldest log entries until its log block encodes within `limit` bytes; returns
// how many were dropped. Throws ReportEncodingError.
qsizetype boundLogBlock(CallReportPayload& payload, qsizetype limit = kCallReportLogBlockLimit);

} // namespace halyard
