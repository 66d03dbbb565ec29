/*
 * Samples a call's peer-connection statistics on a repeating timer, builds a stats event from each
 * sample and, at a slower rate, sends it over the signalling socket. It also hands quality frames
 * to the call. startDebugReport records the call and peer, sends the start message, schedules the
 * add-connection event and starts ticking; dispose stops and clears. Each tick reschedules itself,
 * pauses while the socket or call is not ready, and asks the connection for statistics
 * asynchronously for processStatsReport. Every message passes passesGate, the pause flag and send,
 * which queues the write onto the socket's thread. Timers and handlers hold the reporter, call and
 * peer weakly, so releasing any of them ends the work quietly.
 */
#include <Halyard/diagnostics/WebRTCStatsReporter.h>

#include <Halyard/diagnostics/ReportTime.h>
#include <Halyard/diagnostics/ReportedCall.h>
#include <Halyard/diagnostics/ReportedPeer.h>
#include <Halyard/diagnostics/StatisticsValues.h>
#include <Halyard/log/BoolText.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/signalling/SignalingIdentity.h>
#include <Halyard/signalling/Socket.h>
#include <Halyard/signalling/StatsMessage.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace halyard {

namespace {

// Prefix of every info line written here.
const QString kPrefix = QStringLiteral("WebRTCStatsReporter:: ");

void info(const QString& message)
{
    Logger::shared().info(kPrefix + message);
}

// Both names pause sampling and sending; handleCallState resumes only on "ACTIVE".
bool isRecovering(const QString& stateName)
{
    return stateName == QLatin1String("RECONNECTING") || stateName == QLatin1String("DROPPED");
}

// A map as log lines show it: compact JSON.
QString dump(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// One statistics object as the report carries it: the engine's values, then its type, id and time
// in milliseconds in place of any values of those names. A candidate's server URL is shown without
// its user part.
QVariantMap statisticsEntry(const RTCStatistics& statistics)
{
    // Starting from the engine's values lets the type, id and timestamp inserted below overwrite
    // any of the same name. 1700000000123456 µs gives 1700000000123.456 ms.
    QVariantMap entry = statistics.values;
    if (const std::optional<QString> url = statisticsValue::text(entry, QStringLiteral("url")))
        entry.insert(QStringLiteral("url"), printableUrl(*url));
    entry.insert(QStringLiteral("type"), statistics.type);
    entry.insert(QStringLiteral("id"), statistics.id);
    entry.insert(QStringLiteral("timestamp"), statistics.timestampUs / 1000.0);
    return entry;
}

QVariantList listOf(const QList<QVariantMap>& entries)
{
    QVariantList list;
    for (const QVariantMap& entry : entries)
        list.append(entry);
    return list;
}

// The map stored under the text that `entry` holds at `key`, if any.
std::optional<QVariantMap> mapNamedBy(
    const QVariantMap& entry, const QString& key, const QVariantMap& statsObject)
{
    const std::optional<QString> id = statisticsValue::text(entry, key);
    if (!id)
        return std::nullopt;
    const QVariant named = statsObject.value(*id);
    // A missing id gives an invalid QVariant, which is not a map, so it reads as none.
    return named.typeId() == QMetaType::QVariantMap ? std::optional(named.toMap()) : std::nullopt;
}

// The selected candidate pair with its two candidates, as the transport names it.
std::optional<QVariantMap> selectedConnection(
    const QVariantMap& statsObject, const QList<QVariantMap>& candidates)
{
    // The transport is looked up under the fixed id "T01"; without a map there, no connection
    // section is sent.
    const QVariant transport = statsObject.value(QStringLiteral("T01"));
    if (transport.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const std::optional<QString> pairId
        = statisticsValue::text(transport.toMap(), QStringLiteral("selectedCandidatePairId"));
    if (!pairId)
        return std::nullopt;
    // The first candidate pair with the selected id wins; a side whose candidate id names no map
    // is simply left out.
    for (const QVariantMap& candidate : candidates) {
        if (statisticsValue::text(candidate, QStringLiteral("id")) != *pairId)
            continue;
        QVariantMap connection = candidate;
        if (const auto local = mapNamedBy(candidate, QStringLiteral("localCandidateId"), statsObject))
            connection.insert(QStringLiteral("local"), *local);
        if (const auto remote = mapNamedBy(candidate, QStringLiteral("remoteCandidateId"), statsObject))
            connection.insert(QStringLiteral("remote"), *remote);
        return connection;
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<WebRTCStatsReporter> WebRTCStatsReporter::create(
    std::weak_ptr<Socket> socket, std::optional<QUuid> reportId, Environment environment)
{
    // The reporter must be owned by a shared_ptr so that weak_from_this, used by every timer and
    // callback, gives a pointer that can be locked.
    return std::shared_ptr<WebRTCStatsReporter>(
        new WebRTCStatsReporter(std::move(socket), reportId, std::move(environment)));
}

WebRTCStatsReporter::WebRTCStatsReporter(
    std::weak_ptr<Socket> socket, std::optional<QUuid> reportId, Environment environment)
    : m_environment(std::move(environment))
    , m_reportId(reportId.value_or(QUuid::createUuid()))
    , m_socket(std::move(socket))
{
}

// Life.

void WebRTCStatsReporter::startDebugReport(const QUuid& peerId, const std::shared_ptr<ReportedCall>& call)
{
    m_peerId = peerId;
    // The peer is taken once here; a later change of the call's peer is not followed until the
    // next start.
    m_peer = call ? call->reportedPeer() : nullptr;
    m_call = call;
    m_isReportingPaused = false;
    // Without a last send time, the first sample is sent to the socket at once.
    m_lastSocketSendTime.reset();

    // Sent before any tick is scheduled, so it is queued ahead of every data message.
    sendDebugReportStartMessage(m_reportId);
    // The closure holds the call weakly, so the reporter does not keep it alive and frames stop
    // once it is gone.
    onStatsFrame = [weakCall = std::weak_ptr<ReportedCall>(call)](const CallQualityMetrics& metrics) {
        if (const std::shared_ptr<ReportedCall> call = weakCall.lock())
            call->callQualityChanged(metrics);
    };
    m_addConnectionTimer = m_environment.timers->schedule(kAddConnectionDelay, [weak = weak_from_this()]() {
        if (const std::shared_ptr<WebRTCStatsReporter> self = weak.lock())
            self->sendAddConnectionEvent();
    });
    installPeerEventHandlers();
    // A zero delay takes the first sample without waiting a sampling interval.
    scheduleNextTick(std::chrono::milliseconds(0));
}

void WebRTCStatsReporter::stopDebugReport()
{
    // The pending tick's handle is dropped before the stop message goes out.
    m_timer.reset();
    sendDebugReportStopMessage(m_reportId);
}

void WebRTCStatsReporter::dispose()
{
    // The stop message is handed to the socket while m_socket is still set; the socket is let go
    // only afterwards.
    stopDebugReport();
    m_isReportingPaused = false;
    m_lastSocketSendTime.reset();
    onStatsFrame = nullptr;
    m_peerId.reset();
    m_peer.reset();
    m_socket.reset();
    info(QStringLiteral("Disposed and resources cleared"));
}

void WebRTCStatsReporter::setReportingPaused(bool paused)
{
    // Logs only on a real change, so ticks that repeat the same state do not flood the log.
    if (m_isReportingPaused == paused)
        return;
    m_isReportingPaused = paused;
    info(
        QStringLiteral("Stats reporting ") + (paused ? QStringLiteral("paused") : QStringLiteral("resumed")));
}

void WebRTCStatsReporter::handleCallState(const QString& stateName)
{
    // Any state other than the recovering ones or "ACTIVE" leaves the pause flag as it is.
    if (isRecovering(stateName)) {
        setReportingPaused(true);
        info(QStringLiteral("Pausing stats reporting due to call state: ") + stateName);
    } else if (stateName == QLatin1String("ACTIVE")) {
        setReportingPaused(false);
        info(QStringLiteral("Resuming stats reporting due to call state: ") + stateName);
    }
}

// Sampling.

void WebRTCStatsReporter::scheduleNextTick(std::chrono::milliseconds delay)
{
    // The next tick is scheduled before collecting, so the cadence holds even when collectStats
    // returns early; the new handle replaces the old one in m_timer.
    m_timer = m_environment.timers->schedule(delay, [weak = weak_from_this()]() {
        if (const std::shared_ptr<WebRTCStatsReporter> self = weak.lock()) {
            self->scheduleNextTick(kSamplingInterval);
            self->collectStats();
        }
    });
}

void WebRTCStatsReporter::collectStats()
{
    const std::shared_ptr<ReportedPeer> peer = m_peer.lock();
    const std::shared_ptr<ReportedCall> call = m_call.lock();
    // Without a peer or call the tick does nothing, but the ticks keep coming.
    if (!peer || !call)
        return;
    // A socket no longer there does not pause: its messages are dropped when they are sent.
    const std::shared_ptr<Socket> socket = m_socket.lock();
    if (socket && !socket->isConnected()) {
        // While paused, sendDebugReportDataMessage and send drop every message, queued start and
        // stop messages included.
        setReportingPaused(true);
        info(QStringLiteral("Skipping stats collection while socket is disconnected"));
        return;
    }
    const QString stateName = call->callStateName();
    if (isRecovering(stateName)) {
        setReportingPaused(true);
        info(QStringLiteral("Skipping stats collection while call is in ") + stateName
            + QStringLiteral(" state"));
        return;
    }
    // Any other state resumes, so a tick after recovery lifts the pause even when handleCallState
    // was not told.
    setReportingPaused(false);

    const std::chrono::milliseconds now = m_environment.clock->steadyNow();
    // The steady clock keeps wall-clock jumps out of the throttle. Last send at 1000 ms: a sample
    // is sent once now reaches 1000 ms plus kSocketSendInterval.
    const bool sendToSocket = !m_lastSocketSendTime || now - *m_lastSocketSendTime >= kSocketSendInterval;
    info(QStringLiteral("Task executed at ") + logTime() + QStringLiteral(" - SendToSocket: ")
        + boolText(sendToSocket));
    const std::shared_ptr<RTCPeerConnection> connection = peer->connection();
    if (!connection)
        return;
    // peer and call are captured strongly so they live until the handler runs; the reporter only
    // weakly. `now` travels along so the send time recorded is the tick's.
    connection->statisticsWithCompletionHandler(
        [weak = weak_from_this(), peer, call, sendToSocket, now](RTCStatisticsReport report) {
            if (const std::shared_ptr<WebRTCStatsReporter> self = weak.lock())
                self->processStatsReport(report, peer, call, sendToSocket, now);
        });
}

void WebRTCStatsReporter::processStatsReport(const RTCStatisticsReport& report,
    const std::shared_ptr<ReportedPeer>& peer, const std::shared_ptr<ReportedCall>& call, bool sendToSocket,
    std::chrono::milliseconds tickTime)
{
    // The dumps are large and made five times a second: only when they are written.
    const bool logsInfo = Logger::shared().passes(LogLevel::info);
    if (logsInfo) {
        // The whole logged sample holds every entry by id, non-audio ones too.
        QVariantMap whole;
        for (const RTCStatistics& statistics : report.statistics)
            whole.insert(statistics.id, statisticsEntry(statistics));
        info(QStringLiteral("Task executed at ") + dump(whole));
    }

    QList<QVariantMap> inbound;
    QList<QVariantMap> outbound;
    QList<QVariantMap> remoteInbound;
    QList<QVariantMap> remoteOutbound;
    QList<QVariantMap> candidates;
    QVariantMap statsObject;
    // Routes the four stream types to their lists; other types still go into statsObject below.
    const QMap<QString, QList<QVariantMap>*> audioLists {
        {QStringLiteral("inbound-rtp"), &inbound},
        {QStringLiteral("outbound-rtp"), &outbound},
        {QStringLiteral("remote-inbound-rtp"), &remoteInbound},
        {QStringLiteral("remote-outbound-rtp"), &remoteOutbound},
    };
    for (const RTCStatistics& statistics : report.statistics) {
        const QVariantMap entry = statisticsEntry(statistics);
        if (QList<QVariantMap>* list = audioLists.value(statistics.type)) {
            // Streams of another kind are found nowhere, not even in the whole sample.
            if (statisticsValue::text(entry, QStringLiteral("kind")) != QLatin1String("audio"))
                continue;
            list->append(entry);
        } else if (statistics.type == QLatin1String("candidate-pair")) {
            if (logsInfo)
                Logger::shared().info(QStringLiteral("Default_Values : ") + dump(entry));
            // Pairs are kept for selectedConnection to find the transport's selected pair.
            candidates.append(entry);
        }
        // Keyed by id; with a repeated id the last entry is kept.
        statsObject.insert(statistics.id, entry);
    }
    // Each sending stream carries its local media source under "track".
    for (QVariantMap& entry : outbound) {
        // The id is read separately because mapNamedBy returns only the map, and the copy under
        // "track" gets its id back.
        const std::optional<QString> sourceId = statisticsValue::text(entry, QStringLiteral("mediaSourceId"));
        if (auto source = mapNamedBy(entry, QStringLiteral("mediaSourceId"), statsObject)) {
            source->insert(QStringLiteral("id"), *sourceId);
            entry.insert(QStringLiteral("track"), *source);
        }
    }

    // The socket event carries inbound and outbound audio only; the remote lists go only into the
    // quality sample.
    QVariantMap data {{QStringLiteral("audio"),
        QVariantMap {
            {QStringLiteral("inbound"), listOf(inbound)}, {QStringLiteral("outbound"), listOf(outbound)}}}};
    if (const std::optional<QVariantMap> connection = selectedConnection(statsObject, candidates))
        data.insert(QStringLiteral("connection"), *connection);

    // Frames need at least one inbound audio stream and the call's switch; they are computed on
    // every tick, whether or not this one is sent.
    if (!inbound.isEmpty() && call->enableQualityMetrics()) {
        const QVariantMap sample {{QStringLiteral("audio"),
            QVariantMap {{QStringLiteral("inbound"), listOf(inbound)},
                {QStringLiteral("outbound"), listOf(outbound)},
                {QStringLiteral("remoteInbound"), listOf(remoteInbound)},
                {QStringLiteral("remoteOutbound"), listOf(remoteOutbound)}}}};
        const CallQualityMetrics metrics = makeQualityMetrics(sample, m_previousStats);
        // A receiver that replaces itself while it runs stays whole until it returns.
        if (const auto receiver = onStatsFrame)
            receiver(metrics);
    }

    const std::optional<QString> callLegID = peer->callLegID();
    // Missing ids are sent as JSON null here, while sendEvent makes fresh ones; the peer id is
    // upper case without braces.
    const QVariantMap statsEvent {
        {QStringLiteral("event"), rawValue(DebugReportEvent::stats)},
        {QStringLiteral("tag"), rawValue(DebugReportTag::stats)},
        {QStringLiteral("peerId"),
            m_peerId ? QVariant(m_peerId->toString(QUuid::WithoutBraces).toUpper())
                     : QVariant::fromValue(nullptr)},
        {QStringLiteral("connectionId"), callLegID ? QVariant(*callLegID) : QVariant::fromValue(nullptr)},
        {QStringLiteral("data"), data},
        {QStringLiteral("statsObject"), statsObject},
    };
    if (sendToSocket) {
        // The interval restarts even when the message is then dropped by the gate or the pause.
        m_lastSocketSendTime = tickTime;
        sendDebugReportDataMessage(m_reportId, statsEvent);
        info(QStringLiteral("Stats sent to socket at ") + logTime());
    } else {
        info(QStringLiteral("Stats collected but not sent to socket (waiting for interval)"));
    }
}

// Messages.

void WebRTCStatsReporter::sendEvent(DebugReportEvent event, DebugReportTag tag, const QVariantMap& data)
{
    // Each event without a call leg id or peer id gets fresh random ones, so two such events never
    // share an id.
    sendDebugReportDataMessage(m_reportId,
        QVariantMap {
            {QStringLiteral("event"), rawValue(event)},
            {QStringLiteral("tag"), rawValue(tag)},
            {QStringLiteral("connectionId"), connectionIdOrFresh()},
            {QStringLiteral("peerId"), peerIdOrFresh()},
            {QStringLiteral("data"), data},
        });
}

bool WebRTCStatsReporter::passesGate() const
{
    const std::shared_ptr<ReportedCall> call = m_call.lock();
    // With the call already released the gate passes; send then drops the message for lack of a
    // call.
    if (call && (!call->debug() || !call->sendWebRTCStatsViaSocket())) {
        info(QStringLiteral("Skipping sending stats message - debug not enabled or socket sending disabled"));
        return false;
    }
    return true;
}

void WebRTCStatsReporter::sendDebugReportStartMessage(const QUuid& reportId)
{
    sendDebugReportMessage(reportId, true);
}

void WebRTCStatsReporter::sendDebugReportStopMessage(const QUuid& reportId)
{
    sendDebugReportMessage(reportId, false);
}

void WebRTCStatsReporter::sendDebugReportMessage(const QUuid& reportId, bool start)
{
    if (!passesGate())
        return;
    const QString operation = start ? QStringLiteral("sendDebugReportStartMessage")
                                    : QStringLiteral("sendDebugReportStopMessage");
    const QString id = uuidText(reportId);
    const std::optional<QString> text
        = start ? DebugReportStartMessage(id).encode() : DebugReportStopMessage(id).encode();
    // An encoding failure is logged as an error, and nothing is sent.
    if (!text) {
        Logger::shared().error(kPrefix + operation + QStringLiteral(" error"));
        return;
    }
    send(text);
    // Checked first so the long log text is built only when it will be written.
    if (Logger::shared().passes(LogLevel::stats))
        Logger::shared().stats(
            kPrefix + operation + QStringLiteral(" [") + id + QStringLiteral("] message [") + *text + u']');
}

void WebRTCStatsReporter::sendDebugReportDataMessage(const QUuid& reportId, QVariantMap data)
{
    if (!passesGate())
        return;
    // Start and stop messages skip this check and meet the pause flag only in send.
    if (m_isReportingPaused) {
        info(QStringLiteral("Skipping stats message while socket is disconnected or call is recovering"));
        return;
    }
    // timeTaken is always 1; the timestamp is the wall clock at hand-over.
    data.insert(QStringLiteral("timeTaken"), 1);
    data.insert(QStringLiteral("timestamp"), reportTimeText(m_environment.clock->wallNow()));
    const QString id = uuidText(reportId);
    const std::optional<QString> text
        = DebugReportDataMessage(id, QJsonObject::fromVariantMap(data)).encode();
    if (!text) {
        Logger::shared().error(kPrefix + QStringLiteral("sendDebugReportDataMessage error"));
        return;
    }
    send(text);
    if (Logger::shared().passes(LogLevel::stats))
        Logger::shared().stats(kPrefix + QStringLiteral("sendDebugReportDataMessage [") + id
            + QStringLiteral("] message [") + *text + u']');
}

// The gates are passed here, at hand-over, with the pause state and the socket as they are now; the
// write itself follows on the socket's thread, behind the messages handed over before. So the stop
// message of dispose() still goes out after the socket has been let go.
void WebRTCStatsReporter::send(const std::optional<QString>& text)
{
    // The pause flag is read here at hand-over, not when the socket writes.
    if (m_isReportingPaused) {
        info(QStringLiteral("Message sending skipped due to paused state"));
        return;
    }
    const std::shared_ptr<ReportedCall> call = m_call.lock();
    if (!call || !call->sendWebRTCStatsViaSocket()) {
        info(QStringLiteral("Message sending skipped - socket sending disabled"));
        return;
    }
    const std::shared_ptr<Socket> socket = m_socket.lock();
    if (!socket)
        return;
    // Queued writes run on the socket's thread in the order handed over. The closure holds the
    // socket weakly, so one destroyed before the write runs receives nothing.
    QMetaObject::invokeMethod(
        socket.get(),
        [weakSocket = std::weak_ptr<Socket>(socket), text]() {
            if (const std::shared_ptr<Socket> socket = weakSocket.lock())
                socket->sendMessage(text);
        },
        Qt::QueuedConnection);
}

// Helpers.

QString WebRTCStatsReporter::connectionIdOrFresh() const
{
    const std::shared_ptr<ReportedPeer> peer = m_peer.lock();
    const std::optional<QString> callLegID = peer ? peer->callLegID() : std::nullopt;
    // Each call without a call leg id makes a new random id.
    return callLegID ? *callLegID : newUuidText();
}

QString WebRTCStatsReporter::peerIdOrFresh() const
{
    return m_peerId ? uuidText(*m_peerId) : newUuidText();
}

QString WebRTCStatsReporter::logTime() const
{
    // The wall clock in UTC, to the second, with a literal "+0000" zone.
    return m_environment.clock->wallNow().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QStringLiteral(" +0000");
}

} // namespace halyard
