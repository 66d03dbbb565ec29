// A call's share of the signalling: the INVITE, ANSWER or ATTACH that carries its local description,
// the gateway's messages for it, and the remote descriptions it applies.
#include <Halyard/call/Call.h>

#include <Halyard/call/CallProtocol.h>
#include <Halyard/call/Peer.h>
#include <Halyard/log/FileLogger.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/signalling/AnswerMessage.h>
#include <Halyard/signalling/InviteMessage.h>
#include <Halyard/signalling/JsonDecodingError.h>
#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/ReAttachMessage.h>
#include <Halyard/signalling/Socket.h>

#include <QJsonDocument>

namespace halyard {

namespace {

Logger& log()
{
    return Logger::shared();
}

void logDefaultMethod()
{
    log().warning(QStringLiteral("TxClient:: SocketDelegate Default method"));
}

// What a log line shows of a message that went out: its text, with any credential masked.
QString sentText(const std::optional<QString>& text)
{
    return text ? maskCredentials(*text) : QStringLiteral("nil");
}

} // namespace

// Sending the local description.

void Call::onNegotiationEnded(const std::optional<RTCSessionDescription>& sdp)
{
    if (!sdp || !m_sessionId || !m_callInfo || !m_callOptions) {
        log().error(QStringLiteral("Call:: onNegotiationEnded missing arguments"));
        return;
    }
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
    TxCallOptions options;
    options.destinationNumber = m_callOptions->destinationNumber;
    options.userVariables = m_callOptions->userVariables;
    options.attach = true;
    const std::optional<QString> text = ReAttachMessage(
        *m_sessionId, sdp, signalingCallInfo(), options, m_answerCustomHeaders.value_or(CustomHeaders {}))
                                            .encode();
    if (const std::shared_ptr<Socket> socket = m_socket.lock())
        socket->sendMessage(text);
    updateCallState(CallState::ACTIVE());
    log().success(QStringLiteral("Send attach >> ") + sentText(text));
}

void Call::sendInvite(const QString& sdp)
{
    if (!m_callOptions->destinationNumber) {
        log().error(QStringLiteral("Send invite error  >> NO DESTINATION NUMBER"));
        return;
    }
    const std::optional<QString> text = InviteMessage(*m_sessionId, sdp, signalingCallInfo(), *m_callOptions,
        m_inviteCustomHeaders.value_or(CustomHeaders {}), m_useTrickleIce, m_enableMissedCallNotifications)
                                            .encode();
    if (const std::shared_ptr<Socket> socket = m_socket.lock())
        socket->sendMessage(text);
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
    if (const std::shared_ptr<Socket> socket = m_socket.lock())
        socket->sendMessage(text);
    markTiming(CallTimingMilestone::answerSent);
    log().success(QStringLiteral("Send answer >> ") + sentText(text));
    if (m_peer)
        m_peer->flushQueuedCandidates();
}

// Remote descriptions.

void Call::setRemoteOffer(const QString& sdp)
{
    const std::shared_ptr<RTCPeerConnection> connection = m_peer ? m_peer->connection() : nullptr;
    if (!connection)
        return;
    connection->setRemoteDescription(RTCSessionDescription {RTCSdpType::Offer, sdp},
        [weak = weak_from_this()](std::optional<RTCError> error) {
            if (error)
                log().error(QStringLiteral("Call:: Error setting remote description: ") + errorText(*error));
            else if (const std::shared_ptr<Call> self = weak.lock())
                self->markTiming(CallTimingMilestone::remoteSdpSet);
        });
}

// The gateway's messages.

void Call::handleVertoMessage(const Message& message, const QString& text, CallProtocol& client)
{
    const std::optional<QJsonObject> result = message.result();
    if (result && !result->isEmpty()
        && json::stringOrNone(*result, QStringLiteral("action")) == QLatin1String("updateMedia")) {
        handleIceRestartResponse(message);
        return;
    }
    if (!message.method()) {
        logDefaultMethod();
        return;
    }
    switch (*message.method()) {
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
        handleMedia(message);
        break;
    case Method::CANDIDATE:
        handleCandidate(message);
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
}

void Call::handleIceRestartResponse(const Message&) { }

void Call::handleAnswer(const Message&, const QString&) { }

void Call::handleRinging(const Message&) { }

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
        if (given.cause || given.causeCode || given.sipCode || given.sipReason || given.sipCallId)
            reason = given;
    }
    endCall(reason);
    if (client.sendFileLogs()) {
        FileLogger::shared().log(QStringLiteral("Call:: BYE ")
            + maskCredentials(
                QString::fromUtf8(QJsonDocument(message.jsonMessage()).toJson(QJsonDocument::Compact))));
        client.setSendFileLogs(false);
    }
}

void Call::handleMedia(const Message&) { }

void Call::handleCandidate(const Message&) { }

void Call::handleEndOfCandidates(const Message&) { }

} // namespace halyard
