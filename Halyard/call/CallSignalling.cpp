// A call's share of the signalling: the INVITE, ANSWER or ATTACH that carries its local description,
// the gateway's messages for it, and the remote descriptions it applies.
#include <Halyard/call/Call.h>

#include <Halyard/call/CallProtocol.h>
#include <Halyard/call/Peer.h>
#include <Halyard/call/SdpUtils.h>
#include <Halyard/diagnostics/CallTimingBenchmark.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>
#include <Halyard/diagnostics/ZuzidaCallTimingRecorder.h>
#include <Halyard/log/FileLogger.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/signalling/AnswerMessage.h>
#include <Halyard/signalling/CauseCode.h>
#include <Halyard/signalling/InviteMessage.h>
#include <Halyard/signalling/JsonDecodingError.h>
#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/ReAttachMessage.h>
#include <Halyard/signalling/Socket.h>

#include <QJsonDocument>

namespace halyard {

namespace {

// Every log line in this file goes to the one shared logger.
Logger& log()
{
    return Logger::shared();
}

// Logged for any method a call does not handle, including a message with no method.
void logDefaultMethod()
{
    log().warning(QStringLiteral("TxClient:: SocketDelegate Default method"));
}

// What a log line shows of a message that went out: its text, with any credential masked.
QString sentText(const std::optional<QString>& text)
{
    // "nil" stands for a message that did not encode.
    return text ? maskCredentials(*text) : QStringLiteral("nil");
}

// Writes `text` to the call's socket; whether it went out.
bool send(const std::weak_ptr<Socket>& socket, const std::optional<QString>& text)
{
    // False when the socket is gone or sendMessage reports failure.
    const std::shared_ptr<Socket> live = socket.lock();
    return live && live->sendMessage(text);
}

QString upperCaseId(const QUuid& id)
{
    // The id without braces, in upper case, as the peer's leg id and the report expect.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// What the report log keeps of a remote candidate line ("candidate:1 1 UDP 2015363327 127.0.0.1 40555
// typ host"): its protocol and type, besides where it belongs.
QVariantMap candidateSummary(const QString& line, const std::optional<QString>& sdpMid, qint32 sdpMLineIndex)
{
    // For the example line, the pieces are "candidate:1", "1", "UDP" and so on. Piece 2 gives
    // protocol "udp", "typ" sits at index 6, and the type is "host".
    const QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
    // A line without "typ" gives an empty candidate type.
    const qsizetype typ = pieces.indexOf(QStringLiteral("typ"));
    // value() gives an empty string past the end, so a short line gives an empty protocol rather
    // than failing.
    QVariantMap summary {{QStringLiteral("protocol"), pieces.value(2).toLower()},
        {QStringLiteral("candidateType"), typ >= 0 ? pieces.value(typ + 1) : QString()},
        {QStringLiteral("sdpMLineIndex"), qint64(sdpMLineIndex)}};
    if (sdpMid)
        summary.insert(QStringLiteral("sdpMid"), *sdpMid);
    return summary;
}

// The custom headers of an ANSWER with dialog parameters, decoded from its whole text as an INVITE's
// are. The log names the headers but never shows their values.
CustomHeaders answerHeaders(const QJsonObject& params, const QString& text)
{
    // An ANSWER without dialogParams carries no custom headers.
    if (!json::objectOrNone(params, QStringLiteral("dialogParams")))
        return {};
    try {
        // The whole message text is decoded, not just params.
        const CustomHeaders headers = CustomHeaderData::decode(text).headers();
        log().info(
            QStringLiteral("Data Decode : custom headers [") + QStringList(headers.keys()).join(u',') + u']');
        return headers;
    } catch (const JsonDecodingError& error) {
        log().error(QStringLiteral("decoding error: ") + error.description());
        return {};
    }
}

} // namespace

// Sending the local description.

void Call::onNegotiationEnded(const std::optional<RTCSessionDescription>& sdp)
{
    // Without a description, session, call info or options nothing is sent, and the call stays in
    // its state.
    if (!sdp || !m_sessionId || !m_callInfo || !m_callOptions) {
        log().error(QStringLiteral("Call:: onNegotiationEnded missing arguments"));
        return;
    }
    // The call's direction picks the message: ATTACH, INVITE or ANSWER.
    switch (m_direction) {
    case CallDirection::ATTACH:
        sendAttach(sdp->sdp);
        break;
    case CallDirection::OUTBOUND:
        sendInvite(sdp->sdp);
        break;
    case CallDirection::INBOUND:
        sendAnswer(sdp->sdp);
        break;
    }
}

void Call::sendAttach(const QString& sdp)
{
    // The ATTACH carries only the destination, the user variables and the attach flag from the
    // call's options.
    TxCallOptions options;
    options.destinationNumber = m_callOptions->destinationNumber;
    options.userVariables = m_callOptions->userVariables;
    options.attach = true;
    const std::optional<QString> text = ReAttachMessage(
        *m_sessionId, sdp, signalingCallInfo(), options, m_answerCustomHeaders.value_or(CustomHeaders {}))
                                            .encode();
    // A gone socket skips the send; the state below becomes ACTIVE either way.
    if (const std::shared_ptr<Socket> socket = m_socket.lock())
        socket->sendMessage(text);
    updateCallState(CallState::ACTIVE());
    log().success(QStringLiteral("Send attach >> ") + sentText(text));
}

void Call::sendInvite(const QString& sdp)
{
    // With no destination the INVITE is not sent and the call stays as it is.
    if (!m_callOptions->destinationNumber) {
        log().error(QStringLiteral("Send invite error  >> NO DESTINATION NUMBER"));
        return;
    }
    const std::optional<QString> text = InviteMessage(*m_sessionId, sdp, signalingCallInfo(), *m_callOptions,
        m_inviteCustomHeaders.value_or(CustomHeaders {}), m_useTrickleIce, m_enableMissedCallNotifications)
                                            .encode();
    // An INVITE that could not be sent ends the call with unsentReason, without any BYE.
    if (!send(m_socket, text)) {
        // The gateway never heard of the call: there is nothing to say BYE to.
        log().error(QStringLiteral("Call:: the INVITE could not be sent - ending the call"));
        endCall(unsentReason());
        return;
    }
    // The milestone, CONNECTING and the ringback tone happen only after the INVITE went out.
    markTiming(CallTimingMilestone::inviteSent);
    updateCallState(CallState::CONNECTING());
    log().success(QStringLiteral("Send invite >> ") + sentText(text));
    playRingbackTone();
}

void Call::sendAnswer(const QString& sdp)
{
    const std::optional<QString> text = AnswerMessage(*m_sessionId, sdp, signalingCallInfo(), *m_callOptions,
        m_answerCustomHeaders.value_or(CustomHeaders {}), m_useTrickleIce, m_pushWhenActive,
        m_pushDeviceToken)
                                            .encode();
    // An unsent ANSWER ends the call the same way as an unsent INVITE.
    if (!send(m_socket, text)) {
        log().error(QStringLiteral("Call:: the ANSWER could not be sent - ending the call"));
        endCall(unsentReason());
        return;
    }
    markTiming(CallTimingMilestone::answerSent);
    log().success(QStringLiteral("Send answer >> ") + sentText(text));
    // Queued local candidates go out only after the ANSWER has been sent. The call's state is set
    // by answer's callback, not here.
    if (m_peer)
        m_peer->flushQueuedCandidates();
}

// Remote descriptions.

void Call::setRemoteOffer(const QString& sdp)
{
    // With no peer or connection the offer is not applied, and nothing is logged.
    const std::shared_ptr<RTCPeerConnection> connection = m_peer ? m_peer->connection() : nullptr;
    if (!connection)
        return;
    // An error is only logged here. Success marks remoteSdpSet if the call still exists.
    connection->setRemoteDescription(RTCSessionDescription {RTCSdpType::Offer, sdp},
        [weak = weak_from_this()](std::optional<RTCError> error) {
            if (error)
                log().error(QStringLiteral("Call:: Error setting remote description: ") + errorText(*error));
            else if (const std::shared_ptr<Call> self = weak.lock())
                self->markTiming(CallTimingMilestone::remoteSdpSet);
        });
}

// The reason for a call the gateway never heard of: NORMAL_TEMPORARY_FAILURE with an explanatory
// text.
CallTerminationReason Call::unsentReason()
{
    return CallTerminationReason {name(CauseCode::NORMAL_TEMPORARY_FAILURE),
        static_cast<int>(CauseCode::NORMAL_TEMPORARY_FAILURE), std::nullopt,
        QStringLiteral("The call could not be signalled to the gateway")};
}

// Applies the far end's final answer and, once it is in effect, checks its audio, stores the
// ANSWER's headers and makes the call ACTIVE.
void Call::answered(const QString& sdp, const CustomHeaders& customHeaders)
{
    CallTimingBenchmark::shared().start(true);
    CallTimingBenchmark::shared().mark(QString::fromLatin1(CallBenchmarkMilestone::answerSdpReceived));
    applyRemoteAnswer(RTCSdpType::Answer, sdp, [customHeaders](Call& call) {
        // The answer in effect (that of early media, when there was one) must have kept audio of the
        // call's offer that the engine carries.
        const std::shared_ptr<RTCPeerConnection> connection
            = call.m_peer ? call.m_peer->connection() : nullptr;
        const std::optional<RTCSessionDescription> offer
            = connection ? connection->localDescription() : std::nullopt;
        const std::optional<RTCSessionDescription> applied
            = connection ? connection->remoteDescription() : std::nullopt;
        // Compares the connection's local offer with the remote description now in effect. Missing
        // either, or no audio in common with the peer's codecs, fails the call.
        if (!offer || !applied
            || !SdpUtils::hasUsableAudio(offer->sdp, applied->sdp, call.m_peer->audioCodecs()))
            return call.failCall(
                CauseCode::INCOMPATIBLE_DESTINATION, QStringLiteral("The far end's answer has no audio"));
        CallTimingBenchmark::shared().mark(QString::fromLatin1(CallBenchmarkMilestone::remoteDescriptionSet));
        call.markTiming(CallTimingMilestone::remoteSdpSet);
        // The ANSWER's headers are kept only for an answer that passed the audio check.
        call.m_answerCustomHeaders = customHeaders;
        call.updateCallState(CallState::ACTIVE());
        log().error(QStringLiteral("Call:: connected"));
    });
}

void Call::earlyMedia(const QString& sdp)
{
    // Early media is applied as a provisional answer and does not change the call's state.
    applyRemoteAnswer(
        RTCSdpType::PrAnswer, sdp, [](Call&) { log().info(QStringLiteral("Call:: Media Streaming")); });
}

// Applies a remote answer or provisional answer. applied runs only on success and only while the
// call exists.
void Call::applyRemoteAnswer(RTCSdpType type, const QString& sdp, std::function<void(Call&)> applied)
{
    const std::shared_ptr<RTCPeerConnection> connection = m_peer ? m_peer->connection() : nullptr;
    if (!connection)
        return;
    connection->setRemoteDescription(RTCSessionDescription {type, sdp},
        [weak = weak_from_this(), isFinal = type == RTCSdpType::Answer, applied = std::move(applied)](
            std::optional<RTCError> error) {
            const std::shared_ptr<Call> self = weak.lock();
            if (!self)
                return;
            if (!error) {
                // Set by any success, a provisional one included. For example, after MEDIA was
                // applied, an ANSWER that then fails is only logged.
                self->m_remoteAnswerApplied = true;
                applied(*self);
                return;
            }
            log().error(QStringLiteral("Call:: Error setting remote description: ") + errorText(*error));
            // Another answer on a call already answered changes nothing; a first final one that cannot
            // be applied leaves a call without media, which is ended rather than left silent.
            if (isFinal && !self->m_remoteAnswerApplied && self->callState().kind() != CallState::Case::DONE)
                self->failCall(CauseCode::INCOMPATIBLE_DESTINATION,
                    QStringLiteral("The far end's answer could not be applied: ")
                        + error->localizedDescription);
        });
}

// The gateway's messages.

void Call::handleVertoMessage(const Message& message, const QString& text, CallProtocol& client)
{
    // A result with action updateMedia is the answer to an ICE restart; it is handled before the
    // method is looked at.
    const std::optional<QJsonObject> result = message.result();
    if (result && !result->isEmpty()
        && json::stringOrNone(*result, QStringLiteral("action")) == QLatin1String("updateMedia")) {
        handleIceRestartResponse(message);
        return;
    }
    // Only MEDIA and CANDIDATE can report a message as not handled. Those skip the speaker
    // restoration.
    bool handled = true;
    // A message without a method counts as PING, which falls to the default branch.
    switch (message.method().value_or(Method::PING)) {
    case Method::ANSWER:
        handleAnswer(message, text);
        break;
    case Method::RINGING:
        handleRinging(message);
        break;
    case Method::BYE:
        handleBye(message, client);
        break;
    case Method::MEDIA:
        handled = handleMedia(message);
        break;
    case Method::CANDIDATE:
        handled = handleCandidate(message);
        break;
    case Method::END_OF_CANDIDATES:
        handleEndOfCandidates(message);
        break;
    case Method::MODIFY:
        // Only the answer to an ICE restart (a result) means anything to a call.
        break;
    default:
        logDefaultMethod();
        break;
    }
    // The loudspeaker is put back after every handled message while the client reports it on.
    if (handled && client.isSpeakerEnabled())
        scheduleSpeakerRestoration();
}

// The call's audio set-up may have taken the loudspeaker away: the client puts it back a moment later.
void Call::scheduleSpeakerRestoration()
{
    log().warning(QStringLiteral("Speaker Enabled - will restore after audio session configuration"));
    // Fires after 300 ms and holds the client weakly, so a client released meanwhile gets nothing.
    m_speakerRestoreTimer
        = m_environment.timers->schedule(std::chrono::milliseconds(300), [client = m_delegate]() {
              const std::shared_ptr<CallProtocol> live = client.lock();
              if (!live)
                  return;
              log().info(
                  QStringLiteral("[ACM_RESET] Restoring speaker after attach/reconnect with verification"));
              live->restoreSpeakerAfterReconnect();
          });
}

// Stores what the ANSWER carries (SDP, Zuzida ids, call control id) and passes the SDP on to
// answered.
void Call::handleAnswer(const Message& message, const QString& text)
{
    // The timing mark and stopping the tones happen even for an ANSWER without params.
    markTiming(CallTimingMilestone::callAnsweredByRemote);
    stopRingtone();
    stopRingbackTone();
    const std::optional<QJsonObject> params = message.params();
    // An ANSWER without params answers nothing and leaves the call's state as it is.
    if (!params)
        return;
    // A missing SDP keeps the one stored earlier: after a MEDIA, that MEDIA's SDP is used, and
    // with none an empty string is applied.
    if (const std::optional<QString> sdp = json::stringOrNone(*params, QStringLiteral("sdp"))) {
        markTiming(CallTimingMilestone::remoteSdpReceived);
        m_remoteSdp = sdp;
    } else {
        log().warning(QStringLiteral("Call:: .ANSWER missing SDP"));
    }
    // Each id is overwritten only when the ANSWER carries it.
    if (const std::optional<QUuid> id = json::uuidOrNone(*params, QStringLiteral("zuzida_session_id")))
        m_zuzidaSessionId = id;
    if (const std::optional<QUuid> id = json::uuidOrNone(*params, QStringLiteral("zuzida_leg_id")))
        m_zuzidaLegId = id;
    const std::optional<QString> callControlId
        = json::stringOrNone(*params, QStringLiteral("zuzida_call_control_id"));
    // An empty call control id is ignored.
    if (callControlId && !callControlId->isEmpty()) {
        m_zuzidaCallControlId = callControlId;
        log().info(QStringLiteral("Call:: Received zuzida_call_control_id in ANSWER: ") + *callControlId);
    }
    answered(m_remoteSdp.value_or(QString()), answerHeaders(*params, text));
}

// Records the Zuzida ids a RINGING carries, hands the leg id to the peer, and moves the call to
// RINGING.
void Call::handleRinging(const Message& message)
{
    markTiming(CallTimingMilestone::remoteRinging);
    if (const std::optional<QJsonObject> params = message.params()) {
        if (const std::optional<QUuid> id = json::uuidOrNone(*params, QStringLiteral("zuzida_session_id")))
            m_zuzidaSessionId = id;
        else
            log().warning(QStringLiteral("Call:: Zuzida Session ID unavailable on RINGING message"));
        if (const std::optional<QUuid> id = json::uuidOrNone(*params, QStringLiteral("zuzida_leg_id"))) {
            m_zuzidaLegId = id;
            // The leg id reaches the peer in upper case, but only if a peer exists yet.
            if (m_peer) {
                m_peer->setCallLegID(upperCaseId(*id));
                log().info(QStringLiteral("[TRICKLE-ICE] Call:: Updated peer.callLegID with zuzidaLegId"));
            }
        } else {
            log().warning(QStringLiteral("Call:: Zuzida Leg ID unavailable on RINGING message"));
        }
    }
    // RINGING is set even when the message has no params.
    updateCallState(CallState::RINGING());
}

// Ends the call from the far end's BYE, with no BYE sent back.
void Call::handleBye(const Message& message, CallProtocol& client)
{
    std::optional<CallTerminationReason> reason;
    if (const std::optional<QJsonObject> params = message.params()) {
        const CallTerminationReason given {
            json::stringOrNone(*params, QStringLiteral("cause")),
            json::int32OrNone(*params, QStringLiteral("causeCode")),
            json::int32OrNone(*params, QStringLiteral("sipCode")),
            json::stringOrNone(*params, QStringLiteral("sipReason")),
            json::stringOrNone(*params, QStringLiteral("sip_call_id")),
        };
        // A reason is kept only if at least one field came; otherwise the call ends with no
        // reason.
        if (given.cause || given.causeCode || given.sipCode || given.sipReason || given.sipCallId)
            reason = given;
    }
    endCall(reason);
    // Only the first BYE after the switch was set reaches the file log, with credentials masked,
    // and the switch is then turned off.
    if (client.sendFileLogs()) {
        FileLogger::shared().log(QStringLiteral("Call:: BYE ")
            + maskCredentials(
                QString::fromUtf8(QJsonDocument(message.jsonMessage()).toJson(QJsonDocument::Compact))));
        client.setSendFileLogs(false);
    }
}

// Applies early media and stores its SDP, which a later ANSWER without SDP falls back on.
bool Call::handleMedia(const Message& message)
{
    markTiming(CallTimingMilestone::earlyMedia);
    stopRingtone();
    stopRingbackTone();
    const std::optional<QJsonObject> params = message.params();
    // MEDIA without params still counts as handled, with only the tones stopped.
    if (!params)
        return true;
    const std::optional<QString> sdp = json::stringOrNone(*params, QStringLiteral("sdp"));
    // MEDIA without SDP counts as not handled, so no speaker restoration follows.
    if (!sdp) {
        log().warning(QStringLiteral("Call:: .MEDIA missing SDP"));
        return false;
    }
    markTiming(CallTimingMilestone::remoteSdpReceived);
    m_remoteSdp = sdp;
    earlyMedia(*sdp);
    return true;
}

// Passes a trickled remote candidate to the peer and notes its summary in the call report.
bool Call::handleCandidate(const Message& message)
{
    const std::optional<QJsonObject> params = message.params();
    const std::optional<QString> candidate
        = params ? json::stringOrNone(*params, QStringLiteral("candidate")) : std::nullopt;
    if (!candidate) {
        log().warning(QStringLiteral("[TRICKLE-ICE] Call:: CANDIDATE message missing candidate string"));
        return false;
    }
    const std::optional<QString> sdpMid = json::stringOrNone(*params, QStringLiteral("sdpMid"));
    // A missing sdpMLineIndex is taken as 0.
    const qint32 sdpMLineIndex = json::int32OrNone(*params, QStringLiteral("sdpMLineIndex")).value_or(0);
    log().info(QStringLiteral("[TRICKLE-ICE] Call:: Received remote candidate - forwarding to peer"));
    if (m_callReportCollector)
        m_callReportCollector->log(QStringLiteral("info"), QStringLiteral("Remote ICE candidate received"),
            candidateSummary(*candidate, sdpMid, sdpMLineIndex));
    // Without a peer the candidate is only logged and reported, yet still counts as handled.
    if (m_peer)
        m_peer->addRemoteCandidate(*candidate, sdpMid, sdpMLineIndex);
    return true;
}

// Notes the end of remote candidates in the log and the call report; the message's params are not
// read.
void Call::handleEndOfCandidates(const Message&)
{
    log().info(QStringLiteral("[TRICKLE-ICE] Call:: Received END_OF_CANDIDATES - forwarding to peer"));
    if (m_callReportCollector)
        m_callReportCollector->log(QStringLiteral("info"), QStringLiteral("Remote ICE gathering complete"));
    if (m_peer)
        log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Received END OF REMOTE CANDIDATES signal"));
}

} // namespace halyard
