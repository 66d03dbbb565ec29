#include <Halyard/diagnostics/CallReportChunks.h>

namespace halyard {

namespace {
// Compact JSON writes an array as "[" elements joined by "," "]", so a payload's size is that of the
// payload without intervals plus its intervals' own sizes and the commas between them. Each chunk
// is then encoded once, not once per interval tried.
qsizetype sizeWith(qsizetype emptySize, qsizetype intervalBytes, qsizetype intervalCount)
{
    return emptySize + intervalBytes + (intervalCount > 1 ? intervalCount - 1 : 0);
}

QByteArray encodeWith(CallReportPayload payload, QList<CallReportInterval> stats)
{
    payload.stats = std::move(stats);
    return report::encode(payload);
}
} // namespace

QList<QByteArray> encodeCallReportChunks(const CallReportPayload& payload)
{
    const QByteArray whole = report::encode(payload);
    if (whole.size() <= kCallReportChunkLimit || payload.stats.isEmpty())
        return {whole};

    const qsizetype emptySize = encodeWith(payload, {}).size();
    QList<QByteArray> chunks;
    QList<CallReportInterval> chunk;
    qsizetype chunkBytes = 0;
    for (const CallReportInterval& interval : payload.stats) {
        const qsizetype intervalSize = report::encode(interval).size();
        const qsizetype trialSize = sizeWith(emptySize, chunkBytes + intervalSize, chunk.size() + 1);
        if (trialSize > kCallReportChunkBudget && !chunk.isEmpty()) {
            chunks.append(encodeWith(payload, chunk));
            chunk.clear();
            chunkBytes = 0;
        }
        chunk.append(interval);
        chunkBytes += intervalSize;
    }
    chunks.append(encodeWith(payload, chunk));
    return chunks;
}

qsizetype boundLogBlock(CallReportPayload& payload, qsizetype limit)
{
    if (!payload.logs)
        return 0;
    QList<LogEntry>& logs = *payload.logs;
    QList<qsizetype> sizes;
    qsizetype block = 2; // "[" and "]"
    for (const LogEntry& entry : logs) {
        sizes.append(report::encode(entry).size());
        block += sizes.last() + (sizes.size() > 1 ? 1 : 0);
    }
    qsizetype dropped = 0;
    while (block > limit && dropped < logs.size()) {
        block -= sizes.at(dropped) + (dropped + 1 < logs.size() ? 1 : 0);
        ++dropped;
    }
    logs.remove(0, dropped);
    return dropped;
}

} // namespace halyard
