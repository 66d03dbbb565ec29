/*
 * Collects call-quality statistics from a peer connection, groups them into report intervals, and
 * sends them with captured log lines to a call-report endpoint through an uploader. create
 * normalises the interval, starts log capture and replays pending uploads; start arms a repeating
 * timer whose ticks each request statistics, one request at a time, guarded by a timeout. Answers
 * are folded into running samples, and an elapsed interval becomes a buffered entry that may raise
 * onFlushNeeded. flushSegment drains the buffer and logs into numbered segments during the call;
 * stop takes one last sample, and postFinalReport sends the rest, once.
 */
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>

#include <Halyard/diagnostics/CallReportEndpoint.h>
#include <Halyard/diagnostics/CallReportUploader.h>
#include <Halyard/diagnostics/StatisticsValues.h>
#include <Halyard/log/BoolText.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCPeerConnection.h>

#include <algorithm>
#include <cmath>

namespace halyard {

namespace {

Logger& logger()
{
    return Logger::shared();
}

const QString kPrefix = QStringLiteral("ZuzidaCallReportCollector: ");

std::chrono::milliseconds millisecondsOf(double seconds)
{
    // Converts seconds to whole milliseconds, at least one, so a tiny interval never schedules a
    // zero delay: 2.5 gives 2500, while 0.0004 rounds to 0 and becomes 1.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000.0)));
}

template <typename T> QString orNotAvailable(const std::optional<T>& value, const char* format)
{
    // Formats a present value with the printf-style format, e.g. 12.345 with "%.2f" gives "12.35";
    // an absent one gives "n/a".
    return value ? QString::asprintf(format, *value) : QStringLiteral("n/a");
}

QString orNil(const std::optional<QString>& value)
{
    return value.value_or(QStringLiteral("nil"));
}

QString orNil(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("nil");
}

} // namespace

// Non-finite or non-positive intervals fall back to the default; any other value is clamped into
// the minimum..maximum range.
double CallReportConfig::usableInterval(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return defaultInterval;
    return std::clamp(seconds, minimumInterval, maximumInterval);
}

std::shared_ptr<ZuzidaCallReportCollector> ZuzidaCallReportCollector::create(
    CallReportConfig config, LogCollectorConfig logCollectorConfig, CallReportEnvironment environment)
{
    // When clamping or the default changed the interval, the change is logged and the normalised
    // value is the one every later timer and timeout uses.
    const double usable = CallReportConfig::usableInterval(config.interval);
    if (usable != config.interval) {
        logger().warning(kPrefix
            + QStringLiteral("Report interval %1s is not usable, sampling every %2s")
                  .arg(decimalText(config.interval), decimalText(usable)));
        config.interval = usable;
    }
    std::shared_ptr<ZuzidaCallReportCollector> collector(new ZuzidaCallReportCollector(
        std::move(config), std::move(logCollectorConfig), std::move(environment)));
    // Log capture starts at creation, before start(), so lines logged before sampling begins are
    // kept.
    if (collector->m_logCollector)
        collector->m_logCollector->start();
    // Chunks that earlier calls or runs left behind go out first.
    collector->m_uploader->replay();
    return collector;
}

// The call start time is taken here, so the intermediate-flush age before the first flush and the
// duration count from creation rather than from start(); the log collector exists only when its
// config enables it, and an uploader from the environment wins over the shared one.
ZuzidaCallReportCollector::ZuzidaCallReportCollector(
    CallReportConfig config, LogCollectorConfig logCollectorConfig, CallReportEnvironment environment)
    : m_config(std::move(config))
    , m_logCollectorConfig(std::move(logCollectorConfig))
    , m_environment(std::move(environment))
    , m_uploader(m_environment.uploader ? m_environment.uploader : CallReportUploader::shared())
    , m_callStartTime(now())
    , m_logCollector(m_logCollectorConfig.enabled
              ? std::make_shared<ZuzidaLogCollector>(m_logCollectorConfig, m_environment.clock)
              : nullptr)
{
}

ZuzidaCallReportCollector::~ZuzidaCallReportCollector() = default;

// Pairs wall and steady readings: elapsed times use the steady half, so wall clock changes never
// distort durations, and report timestamps use the wall half.
ZuzidaCallReportCollector::Instant ZuzidaCallReportCollector::now() const
{
    return Instant {m_environment.clock->wallNow(), m_environment.clock->steadyNow()};
}

double ZuzidaCallReportCollector::secondsBetween(const Instant& from, const Instant& to)
{
    // Steady difference in seconds, e.g. 90500 ms gives 90.5.
    return double((to.steady - from.steady).count()) / 1000.0;
}

std::optional<QDateTime> ZuzidaCallReportCollector::callEndTime() const
{
    return m_callEndTime ? std::optional<QDateTime>(m_callEndTime->wall) : std::nullopt;
}

std::optional<double> ZuzidaCallReportCollector::durationSeconds() const
{
    return m_callEndTime ? std::optional<double>(secondsBetween(m_callStartTime, *m_callEndTime))
                         : std::nullopt;
}

// Sampling.

void ZuzidaCallReportCollector::start(const std::shared_ptr<RTCPeerConnection>& connection)
{
    // A disabled config leaves the collector idle: no connection is bound and no timer is armed.
    if (!m_config.enabled)
        return;
    // The connection is held weakly; once it is gone, ticks find nothing to sample.
    m_peerConnection = connection;
    m_isStopped = false;
    const Instant t = now();
    m_intervalStartTime = t;
    // The first interval and the intermediate-flush age both count from this moment.
    m_lastIntermediateFlushTime = t;
    logger().info(kPrefix
        + QStringLiteral("Starting stats collection (interval: %1s, logCollectorActive: %2)")
              .arg(decimalText(m_config.interval),
                  boolText(m_logCollector && m_logCollector->isCapturingLogs())));
    if (m_logCollector)
        m_logCollector->log(QStringLiteral("info"),
            QStringLiteral("CallReportCollector: Starting stats and log collection"),
            QVariantMap {{QStringLiteral("interval"), m_config.interval},
                {QStringLiteral("logLevel"), m_logCollectorConfig.level}});
    scheduleTimer();
}

void ZuzidaCallReportCollector::setMediaVerificationSampling(bool enabled)
{
    // An unchanged setting returns early so the running period is not rescheduled.
    if (enabled == m_isMediaVerificationSamplingEnabled)
        return;
    m_isMediaVerificationSamplingEnabled = enabled;
    scheduleTimer();
}

void ZuzidaCallReportCollector::scheduleTimer()
{
    // Media verification caps the period at one second: with an interval of 5 it samples every 1
    // s, with 0.5 it keeps 0.5 s.
    const double period
        = m_isMediaVerificationSamplingEnabled ? std::min(1.0, m_config.interval) : m_config.interval;
    // Each tick schedules the next before collecting, so sampling goes on even when a collection
    // returns early; the timer holds the collector weakly.
    m_timer = m_environment.timers->schedule(millisecondsOf(period), [weak = weak_from_this()]() {
        if (const std::shared_ptr<ZuzidaCallReportCollector> self = weak.lock()) {
            self->scheduleTimer();
            self->collectStats();
        }
    });
}

void ZuzidaCallReportCollector::collectStats()
{
    const std::shared_ptr<RTCPeerConnection> connection = m_peerConnection.lock();
    // At most one request is outstanding; a tick while one is in flight, with no live connection,
    // or before start() is dropped.
    if (m_isStatsCollectionInFlight || !connection || !m_intervalStartTime)
        return;
    const Instant start = *m_intervalStartTime;
    m_isStatsCollectionInFlight = true;
    // The request number lets the timeout and the completion tell whether they still belong to the
    // current request.
    const quint64 request = ++m_statsRequest;
    // An engine that never answers must not end sampling for the rest of the call.
    m_statsTimeout = m_environment.timers->schedule(
        millisecondsOf(2 * m_config.interval), [weak = weak_from_this(), request]() {
            // Acts only if this request is still current and unanswered after twice the interval,
            // e.g. 10 s for a 5 s interval; clearing the flag lets the next tick ask again.
            const std::shared_ptr<ZuzidaCallReportCollector> self = weak.lock();
            if (!self || request != self->m_statsRequest || !self->m_isStatsCollectionInFlight)
                return;
            self->m_isStatsCollectionInFlight = false;
            logger().warning(kPrefix + QStringLiteral("Statistics request got no answer, sampling goes on"));
        });
    // The completion carries the interval start taken at request time, so the answer is measured
    // against the interval it was requested in.
    connection->statisticsWithCompletionHandler(
        [weak = weak_from_this(), request, start](RTCStatisticsReport report) {
            if (const std::shared_ptr<ZuzidaCallReportCollector> self = weak.lock())
                self->handleReport(request, start, report);
        });
}

void ZuzidaCallReportCollector::handleReport(
    quint64 request, const Instant& start, const RTCStatisticsReport& report)
{
    // The answer to a request given up on comes too late to count.
    if (request != m_statsRequest || !m_isStatsCollectionInFlight)
        return;
    // The pending timeout is cancelled only after the answer is known to be current.
    m_statsTimeout.reset();
    const Instant end = now();
    const ParsedStats parsed = ParsedStats::parse(report);
    // onInboundRtpSample sees the cumulative received-packet count of every answer, not only of
    // those that close an interval.
    if (parsed.inbound && onInboundRtpSample)
        onInboundRtpSample(parsed.inbound->packetsReceived);
    accumulateSample(parsed, report.statistics, end);
    // An interval closes on the first answer at least one interval after its start, e.g. with a 5
    // s interval, answers at 4.8 s and 5.0 s: the second closes it.
    if (secondsBetween(start, end) >= m_config.interval)
        finishInterval(start, end, parsed);
    m_isStatsCollectionInFlight = false;
}

std::optional<double> ZuzidaCallReportCollector::bitrate(
    qint64 bytes, const std::optional<qint64>& previousBytes, std::chrono::milliseconds at) const
{
    // No rate for the first sample of a direction, or before any sample time exists.
    if (!previousBytes || !m_previousStats.timestamp)
        return std::nullopt;
    const qint64 deltaBytes = bytes - *previousBytes;
    const qint64 deltaMs = (at - *m_previousStats.timestamp).count();
    // A counter that went back (a reset) says nothing about the rate.
    if (deltaMs <= 0 || deltaBytes < 0)
        return std::nullopt;
    // Bits per second: 25000 more bytes over 200 ms gives 25000*8*1000/200 = 1,000,000.
    return double(deltaBytes * 8 * 1000) / double(deltaMs);
}

void ZuzidaCallReportCollector::accumulateSample(
    const ParsedStats& parsed, const QMap<QString, RTCStatistics>& statistics, const Instant& at)
{
    if (const std::optional<RTCOutboundRTPStreamStats>& outbound = parsed.outbound) {
        // The outbound level prefers the media source's audioLevel and falls back to the level on
        // the outbound track's statistics entry.
        const std::optional<double> sourceLevel
            = parsed.outboundMediaSource ? parsed.outboundMediaSource->audioLevel : std::nullopt;
        if (const std::optional<double> level
            = sourceLevel ? sourceLevel : audioLevel(statistics, outbound->trackId))
            m_samples.audioLevels.outbound.append(*level);
        if (const std::optional<double> rate
            = bitrate(outbound->bytesSent, m_previousStats.outboundBytes, at.steady))
            m_samples.bitrates.outbound.append(*rate);
        m_previousStats.outboundBytes = outbound->bytesSent;
    }
    if (const std::optional<RTCInboundRTPStreamStats>& inbound = parsed.inbound) {
        if (const std::optional<double> level = audioLevel(statistics, inbound->trackId))
            m_samples.audioLevels.inbound.append(*level);
        // Jitter is scaled by 1000 (0.012 becomes 12, the ms shown in the interval log); zero
        // jitter is not sampled.
        if (inbound->jitter > 0)
            m_samples.jitters.append(inbound->jitter * 1000.0);
        if (const std::optional<double> rate
            = bitrate(inbound->bytesReceived, m_previousStats.inboundBytes, at.steady))
            m_samples.bitrates.inbound.append(*rate);
        m_previousStats.inboundBytes = inbound->bytesReceived;
    }
    // Only a positive round-trip time from the candidate is kept.
    if (parsed.candidate && parsed.candidate->currentRoundTripTime.value_or(0) > 0)
        m_samples.rtts.append(*parsed.candidate->currentRoundTripTime);
    // Rates are measured between samples on the steady clock.
    m_previousStats.timestamp = at.steady;
}

void ZuzidaCallReportCollector::finishInterval(
    const Instant& start, const Instant& end, const ParsedStats& parsed)
{
    const CallReportInterval interval = buildCallReportInterval(start.wall, end.wall, parsed, m_samples);
    m_statsBuffer.append(interval);
    // The buffer holds at most maxBufferSize intervals; beyond that the oldest is dropped and
    // never reported.
    if (m_statsBuffer.size() > maxBufferSize) {
        m_statsBuffer.removeFirst();
        logger().warning(kPrefix + QStringLiteral("Buffer size limit reached, removing oldest entry"));
    }
    const std::optional<OutboundAudioStats> outbound
        = interval.audio ? interval.audio->outbound : std::nullopt;
    const std::optional<InboundAudioStats> inbound = interval.audio ? interval.audio->inbound : std::nullopt;
    logger().info(kPrefix
        + QStringLiteral("Interval #%1 collected (jitter: %2ms, rtt: %3s, outPkts: %4, inPkts: %5, lost: %6)")
              .arg(m_statsBuffer.size())
              .arg(orNotAvailable(inbound ? inbound->jitterAvg : std::nullopt, "%.2f"),
                  orNotAvailable(
                      interval.connection ? interval.connection->roundTripTimeAvg : std::nullopt, "%.4f"),
                  orNotAvailable(outbound ? outbound->packetsSent : std::nullopt, "%lld"),
                  orNotAvailable(inbound ? inbound->packetsReceived : std::nullopt, "%lld"),
                  orNotAvailable(inbound ? inbound->packetsLost : std::nullopt, "%lld")));
    // The next interval starts where this one ended, so intervals are back to back, and its
    // samples start empty.
    m_intervalStartTime = end;
    m_samples = {};
    checkFlush();
}

void ZuzidaCallReportCollector::checkFlush()
{
    // A stopped collector has handed its intervals to the final report: none goes out again.
    if (m_isStopped)
        return;
    // A flush is asked for when any one of three limits is reached: buffered intervals, captured
    // log lines, or seconds since the last intermediate flush (since call start before the first).
    const qsizetype logs = m_logCollector ? m_logCollector->count() : 0;
    const double age = secondsBetween(m_lastIntermediateFlushTime.value_or(m_callStartTime), now());
    if (m_statsBuffer.size() < statsFlushThreshold && logs < logsFlushThreshold
        && age < intermediateFlushInterval)
        return;
    logger().info(kPrefix
        + QStringLiteral("Flush threshold reached (stats: %1/%2, logs: %3/%4, elapsed: %5/%6s)")
              .arg(m_statsBuffer.size())
              .arg(statsFlushThreshold)
              .arg(logs)
              .arg(logsFlushThreshold)
              .arg(qint64(age))
              .arg(qint64(intermediateFlushInterval)));
    // The collector only signals; building and sending a segment is left to whoever set
    // onFlushNeeded.
    if (onFlushNeeded)
        onFlushNeeded();
}

void ZuzidaCallReportCollector::stop()
{
    // Sampling stops first, then one last request is made if sampling was ever started; because
    // m_isStopped is already set, an interval that answer closes is buffered but raises no flush.
    m_timer.reset();
    m_callEndTime = now();
    m_isStopped = true;
    if (m_intervalStartTime)
        collectStats();
    // The count is taken before the log collector stops, for the summary line.
    const qsizetype logs = m_logCollector ? m_logCollector->count() : 0;
    if (m_logCollector)
        m_logCollector->stop();
    logger().info(kPrefix
        + QStringLiteral("Stopped stats collection (totalIntervals: %1, totalLogs: %2, duration: %3s)")
              .arg(m_statsBuffer.size())
              .arg(logs)
              .arg(decimalText(durationSeconds().value_or(0))));
}

// Reports.

std::optional<CallReportPayload> ZuzidaCallReportCollector::flushSegment(const CallReportSummary& summary)
{
    // No segments once stopped, since the remainder belongs to the final report; nothing is
    // returned when both buffer and logs are empty.
    if (m_isFlushing || m_isStopped)
        return std::nullopt;
    if (m_statsBuffer.isEmpty() && (!m_logCollector || m_logCollector->count() == 0))
        return std::nullopt;
    m_isFlushing = true;
    // Segments are numbered from 0 upwards; the final report continues the count.
    const qint64 segment = m_segmentIndex++;
    m_lastIntermediateFlushTime = now();
    // The exchange empties the buffer, so each segment carries only intervals buffered since the
    // previous one; log lines come from the log collector's drain.
    const QList<CallReportInterval> intervals = std::exchange(m_statsBuffer, {});
    const std::optional<QList<LogEntry>> logs
        = m_logCollector ? std::optional<QList<LogEntry>>(m_logCollector->drain()) : std::nullopt;
    logger().info(kPrefix
        + QStringLiteral("Flushing segment %1 (stats: %2, logs: %3)")
              .arg(segment)
              .arg(intervals.size())
              .arg(logs ? logs->size() : 0));
    m_isFlushing = false;
    return CallReportPayload {summary, intervals, logs, segment};
}

void ZuzidaCallReportCollector::postFinalReport(const CallReportSummary& summary, const QString& callReportId,
    const QString& host, const std::optional<QString>& voiceSdkId)
{
    // A second would repeat the first's intervals under the same segment number.
    if (m_hasPostedFinalReport) {
        logger().warning(kPrefix + QStringLiteral("Final report already posted, not posting another"));
        return;
    }
    // Logs are copied, not drained: they are removed only after the uploader reports the payload
    // persisted, so a failed persist keeps them.
    const std::optional<QList<LogEntry>> logs
        = m_logCollector ? std::optional<QList<LogEntry>>(m_logCollector->entries()) : std::nullopt;
    const qsizetype logCount = logs ? logs->size() : 0;
    if (!m_config.enabled || (m_statsBuffer.isEmpty() && logCount == 0)) {
        logger().info(kPrefix
            + QStringLiteral("Skipping report post (enabled: %1, stats: %2, logs: %3)")
                  .arg(boolText(m_config.enabled))
                  .arg(m_statsBuffer.size())
                  .arg(logCount));
        return;
    }
    // After two flushes (segments 0 and 1) the final report is segment 2; with no flush it has no
    // segment number.
    const std::optional<qint64> segment
        = m_segmentIndex > 0 ? std::optional<qint64>(m_segmentIndex) : std::nullopt;
    logger().info(kPrefix
        + QStringLiteral("Posting final report (intervals: %1, logEntries: %2, segment: %3, callId: %4)")
              .arg(m_statsBuffer.size())
              .arg(logCount)
              .arg(orNil(segment), summary.callId));
    // The flag is set only when a report actually goes out; a skipped post leaves a later call
    // free to post.
    m_hasPostedFinalReport = true;
    send(CallReportPayload {summary, m_statsBuffer, logs, segment}, callReportId, host, voiceSdkId, logs);
}

void ZuzidaCallReportCollector::sendPayload(CallReportPayload payload, const QString& callReportId,
    const QString& host, const std::optional<QString>& voiceSdkId)
{
    // Segment payloads already took their logs from the log collector, so no log removal follows
    // their persisting.
    send(std::move(payload), callReportId, host, voiceSdkId, std::nullopt);
}

void ZuzidaCallReportCollector::send(CallReportPayload payload, const QString& callReportId,
    const QString& host, const std::optional<QString>& voiceSdkId,
    const std::optional<QList<LogEntry>>& copiedLogs)
{
    // Each failed check below logs an error and drops the payload: no endpoint from the host or
    // fallback host, an invalid URL, an endpoint that is neither https nor loopback, or an unfit
    // header value.
    const std::optional<QString> endpoint = callReportEndpoint(host, m_uploader->settings().fallbackHost);
    if (!endpoint) {
        logger().error(kPrefix + QStringLiteral("Invalid host URL: ") + host);
        return;
    }
    const QUrl endpointUrl(*endpoint, QUrl::StrictMode);
    if (!endpointUrl.isValid()) {
        logger().error(kPrefix + QStringLiteral("Failed to construct endpoint URL from: ") + *endpoint);
        return;
    }
    if (!isAllowedReportEndpoint(endpointUrl)) {
        logger().error(kPrefix
            + QStringLiteral("Not sending report to an endpoint that is neither https nor loopback: ")
            + *endpoint);
        return;
    }
    const PendingCallReportUpload upload {
        *endpoint, callReportId, payload.summary.callId, voiceSdkId, payload.segment};
    if (const std::optional<QString> header = upload.unfitHeader()) {
        logger().error(kPrefix + QStringLiteral("Not sending report with an invalid %1 value").arg(*header));
        return;
    }
    logger().info(kPrefix
        + QStringLiteral(
            "Sending payload (host: %1, endpoint: %2, callReportId: %3, voiceSdkId: %4, intervals: %5, "
            "logEntries: %6, segment: %7, callId: %8)")
              .arg(host, *endpoint, callReportId, orNil(voiceSdkId))
              .arg(payload.stats.size())
              .arg(payload.logs ? payload.logs->size() : 0)
              .arg(orNil(payload.segment), payload.summary.callId));

    // The uploader encodes and holds the payload until it is written, whether or not this collector
    // lives on; the call's thread only hands it over.
    m_uploader->persist(std::move(payload), upload, [weak = weak_from_this(), copiedLogs](bool persisted) {
        const std::shared_ptr<ZuzidaCallReportCollector> self = weak.lock();
        // Sent logs are removed only when the persist succeeded, the collector still lives, and
        // the payload was a final report with copied logs.
        if (persisted && self && copiedLogs)
            self->removeSentLogs(*copiedLogs);
    });
}

// Log capture.

void ZuzidaCallReportCollector::log(
    const QString& level, const QString& message, const std::optional<QVariantMap>& context)
{
    // Without a log collector, log lines are dropped.
    if (m_logCollector)
        m_logCollector->log(level, message, context, false);
}

void ZuzidaCallReportCollector::logInfo(const QStringList& lines)
{
    if (!m_logCollector)
        return;
    for (const QString& line : lines)
        m_logCollector->log(QStringLiteral("info"), line, std::nullopt, true);
}

QList<LogEntry> ZuzidaCallReportCollector::capturedLogs() const
{
    return m_logCollector ? m_logCollector->entries() : QList<LogEntry> {};
}

void ZuzidaCallReportCollector::clearCapturedLogs()
{
    if (m_logCollector)
        m_logCollector->clear();
}

void ZuzidaCallReportCollector::removeSentLogs(const QList<LogEntry>& sent)
{
    // Only what went into the report goes: lines captured since then stay for the next one.
    if (m_logCollector)
        m_logCollector->removeDelivered(sent);
}

// The audio level of the statistics entry with the given id, or none when the id is missing, has
// no entry, or the entry has no floating audioLevel.
std::optional<double> ZuzidaCallReportCollector::audioLevel(
    const QMap<QString, RTCStatistics>& statistics, const std::optional<QString>& id)
{
    if (!id)
        return std::nullopt;
    const auto entry = statistics.find(*id);
    if (entry == statistics.end())
        return std::nullopt;
    return statisticsValue::floating(entry->values, QStringLiteral("audioLevel"));
}

} // namespace halyard
