#pragma once

#include <Halyard/diagnostics/CallReportIntervalBuilder.h>
#include <Halyard/diagnostics/CallReportPayload.h>
#include <Halyard/diagnostics/ZuzidaLogCollector.h>
#include <Halyard/rtc/RTCStatisticsReport.h>
#include <Halyard/time/Clock.h>
#include <Halyard/time/TimerFactory.h>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace halyard {

class CallReportUploader;
class RTCPeerConnection;

// Whether a call's report samples and posts, and the length of one interval.
struct CallReportConfig {
    static constexpr double defaultInterval = 5.0;
    // A shorter interval would ask for statistics many times a second and churn the buffer; a longer
    // one would sample next to never (and overflow the timer's milliseconds).
    static constexpr double minimumInterval = 1.0;
    static constexpr double maximumInterval = 3600.0;

    bool enabled = true;
    double interval = defaultInterval; // seconds; also the sampling period

    // `seconds` brought within the bounds; the default for a value that is no positive number
    // (zero, negative, NaN, infinite).
    static double usableInterval(double seconds);
};

// What a call-report collector runs on; the defaults are the application's.
struct CallReportEnvironment {
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<TimerFactory> timers = TimerFactory::system();
    // None: the process's uploader.
    std::shared_ptr<CallReportUploader> uploader = nullptr;
};

// Records the call report of one call: captures the log lines the call hands it from creation on,
// samples the call's peer connection once it is started, closes intervals of fixed length, asks the
// call for an intermediate segment when the report grows large or old, and builds the final report.
// Sending (endpoint, chunks, pending files) goes through the process's CallReportUploader.
//
// A collector lives on the main thread, where the engine also delivers its statistics. It holds the
// peer connection weakly; its timers and the work they start hold it weakly too.
class ZuzidaCallReportCollector : public std::enable_shared_from_this<ZuzidaCallReportCollector> {
public:
    // Intervals kept at most; the oldest goes first.
    static constexpr qsizetype maxBufferSize = 360;
    // What asks the call for an intermediate segment.
    static constexpr qsizetype statsFlushThreshold = 300;
    static constexpr qsizetype logsFlushThreshold = 800;
    static constexpr double intermediateFlushInterval = 180.0; // seconds

    // Starts log capture at once when `logCollectorConfig.enabled`, and has the pending chunks of
    // earlier calls and runs replayed.
    static std::shared_ptr<ZuzidaCallReportCollector> create(CallReportConfig config,
        LogCollectorConfig logCollectorConfig, CallReportEnvironment environment = {});
    ~ZuzidaCallReportCollector();
    ZuzidaCallReportCollector(const ZuzidaCallReportCollector&) = delete;
    ZuzidaCallReportCollector& operator=(const ZuzidaCallReportCollector&) = delete;

    // Opens an interval and samples `connection` every interval, one request at a time. Again: the
    // open interval restarts now and the timer is replaced; what was collected stays.
    void start(const std::shared_ptr<RTCPeerConnection>& connection);
    // Samples every second (or every interval when that is shorter) while on; intervals keep their length.
    void setMediaVerificationSampling(bool enabled);
    // Ends sampling and log capture and sets the call's end; one last sample is asked for.
    void stop();

    // The final report: what is buffered, with the captured log lines and the next segment number
    // when segments went out, sent as sendPayload() sends it; or a log line that it is skipped. A call
    // has one final report: once posted, a second is refused with a log line.
    void postFinalReport(const CallReportSummary& summary, const QString& callReportId, const QString& host,
        const std::optional<QString>& voiceSdkId);
    bool hasPostedFinalReport() const { return m_hasPostedFinalReport; }
    // The next intermediate segment, taking the buffered intervals and captured log lines; none
    // while one is being taken, when nothing is buffered, or once the collector is stopped.
    std::optional<CallReportPayload> flushSegment(const CallReportSummary& summary);
    // Hands the payload to the uploader: endpoint from `host` (the signalling server URL, printable:
    // its user part already gone, so the log shows it as it came), chunks, pending files. Failures end
    // in the log.
    void sendPayload(CallReportPayload payload, const QString& callReportId, const QString& host,
        const std::optional<QString>& voiceSdkId);

    // Captures a log line at `level` when it passes the log collector's level.
    void log(const QString& level, const QString& message,
        const std::optional<QVariantMap>& context = std::nullopt);
    // Captures each line at level "info" whatever level is configured, while capture runs.
    void logInfo(const QStringList& lines);

    QList<CallReportInterval> bufferedIntervals() const { return m_statsBuffer; }
    QList<LogEntry> capturedLogs() const;
    void clearCapturedLogs();
    std::shared_ptr<ZuzidaLogCollector> logCollector() const { return m_logCollector; }

    const CallReportConfig& config() const { return m_config; }
    QDateTime callStartTime() const { return m_callStartTime.wall; }
    std::optional<QDateTime> callEndTime() const;
    // From the call's start to its end on the steady clock; none before stop.
    std::optional<double> durationSeconds() const;

    // Set by the call: the inbound audio packet count of every sample that has one.
    std::function<void(qint64)> onInboundRtpSample;
    // Set by the call: a flush threshold was reached after an interval closed.
    std::function<void()> onFlushNeeded;

    // The "audioLevel" of the entry `id` names, when it is a number; none otherwise.
    static std::optional<double> audioLevel(
        const QMap<QString, RTCStatistics>& statistics, const std::optional<QString>& id);

private:
    // An instant as the report writes it and as differences are taken.
    struct Instant {
        QDateTime wall;
        std::chrono::milliseconds steady {0};
    };
    struct PreviousStats {
        std::optional<std::chrono::milliseconds> timestamp;
        std::optional<qint64> outboundBytes;
        std::optional<qint64> inboundBytes;
    };

    ZuzidaCallReportCollector(
        CallReportConfig config, LogCollectorConfig logCollectorConfig, CallReportEnvironment environment);
    Instant now() const;
    static double secondsBetween(const Instant& from, const Instant& to);
    void scheduleTimer();
    void collectStats();
    void handleReport(quint64 request, const Instant& start, const RTCStatisticsReport& report);
    void accumulateSample(
        const ParsedStats& parsed, const QMap<QString, RTCStatistics>& statistics, const Instant& at);
    std::optional<double> bitrate(
        qint64 bytes, const std::optional<qint64>& previousBytes, std::chrono::milliseconds at) const;
    void finishInterval(const Instant& start, const Instant& end, const ParsedStats& parsed);
    void checkFlush();
    // `copiedLogs`: the captured lines a final report copied; they go once the report is on disk.
    void send(CallReportPayload payload, const QString& callReportId, const QString& host,
        const std::optional<QString>& voiceSdkId, const std::optional<QList<LogEntry>>& copiedLogs);
    void removeSentLogs(const QList<LogEntry>& sent);

    const CallReportConfig m_config;
    const LogCollectorConfig m_logCollectorConfig;
    const CallReportEnvironment m_environment;
    std::shared_ptr<CallReportUploader> m_uploader;
    std::weak_ptr<RTCPeerConnection> m_peerConnection;
    std::unique_ptr<ScheduledTimer> m_timer;
    bool m_isMediaVerificationSamplingEnabled = false;
    // The request outstanding, and the timer that gives up on it.
    bool m_isStatsCollectionInFlight = false;
    quint64 m_statsRequest = 0;
    std::unique_ptr<ScheduledTimer> m_statsTimeout;

    QList<CallReportInterval> m_statsBuffer;
    std::optional<Instant> m_intervalStartTime;
    Instant m_callStartTime;
    std::optional<Instant> m_callEndTime;
    std::shared_ptr<ZuzidaLogCollector> m_logCollector;
    IntervalSamples m_samples;
    PreviousStats m_previousStats;
    std::optional<Instant> m_lastIntermediateFlushTime;
    qint64 m_segmentIndex = 0;
    bool m_isFlushing = false;
    bool m_isStopped = false;
    bool m_hasPostedFinalReport = false;
};

} // namespace halyard
