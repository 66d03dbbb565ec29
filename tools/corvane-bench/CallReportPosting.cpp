/*
 * Measures how long the main thread spends handing one full call report to the collector. The
 * call's statistics are fetched once and turned into a buffer of intervals at the collector's
 * largest size and a 1,000-line log. That payload is then posted round after round to a local
 * report server through an uploader writing to a temporary folder. Each round times only the
 * sendPayload call, then waits for the report to reach the inbox and for the uploader to stop
 * replaying before the next round starts.
 */
#include "CallReportPosting.h"

#include "EngineCall.h"
#include "EventLoop.h"

#include "CallReportInbox.h"
#include "PbxServer.h"
#include "VoiceTokenBook.h"

#include <Halyard/diagnostics/CallReportIntervalBuilder.h>
#include <Halyard/diagnostics/CallReportUploader.h>
#include <Halyard/diagnostics/ReportTime.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace halyard;

namespace {

// The report sits in shared state, so a completion arriving after the 5 s wait still writes into
// live memory; on a timeout the result is empty.
std::optional<RTCStatisticsReport> statisticsOf(RTCPeerConnection& connection)
{
    auto report = std::make_shared<std::optional<RTCStatisticsReport>>();
    connection.statisticsWithCompletionHandler(
        [report](RTCStatisticsReport delivered) { *report = delivered; });
    runUntil([report] { return report->has_value(); }, 5000);
    return *report;
}

// 360 intervals of five seconds, each closed by the call's statistics with five samples of each kind.
QList<CallReportInterval> fullBuffer(const RTCStatisticsReport& report)
{
    // Every interval reuses the same parsed statistics and samples, so intervals differ only in
    // their start and end times.
    const ParsedStats parsed = ParsedStats::parse(report);
    IntervalSamples samples;
    for (int i = 0; i < 5; ++i) {
        samples.audioLevels.outbound.append(0.1 + 0.01 * i);
        samples.audioLevels.inbound.append(0.2 + 0.01 * i);
        samples.jitters.append(1.5 + 0.1 * i);
        samples.rtts.append(0.001 * (i + 1));
        samples.bitrates.outbound.append(64000 + i);
        samples.bitrates.inbound.append(63000 + i);
    }
    QList<CallReportInterval> intervals;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // Interval i runs from start + 5i to start + 5(i + 1) seconds: for i = 2, from 10 s to 15 s
    // after start.
    for (int i = 0; i < ZuzidaCallReportCollector::maxBufferSize; ++i)
        intervals.append(
            buildCallReportInterval(start.addSecs(5 * i), start.addSecs(5 * (i + 1)), parsed, samples));
    return intervals;
}

// A collector's log block as a call leaves it: 1,000 lines, each with a context about a kilobyte long.
QList<LogEntry> fullLog()
{
    const QString candidate
        = QStringLiteral("candidate:1 1 UDP 2015363327 127.0.0.1 46839 typ host generation 0 ufrag Ab12 ");
    QList<LogEntry> entries;
    const QString now = reportTimeText(QDateTime::currentDateTimeUtc());
    for (int i = 0; i < 1000; ++i) {
        // The candidate text is repeated ten times to make the context about a kilobyte, and the
        // nested state carries the line index so no two entries are equal.
        QMap<QString, AnyCodable> context {{QStringLiteral("candidate"), AnyCodable(candidate.repeated(10))},
            {QStringLiteral("sdpMLineIndex"), AnyCodable(qint64(0))},
            {QStringLiteral("sdpMid"), AnyCodable(QStringLiteral("0"))},
            {QStringLiteral("state"), AnyCodable(QVariantMap {{QStringLiteral("line"), qint64(i)}})}};
        entries.append(LogEntry {now, QStringLiteral("info"), QStringLiteral("RTCPeer Candidate:"), context});
    }
    return entries;
}

} // namespace

QList<double> mainThreadMsPerFullReport(EngineCall& call, int rounds)
{
    // Without statistics there is nothing to build intervals from, so no timings are returned.
    const std::optional<RTCStatisticsReport> report = statisticsOf(*call.caller.connection);
    if (!report)
        return {};
    VoiceTokenBook tokens;
    PbxServer pbx(tokens);
    const CallReportInbox inbox(pbx);
    QTemporaryDir folder;
    // A server that cannot listen or a folder that cannot be made also yields no timings, since no
    // post could land.
    if (!pbx.listen() || !folder.isValid())
        return {};
    CallReportUploader::Settings settings;
    settings.folder = folder.path() + QStringLiteral("/ZuzidaCallReports");
    settings.fallbackHost = QStringLiteral("127.0.0.1");
    const auto uploader = std::make_shared<CallReportUploader>(settings);
    const std::shared_ptr<ZuzidaCallReportCollector> collector = ZuzidaCallReportCollector::create(
        CallReportConfig {}, LogCollectorConfig {false, QStringLiteral("debug"), 1000},
        CallReportEnvironment {Clock::system(), TimerFactory::system(), uploader});

    const CallReportPayload payload {
        CallReportSummary {QStringLiteral("0b7d3c1e-5a2f-4e8b-9c6d-1f2e3a4b5c6d")}, fullBuffer(*report),
        fullLog(), std::nullopt};
    QList<double> milliseconds;
    for (int round = 0; round < rounds; ++round) {
        // The count before sending is what tells this round's report apart from those of earlier
        // rounds.
        const qsizetype received = inbox.reports().size();
        QElapsedTimer handOver;
        handOver.start();
        collector->sendPayload(
            payload, QStringLiteral("report-1"), inbox.signalingUrl().toString(), std::nullopt);
        // Only the synchronous hand-over is timed; the upload itself completes later, while the
        // event loop runs.
        milliseconds.append(double(handOver.nsecsElapsed()) / 1e6);
        // A report missing for 10 s ends the rounds early, returning the timings gathered so far.
        if (!runUntil([&inbox, received] { return inbox.reports().size() > received; }, 10000))
            break;
        // Waiting for the replay to end keeps the uploader's work out of the next round's timing.
        runUntil([&uploader] { return !uploader->isReplaying(); }, 5000);
    }
    return milliseconds;
}
