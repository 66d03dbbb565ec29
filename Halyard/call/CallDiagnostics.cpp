// The call's diagnostics hooks: its call-report collector is made with the call, started when the
// call becomes active, asked for segments while it runs, and stopped and posted when the call ends.
#include <Halyard/call/Call.h>

#include <Halyard/call/Peer.h>
#include <Halyard/diagnostics/PeerEventMaps.h>
#include <Halyard/diagnostics/ReportTime.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>
#include <Halyard/log/BoolText.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCStateNames.h>
#include <Halyard/signalling/SignalingIdentity.h>
#include <Halyard/signalling/Socket.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace halyard {

namespace {

Logger& logger()
{
    return Logger::shared();
}

// An absent id stays absent instead of turning into empty text, so the report can tell a missing
// id from a present one.
std::optional<QString> optionalUuidText(const std::optional<QUuid>& id)
{
    return id ? std::optional<QString>(uuidText(*id)) : std::nullopt;
}

// The interval the collector samples at, as whole milliseconds (halves away from zero).
qint64 intervalMilliseconds(double configuredSeconds)
{
    // The configured value goes through CallReportConfig::usableInterval before conversion, so the
    // result reflects that adjustment, not the raw setting. A usable 2.5 gives 2500, and a usable
    // 0.0005 gives 1.
    return std::llround(CallReportConfig::usableInterval(configuredSeconds) * 1000.0);
}

bool hasText(const std::optional<QString>& text)
{
    // Absent and empty text both count as none, so a server with an empty username reports
    // hasUsername as false. Only this flag, never the text, goes into the entries built here.
    return text && !text->isEmpty();
}

// The report log's entries for the peer's events: each does nothing once the call or its collector
// has gone.
template <typename... Event, typename Entry>
std::function<void(Event...)> reportLogHook(const std::weak_ptr<Call>& weak, Entry entry)
{
    // The call is held weakly so the peer's stored hooks do not keep it alive. The collector is
    // fetched anew on each event, so one set after the hooks are installed is still used.
    return [weak, entry = std::move(entry)](Event... event) {
        const std::shared_ptr<Call> call = weak.lock();
        const std::shared_ptr<ZuzidaCallReportCollector> collector
            = call ? call->callReportCollector() : nullptr;
        if (collector)
            entry(*call, *collector, event...);
    };
}

} // namespace

// Builds the collector only when call reports are enabled. Otherwise it leaves
// m_callReportCollector untouched, and every later diagnostics step that checks it does nothing.
// The collector takes the call's interval, log level and log-entry cap, plus the environment's
// clock, timers and uploader.
void Call::setupCallReportCollector()
{
    if (!m_enableCallReports)
        return;
    m_callReportCollector = ZuzidaCallReportCollector::create(CallReportConfig {true, m_callReportInterval},
        LogCollectorConfig {true, m_callReportLogLevel, m_callReportMaxLogEntries},
        CallReportEnvironment {m_environment.clock, m_environment.timers, m_environment.reportUploader});
    // Forwards a sampled inbound packet count to the call's handler, if the call and handler still
    // exist, clamped into int range: a negative count becomes 0 and 3000000000 becomes 2147483647.
    m_callReportCollector->onInboundRtpSample = [weak = weak_from_this()](qint64 packets) {
        const std::shared_ptr<Call> call = weak.lock();
        if (call && call->onInboundRtpSample)
            call->onInboundRtpSample(
                *call, int(std::clamp<qint64>(packets, 0, std::numeric_limits<int>::max())));
    };
}

// Each state change is logged with its reason, or empty text when there is none, before the
// collector is started or stopped, so the ending state's entry is written while the collector
// still runs. ACTIVE starts the collector, DONE or DROPPED stop and post it, and any other state
// is only logged.
void Call::reportCallState()
{
    if (m_callReportCollector) {
        const QVariantMap data {{QStringLiteral("state"), m_callState.name()},
            {QStringLiteral("reason"), m_callState.reasonText().value_or(QString())}};
        m_callReportCollector->log(QStringLiteral("info"), QStringLiteral("Call state changed"), data);
    }
    if (m_callState == CallState::ACTIVE())
        startCallReportCollector();
    else if (m_callState.name() == QLatin1String("DONE") || m_callState.name() == QLatin1String("DROPPED"))
        stopAndPostCallReport();
}

// Does nothing without a peer. With a collector, it first logs the ICE server configuration. It
// then attaches report-log hooks to the peer's events.
void Call::installPeerLogHooks()
{
    if (!m_peer)
        return;
    // Reset on every install so the first connection-state entry reads "new -> connecting" rather
    // than carrying on from a previous peer's last state.
    m_previousPeerConnectionStateForCallReport = QStringLiteral("new");
    if (m_callReportCollector) {
        QVariantList servers;
        for (const RTCIceServer& server : m_iceServers) {
            // One entry per URL, so a server listing two URLs yields two entries with the same
            // credential flags. The URL is passed through printableUrl, and the username and
            // credential appear only as whether they are set.
            for (const QString& url : server.urlStrings)
                servers.append(QVariantMap {{QStringLiteral("urls"), printableUrl(url)},
                    {QStringLiteral("hasUsername"), hasText(server.username)},
                    {QStringLiteral("hasCredential"), hasText(server.credential)}});
        }
        m_callReportCollector->log(QStringLiteral("info"), QStringLiteral("RTC config"),
            QVariantMap {{QStringLiteral("iceServers"), servers}});
    }
    const std::weak_ptr<Call> weak = weak_from_this();
    const auto info = QStringLiteral("info");
    // "[2026-01-02T03:04:05Z] ": the time of an ICE event, to the second.
    const auto stamped = [](const Call& call, const QString& message) {
        return u'[' + call.environment().clock->wallNow().toUTC().toString(Qt::ISODate) + QStringLiteral("] ")
            + message;
    };
    PeerEvents& events = m_peer->events;
    events.onSignalingStateChangeForLog = reportLogHook<RTCSignalingState>(
        weak, [info](Call&, ZuzidaCallReportCollector& collector, RTCSignalingState state) {
            collector.log(info, QStringLiteral("Signaling state changed"),
                QVariantMap {{QStringLiteral("state"), stateName(state)}});
        });
    events.onIceGatheringStateChangeForLog = reportLogHook<RTCIceGatheringState>(
        weak, [info, stamped](Call& call, ZuzidaCallReportCollector& collector, RTCIceGatheringState state) {
            collector.log(info, stamped(call, QStringLiteral("ICE Gathering State")),
                QVariantMap {{QStringLiteral("args"), QVariantList {stateName(state)}}});
        });
    events.onIceConnectionStateChangeForLog = reportLogHook<RTCIceConnectionState>(
        weak, [info, stamped](Call& call, ZuzidaCallReportCollector& collector, RTCIceConnectionState state) {
            collector.log(info, stamped(call, QStringLiteral("ICE Connection State")),
                QVariantMap {{QStringLiteral("args"), QVariantList {stateName(state)}}});
        });
    // Written by hand rather than through reportLogHook because the previous state must be updated
    // even when there is no collector. With one, successive events log "new -> connecting", then
    // "connecting -> connected".
    events.onPeerConnectionStateChangeForLog = [weak, info](RTCPeerConnectionState state) {
        const std::shared_ptr<Call> call = weak.lock();
        if (!call)
            return;
        const QString name = stateName(state);
        if (call->m_callReportCollector)
            call->m_callReportCollector->log(info,
                QStringLiteral("Connection State changed: ")
                    + call->m_previousPeerConnectionStateForCallReport + QStringLiteral(" -> ") + name);
        call->m_previousPeerConnectionStateForCallReport = name;
    };
    events.onNegotiationNeededForLog
        = reportLogHook<>(weak, [info](Call&, ZuzidaCallReportCollector& collector) {
              collector.log(info, QStringLiteral("Peer negotiation needed"));
          });
    events.onIceCandidateForLog = reportLogHook<const RTCIceCandidate&>(
        weak, [info](Call&, ZuzidaCallReportCollector& collector, const RTCIceCandidate& candidate) {
            // The line index is widened to qint64 for the variant map. sdpMid and the username
            // fragment parsed from the SDP are added only when present.
            QVariantMap data {{QStringLiteral("candidate"), candidate.sdp},
                {QStringLiteral("sdpMLineIndex"), qint64(candidate.sdpMLineIndex)}};
            if (candidate.sdpMid)
                data.insert(QStringLiteral("sdpMid"), *candidate.sdpMid);
            if (const std::optional<QString> fragment = candidateUsernameFragment(candidate.sdp))
                data.insert(QStringLiteral("usernameFragment"), *fragment);
            collector.log(info, QStringLiteral("RTCPeer Candidate:"), data);
        });
    events.onIceCandidateErrorForLog = reportLogHook<const RTCIceCandidateErrorEvent&>(
        weak, [](Call&, ZuzidaCallReportCollector& collector, const RTCIceCandidateErrorEvent& event) {
            // Candidate errors are the only hook here logged at warn level. hostCandidate joins
            // address and port as "address:port", with the port in decimal.
            collector.log(QStringLiteral("warn"), QStringLiteral("ICE candidate error:"),
                QVariantMap {{QStringLiteral("address"), event.address},
                    {QStringLiteral("port"), qint64(event.port)},
                    {QStringLiteral("errorCode"), qint64(event.errorCode)},
                    {QStringLiteral("errorText"), event.errorText},
                    {QStringLiteral("url"), printableUrl(event.url)},
                    {QStringLiteral("hostCandidate"), event.address + u':' + QString::number(event.port)}});
        });
}

// Needs reports enabled, a collector, a peer and its connection; otherwise it returns without
// logging. onFlushNeeded is attached before start() so a flush requested from the moment
// collection begins reaches flushIntermediateCallReport, through a weak reference that drops it
// once the call is gone.
void Call::startCallReportCollector()
{
    if (!m_enableCallReports || !m_callReportCollector || !m_peer || !m_peer->connection())
        return;
    m_callReportCollector->onFlushNeeded = [weak = weak_from_this()]() {
        if (const std::shared_ptr<Call> call = weak.lock())
            call->flushIntermediateCallReport();
    };
    m_callReportCollector->start(m_peer->connection());
    logger().info(QStringLiteral("Call:: Started call report collector"));
}

// Unlike the start path, a failed guard here is logged with each condition spelled out. The call
// id prints as upper-case text without braces, or nil when there is no call info.
void Call::stopAndPostCallReport()
{
    const std::shared_ptr<Socket> socket = m_socket.lock();
    if (!m_enableCallReports || !m_callReportCollector || !socket || !m_callInfo) {
        logger().warning(QStringLiteral("ZuzidaCallReportCollector: stopAndPostCallReport guard failed "
                                        "(enableCallReports: %1, collector: %2, socket: %3, callId: %4)")
                             .arg(boolText(m_enableCallReports), boolText(bool(m_callReportCollector)),
                                 boolText(bool(socket)),
                                 m_callInfo ? m_callInfo->callId.toString(QUuid::WithoutBraces).toUpper()
                                            : QStringLiteral("nil")));
        return;
    }
    // The first end (DROPPED, then DONE) posts the call's one final report; a later one has nothing new.
    if (m_callReportCollector->hasPostedFinalReport())
        return;
    m_callReportCollector->stop();
    // Built after stop() and with finalReport set, so the summary carries the collector's duration
    // and end time rather than leaving them out.
    const CallReportSummary summary = callReportSummary(true);
    // The report id and signalling host are checked only after the stop, so when either is missing
    // the collector has stopped but no final report is posted.
    if (!socket->callReportId() || !socket->signalingServer()) {
        logger().warning(QStringLiteral("Call:: Cannot post call report: missing call_report_id or host"));
        return;
    }
    m_callReportCollector->postFinalReport(
        summary, *socket->callReportId(), printableUrl(*socket->signalingServer()), socket->voiceSdkId());
    logger().info(QStringLiteral("Call:: Posted call report"));
}

// Driven by the collector's onFlushNeeded callback. Every guard fails silently, unlike in
// stopAndPostCallReport. A segment is sent only if flushSegment returns a payload, built from a
// non-final summary without duration or end time. The log shows the segment number, or -1 when the
// payload has none.
void Call::flushIntermediateCallReport()
{
    const std::shared_ptr<Socket> socket = m_socket.lock();
    if (!m_enableCallReports || !m_callReportCollector || !socket || !m_callInfo || !socket->callReportId()
        || !socket->signalingServer())
        return;
    const std::optional<CallReportPayload> payload
        = m_callReportCollector->flushSegment(callReportSummary(false));
    if (!payload)
        return;
    m_callReportCollector->sendPayload(
        *payload, *socket->callReportId(), printableUrl(*socket->signalingServer()), socket->voiceSdkId());
    logger().info(QStringLiteral("Call:: Flushed intermediate call report segment %1")
                      .arg(payload->segment.value_or(-1)));
}

// Assembles the report summary from the call's own fields and the socket, which may already be
// gone, leaving the server URL absent. Credentials are reduced to has-username and has-credential
// flags, and the state name is lowercased (ACTIVE becomes active). Without call options, media
// defaults to audio on and video off. Duration and end time appear only when finalReport is set
// and the collector supplies them; the start time appears whenever a collector exists.
CallReportSummary Call::callReportSummary(bool finalReport) const
{
    const std::shared_ptr<Socket> socket = m_socket.lock();
    QList<CallReportIceServerSummary> iceServers;
    for (const RTCIceServer& server : m_iceServers) {
        QStringList urls;
        for (const QString& url : server.urlStrings)
            urls.append(printableUrl(url));
        iceServers.append(
            CallReportIceServerSummary {urls, hasText(server.username), hasText(server.credential)});
    }
    const ZuzidaCallReportCollector* collector = m_callReportCollector.get();
    return CallReportSummary {
        .callId = m_callInfo ? uuidText(m_callInfo->callId) : QString(),
        .destinationNumber = m_callOptions ? m_callOptions->destinationNumber : std::nullopt,
        .callerNumber = m_callInfo ? m_callInfo->callerNumber : std::nullopt,
        .direction = rawValue(m_direction),
        .state = m_callState.name().toLower(),
        .durationSeconds = finalReport && collector ? collector->durationSeconds() : std::nullopt,
        .zuzidaSessionId = optionalUuidText(m_zuzidaSessionId),
        .zuzidaLegId = optionalUuidText(m_zuzidaLegId),
        .voiceSdkSessionId = m_sessionId,
        .sdkVersion = QString::fromLatin1(kMobileSdkVersion),
        .startTimestamp = collector ? std::optional<QString>(reportTimeText(collector->callStartTime())) : std::nullopt,
        .endTimestamp = finalReport && collector && collector->callEndTime()
            ? std::optional<QString>(reportTimeText(*collector->callEndTime()))
            : std::nullopt,
        .clientSummary = CallReportClientSummary {
            CallReportConnectionSummary {socket && socket->signalingServer()
                    ? std::optional<QString>(printableUrl(*socket->signalingServer()))
                    : std::nullopt},
            CallReportMediaSummary {
                .audio = m_callOptions ? m_callOptions->audio : true,
                .video = m_callOptions ? m_callOptions->video : false,
                .mutedMicOnStart = false,
                .prefetchIceCandidates = false,
                .forceRelayCandidate = m_forceRelayCandidate,
                .trickleIce = m_useTrickleIce,
                .iceServers = iceServers,
            },
            CallReportSettingsSummary {m_enableCallReports, intervalMilliseconds(m_callReportInterval), 180000,
                m_callReportLogLevel, m_callReportMaxLogEntries},
        },
    };
}

} // namespace halyard
