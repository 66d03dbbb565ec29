// The client's call table: placing calls, building the gateway's offered and re-attached calls, the
// reports of every call's states, and the BYEs owed for calls ended while the connection was down.
#include <Halyard/client/TxClient.h>

#include <Halyard/call/Call.h>
#include <Halyard/call/Peer.h>
#include <Halyard/client/AIAssistantManager.h>
#include <Halyard/client/SystemCallAction.h>
#include <Halyard/client/SignalingHealthMonitor.h>
#include <Halyard/client/TxClientDelegate.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCPeerConnectionFactory.h>
#include <Halyard/signalling/ByeMessage.h>
#include <Halyard/signalling/SignalingIdentity.h>
#include <Halyard/signalling/Socket.h>

#include <algorithm>
#include <limits>

namespace halyard {

namespace {

Logger& log()
{
    return Logger::shared();
}

// Text that QUuid cannot parse, empty text included, gives a null id, and that is reported as no
// value so the call parameters stay unset.
std::optional<QUuid> uuidOrNone(const QString& text)
{
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? std::nullopt : std::optional(id);
}

// What the log shows of a call: its ids, direction and state; never who it is with.
QString describe(const Call& call)
{
    // The call id shows as "nil" until call info has been set on the call.
    return QStringLiteral("Call(callId: %1, signalingCallId: %2, direction: %3, state: %4)")
        .arg(call.callInfo() ? uuidText(call.callInfo()->callId) : QStringLiteral("nil"),
            uuidText(call.signalingCallId()), rawValue(call.direction()), call.callState().name());
}

// The configuration's switches and tones for a new call; without a configuration the call's defaults.
void applyConfiguration(Call::Parameters& parameters, const std::optional<TxConfig>& config)
{
    if (!config)
        return;
    parameters.ringtone = config->ringtone;
    parameters.ringbackTone = config->ringBackTone;
    parameters.debug = config->debug;
    parameters.forceRelayCandidate = config->forceRelayCandidate;
    parameters.sendWebRTCStatsViaSocket = config->sendWebRTCStatsViaSocket;
    parameters.useTrickleIce = config->useTrickleIce;
    parameters.enableMissedCallNotifications = config->enableMissedCallNotifications;
    parameters.enableCallReports = config->enableCallReports;
    parameters.callReportInterval = config->callReportInterval;
    parameters.callReportLogLevel = config->callReportLogLevel;
    // The configured count is a 64-bit value, clamped into int range. Negative values become 0,
    // and for example 3000000000 becomes 2147483647.
    parameters.callReportMaxLogEntries = static_cast<int>(
        std::clamp<qint64>(config->callReportMaxLogEntries, 0, std::numeric_limits<int>::max()));
    parameters.pushWhenActive = config->pushWhenActive;
    // Without a push configuration the device token keeps the parameters' default.
    if (config->pushNotificationConfig)
        parameters.pushDeviceToken = config->pushNotificationConfig->pushDeviceToken;
}

bool isLive(const CallState& state)
{
    // Any state other than NEW or DONE counts as live.
    return state != CallState::NEW() && state != CallState::DONE();
}

} // namespace

std::shared_ptr<Call> TxClient::newCall(const QString& callerName, const QString& callerNumber,
    const QString& destinationNumber, const QUuid& callId, const std::optional<QString>& clientState,
    const CustomHeaders& customHeaders, const std::optional<QList<TxCodecCapability>>& preferredCodecs,
    bool enableQualityMetrics)
{
    // The checks run in this order and throw before any call is built, so a rejected call leaves
    // m_calls and m_currentCallId untouched.
    if (!m_sessionId || m_sessionId->isEmpty())
        throw TxError::callFailed(TxError::CallFailureReason::sessionIdIsRequired);
    if (!isConnected())
        throw TxError::socketConnectionFailed(TxError::SocketFailureReason::socketNotConnected());
    if (destinationNumber.isEmpty())
        throw TxError::callFailed(TxError::CallFailureReason::destinationNumberIsRequired);

    Call::Parameters parameters;
    parameters.callId = callId;
    parameters.sessionId = *m_sessionId;
    parameters.socket = m_socket;
    parameters.delegate = weak_from_this();
    parameters.iceServers = rtcIceServers(m_serverConfiguration.webRTCIceServers);
    parameters.environment = m_environment.media;
    // The configuration is applied after the session fields, and it only sets the tone, reporting
    // and ICE switches it lists.
    applyConfiguration(parameters, m_txConfig);
    const std::shared_ptr<Call> call = Call::create(parameters);
    call->newCall(callerName, callerNumber, destinationNumber, clientState, customHeaders, preferredCodecs,
        enableQualityMetrics);
    m_currentCallId = callId;
    // The call becomes the current call, and an existing entry under the same id is replaced.
    m_calls.insert(callId, call);
    return call;
}

void TxClient::createIncomingCall(const QString& callerName, const QString& callerNumber, const QUuid& callId,
    const QString& remoteSdp, const QString& zuzidaSessionId, const QString& zuzidaLegId,
    const CustomHeaders& customHeaders, bool isAttach)
{
    // Without a session id or socket, the offer is dropped silently; no call is created and the
    // delegate is not told.
    if (!m_sessionId || !m_socket)
        return;

    // A call announced by push got its app id before the gateway named it.
    QUuid appCallId = callId;
    // While a push is pending, m_currentCallId holds the id the push gave the call. If the
    // gateway's id differs, the call keeps the push id.
    if (m_isCallFromPush && m_currentCallId != callId) {
        appCallId = m_currentCallId;
        log().info(QStringLiteral("TxClient:: Push call ID mapping: app=") + uuidText(appCallId)
            + QStringLiteral(" -> signaling=") + uuidText(callId));
    } else if (const QUuid mapped = m_socketToAppCallId.value(callId); !mapped.isNull() && mapped != callId) {
        appCallId = mapped;
        log().info(QStringLiteral("TxClient:: Push-when-active call ID mapping: app=") + uuidText(appCallId)
            + QStringLiteral(" -> signaling=") + uuidText(callId));
    }
    // A re-attached call replaces the one the recovery took its peer from, and keeps its mute.
    const std::shared_ptr<Call> replaced = isAttach ? m_calls.value(appCallId) : nullptr;
    const bool muted = replaced && replaced->peer() && !replaced->peer()->isAudioTrackEnabled();
    // When the ids differ, the entry under the app id is dropped and the gateway id is mapped to
    // it. This lets getCall and the cleanup in callStateUpdated find the call by either id.
    if (appCallId != callId) {
        m_calls.remove(appCallId);
        m_socketToAppCallId.insert(callId, appCallId);
    }

    // A re-attached call takes the relay switch of a recovery once, unless relay is always on.
    const bool configuredRelay = m_txConfig && m_txConfig->forceRelayCandidate;
    bool forceRelay = configuredRelay;
    if (isAttach && !configuredRelay)
        forceRelay = std::exchange(m_forceRelayForNextRecoveredCall, false);

    Call::Parameters parameters;
    parameters.callId = appCallId;
    parameters.remoteSdp = remoteSdp;
    parameters.sessionId = *m_sessionId;
    parameters.socket = m_socket;
    parameters.delegate = weak_from_this();
    parameters.zuzidaSessionId = uuidOrNone(zuzidaSessionId);
    parameters.zuzidaLegId = uuidOrNone(zuzidaLegId);
    parameters.iceServers = rtcIceServers(m_serverConfiguration.webRTCIceServers);
    parameters.isAttach = isAttach;
    parameters.muted = muted;
    parameters.signalingCallId = callId;
    parameters.environment = m_environment.media;
    applyConfiguration(parameters, m_txConfig);
    // This is set after applyConfiguration, which would otherwise overwrite it with the configured
    // value.
    parameters.forceRelayCandidate = forceRelay;
    const std::shared_ptr<Call> call = Call::create(parameters);
    // Timing milestones are recorded only for a fresh offer that carries SDP, not for
    // re-attachments.
    if (!isAttach && !remoteSdp.isEmpty()) {
        call->setupTimingRecorder(ZuzidaCallTimingRecorder::Direction::inbound);
        call->markTiming(CallTimingMilestone::inviteReceived);
        call->markTiming(CallTimingMilestone::remoteSdpReceived);
    }
    // Call info carries the app id, so delegate reports and removal in callStateUpdated use the
    // app id, not the gateway's.
    call->setCallInfo(TxCallInfo {appCallId, callerName, callerNumber});
    call->setCallOptions(TxCallOptions {});
    call->setInviteCustomHeaders(customHeaders);
    m_calls.insert(appCallId, call);
    log().info(QStringLiteral("TxClient:: push flow createIncomingCall ") + describe(*call));
    m_currentCallId = appCallId;

    if (isAttach) {
        log().info(QStringLiteral("TxClient :: Attaching Call...."));
        // The system's answer kept for the call is settled by the re-attachment.
        const std::optional<PendingCallKitAnswer> pending = takePendingCallKitAnswer(appCallId);
        Call::AnswerCompletion completion;
        if (pending)
            completion = [action = pending->action](bool success) { settle(*action, success); };
        call->acceptReAttach(nullptr, pending ? pending->headers : CustomHeaders(),
            pending ? pending->debug : m_enableQualityMetrics, std::move(completion));
        // A re-attached call is not announced to the delegate as a new incoming call.
        return;
    }
    if (!m_isCallFromPush) {
        if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
            receiver->incomingCall(call);
        return;
    }
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->pushCall(call);
    // The system answered the pushed call before its INVITE came.
    if (const std::optional<PendingCallKitAnswer> pending = takePendingCallKitAnswer(appCallId)) {
        // The completion resets push state only if this call is still current, so a newer push
        // flow begun meanwhile keeps its state.
        call->answer(pending->headers, pending->debug,
            [weak = weak_from_this(), action = pending->action, appCallId](bool success) {
                const std::shared_ptr<TxClient> self = weak.lock();
                if (!self)
                    return;
                settle(*action, success);
                if (self->m_currentCallId == appCallId)
                    self->resetPushState();
            });
    }
    // The user declined the pushed call before its INVITE came.
    if (m_endCallAction) {
        // A fresh random id replaces the current call id, so later push mapping no longer matches
        // the declined call.
        call->hangup();
        stopReconnectTimeout();
        m_currentCallId = QUuid::createUuid();
        resetPushState();
    }
    // Cleared on every push path that reaches this point, so the next offer is handled as a
    // non-push call.
    m_isCallFromPush = false;
}

// A call that reports nothing and plays nothing until the INVITE replaces it: it lets the system's
// actions for the pushed call find a call under its id meanwhile.
void TxClient::addPushPlaceholderCall(
    const QUuid& callId, const QString& callIdText, const TxConfig& txConfig)
{
    // The session id is set to the call id's text, and the ICE servers come from the stored server
    // configuration, which is dereferenced and so must be present. The placeholder becomes the
    // current call, which is what createIncomingCall later maps the gateway's id onto.
    Call::Parameters parameters;
    parameters.callId = callId;
    parameters.sessionId = callIdText;
    parameters.socket = m_socket;
    parameters.delegate = weak_from_this();
    parameters.iceServers = rtcIceServers(m_storedServerConfiguration->webRTCIceServers);
    parameters.isAttach = true;
    parameters.environment = m_environment.media;
    applyConfiguration(parameters, txConfig);
    const std::shared_ptr<Call> call = Call::create(parameters);
    call->setupCallReportCollector();
    m_calls.insert(callId, call);
    m_currentCallId = callId;
}

std::shared_ptr<Call> TxClient::getCall(const QUuid& callId) const
{
    // The id is looked up as an app id first, then as a gateway id through the mapping. A mapping
    // whose call has already left the table yields null.
    if (const auto found = m_calls.constFind(callId); found != m_calls.cend())
        return *found;
    if (const auto mapped = m_socketToAppCallId.constFind(callId); mapped != m_socketToAppCallId.cend())
        return m_calls.value(*mapped);
    return nullptr;
}

void TxClient::callStateUpdated(const std::shared_ptr<Call>& call)
{
    log().info(QStringLiteral("TxClient:: callStateUpdated()"));
    // The call's inbound packet counts feed the monitor's media verification.
    call->onInboundRtpSample = [weak = weak_from_this()](Call& sampled, int packets) {
        if (const std::shared_ptr<TxClient> self = weak.lock())
            self->signalingHealthMonitor()->inboundRtpSample(packets, sampled.shared_from_this());
    };
    // The health monitor hears about every call, including calls that have no call info yet and
    // are not reported further.
    signalingHealthMonitor()->callStateChanged(call);
    if (!call->callInfo())
        return;
    const QUuid callId = call->callInfo()->callId;
    const CallState state = call->callState();
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->callStateChanged(state, callId);
    if (state != CallState::DONE())
        return;

    log().info(QStringLiteral("TxClient:: Remove call"));
    // Locally ended calls are recorded so that a BYE lost to a closed socket can be sent later,
    // and so that a re-offer of the call can be refused.
    if (call->endedLocally())
        recordLocalHangup(*call);
    removePendingCallKitAnswer(callId);
    // A call that an INVITE of the same id replaced leaves its successor in the table.
    if (m_calls.value(callId) == call) {
        m_calls.remove(callId);
        if (call->signalingCallId() != callId)
            m_socketToAppCallId.remove(call->signalingCallId());
    }
    m_aiAssistantManager->clearTranscriptions();
    // The delegate is told for every call reaching DONE, with the state's termination reason.
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->callEndedRemotely(callId, state.terminationReason());
    m_isSpeakerEnabled = false;
    if (m_isCallFromPush && m_currentCallId == callId)
        resetPushState();
    // The reconnect timeout is kept while any other call in the table is still live.
    if (!hasLiveCall())
        stopReconnectTimeout();
}

bool TxClient::hasLiveCall() const
{
    for (const std::shared_ptr<Call>& call : m_calls) {
        if (isLive(call->callState()))
            return true;
    }
    return false;
}

void TxClient::recordLocalHangup(const Call& call, bool byeOwed)
{
    // Records are keyed by the gateway's call id, since that is the id a BYE and a re-offer carry.
    const QUuid id = call.signalingCallId();
    const std::optional<CallTerminationReason> reason = call.callState().terminationReason();
    const std::optional<CauseCode> cause
        = reason && reason->causeCode ? causeCodeFromRaw(*reason->causeCode) : std::nullopt;

    const auto existing = m_localHangups.constFind(id);
    if (existing == m_localHangups.cend())
        m_localHangupOrder.append(id);
    // The BYE that hangup sent was lost when there was no open socket to carry it.
    const std::shared_ptr<Socket> socket = call.socket();
    // Once a BYE is pending it stays pending across re-records, until sendLocalHangupBye clears
    // it.
    const bool byePending = byeOwed || (existing != m_localHangups.cend() && existing->byePending) || !socket
        || !socket->isConnected();
    m_localHangups.insert(id, LocalHangup {cause.value_or(CauseCode::NORMAL_CLEARING), byePending});
    if (byePending)
        log().info(
            QStringLiteral("TxClient:: Stored pending BYE for call [") + uuidText(id) + QStringLiteral("]"));
    // Eviction is oldest-first by first record. When a new id pushes the count past
    // kMaxLocalHangups, the earliest recorded id loses its record.
    while (m_localHangupOrder.size() > kMaxLocalHangups)
        m_localHangups.remove(m_localHangupOrder.takeFirst());
}

void TxClient::sendLocalHangupBye(const QUuid& callId)
{
    const auto entry = m_localHangups.find(callId);
    // Nothing is sent without a connection, a session id and a record for the id. The BYE is sent
    // whether or not it was still pending.
    if (!isConnected() || !m_sessionId || entry == m_localHangups.end())
        return;
    log().info(QStringLiteral("TxClient:: Sending BYE for locally ended call [") + uuidText(callId)
        + QStringLiteral("]"));
    m_socket->sendMessage(ByeMessage(*m_sessionId, entry->causeCode, callId).encode());
    // The record stays: a later re-offer of the call is refused with a BYE again.
    entry->byePending = false;
}

QList<TxCodecCapability> TxClient::getSupportedAudioCodecs() const
{
    // The same engine choice as audioSession: the injected engine, otherwise Peer::factory().
    const std::shared_ptr<RTCPeerConnectionFactory> engine
        = m_environment.media.engine ? m_environment.media.engine : Peer::factory();
    QList<TxCodecCapability> codecs;
    for (const RTCRtpCodecCapability& codec :
        engine->rtpSenderCapabilitiesForKind(QStringLiteral("audio")).codecs) {
        TxCodecCapability capability;
        capability.mimeType = codec.mimeType;
        // A codec without a clock rate reports 0. Channels and the fmtp line are set only when
        // positive or non-empty, and otherwise stay unset.
        capability.clockRate = codec.clockRate.value_or(0);
        if (codec.numChannels && *codec.numChannels > 0)
            capability.channels = codec.numChannels;
        if (codec.sdpFmtpLine && !codec.sdpFmtpLine->isEmpty())
            capability.sdpFmtpLine = codec.sdpFmtpLine;
        codecs.append(capability);
    }
    // An empty list is still returned; the warning is the only sign of it.
    if (codecs.isEmpty())
        log().warning(QStringLiteral("TxClient:: No audio codecs found"));
    return codecs;
}

} // namespace halyard
