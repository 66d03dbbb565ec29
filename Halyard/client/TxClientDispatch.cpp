// The one entry of every received frame: it is announced in the process, decoded and routed, in a fixed
// order: error replies, results, messages of known calls, then the gateway's own requests.
#include <Halyard/client/TxClient.h>

#include <Halyard/call/Call.h>
#include <Halyard/call/NotificationCenter.h>
#include <Halyard/client/AIAssistantManager.h>
#include <Halyard/client/SignalingHealthMonitor.h>
#include <Halyard/client/TxClientDelegate.h>
#include <Halyard/log/FileLogger.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/signalling/GatewayMessage.h>
#include <Halyard/signalling/JsonDecodingError.h>
#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/SignalingIdentity.h>
#include <Halyard/signalling/Socket.h>

namespace halyard {

namespace {

// Short access to the shared logger used by every log line in this file.
Logger& log()
{
    return Logger::shared();
}

// Renders an optional for the log lines: a voice SDK id "abc" prints as Optional("abc"), and an
// absent one prints as nil.
QString printed(const std::optional<QString>& value)
{
    return value ? QStringLiteral("Optional(\"%1\")").arg(*value) : QStringLiteral("nil");
}

// What an INVITE or ATTACH offers: its call, SDP, caller and the gateway's ids of the call. None
// without params, an "sdp" text or a "callID" UUID.
struct Offer {
    // The call's UUID from "callID"; readOffer gives no offer when this key is missing or is not a
    // UUID.
    QUuid callId;
    QString sdp;
    QString callerName;
    QString callerNumber;
    // Empty when the params lack the key; readOffer logs a warning and still keeps the offer.
    QString zuzidaSessionId;
    QString zuzidaLegId;
    // Filled only when the params carry a dialogParams object and the whole frame decodes as
    // CustomHeaderData; otherwise it stays empty.
    CustomHeaders customHeaders;
};

// Builds an Offer from the frame's params. The caller name, caller number and the two gateway ids
// default to empty strings, so only a missing params object, sdp or callID gives nullopt. The raw
// text is needed because the headers are decoded from it.
std::optional<Offer> readOffer(const Message& message, const QString& text)
{
    const std::optional<QJsonObject> params = message.params();
    if (!params)
        return std::nullopt;
    const std::optional<QString> sdp = json::stringOrNone(*params, QStringLiteral("sdp"));
    const std::optional<QUuid> callId = json::uuidOrNone(*params, QStringLiteral("callID"));
    // Both fields are required. For example, an INVITE with an sdp but a callID that is not a UUID
    // gives no offer, and handleInvite then drops the frame without touching push state.
    if (!sdp || !callId)
        return std::nullopt;

    Offer offer {*callId, *sdp,
        json::stringOrNone(*params, QStringLiteral("caller_id_name")).value_or(QString()),
        json::stringOrNone(*params, QStringLiteral("caller_id_number")).value_or(QString()),
        json::stringOrNone(*params, QStringLiteral("zuzida_session_id")).value_or(QString()),
        json::stringOrNone(*params, QStringLiteral("zuzida_leg_id")).value_or(QString()), {}};
    if (offer.zuzidaSessionId.isEmpty())
        log().warning(QStringLiteral("TxClient:: Zuzida Session ID unavailable on INVITE message"));
    if (offer.zuzidaLegId.isEmpty())
        log().warning(QStringLiteral("TxClient:: Zuzida Leg ID unavailable on INVITE message"));

    // The headers are read from the whole text again, as their own record.
    if (json::objectOrNone(*params, QStringLiteral("dialogParams"))) {
        try {
            // A decoding failure is logged, and the offer is still returned with no custom
            // headers.
            offer.customHeaders = CustomHeaderData::decode(text).headers();
        } catch (const JsonDecodingError& error) {
            log().error(QStringLiteral("Custom header decoding error: ") + error.description());
        }
    }
    return offer;
}

} // namespace

// The steps run in order: log, notify, decode, feed the assistant and the monitor, then route. A
// frame that does not decode stops after the notification.
void TxClient::onMessageReceived(const QString& text)
{
    // The level check skips masking the credentials when info lines would be dropped anyway.
    if (log().passes(LogLevel::info))
        log().info(QStringLiteral("TxClient:: SocketDelegate onMessageReceived() message: ")
            + maskCredentials(text));
    // Observers get the unmasked text under the key "message", even for frames that later fail to
    // decode.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kWebSocketMessageReceivedNotification), {{QStringLiteral("message"), text}});

    const std::optional<Message> message = Message::decode(text);
    if (!message)
        return;
    // A report may release the client; it finishes the frame first.
    const std::shared_ptr<TxClient> self = shared_from_this();
    // The assistant manager and the health monitor see every decoded frame, including results and
    // errors, before any routing happens.
    m_aiAssistantManager->processIncomingMessage(message->jsonMessage());
    signalingHealthMonitor()->handleProbeResponse(*message);

    // An error reply to the pending attach request ends the pushed call and stops here. Any other
    // error is reported as clientFailed, and the frame then still goes on to the result and
    // request routing below. For example, an error with no fields reports "Unknown" with code "0".
    if (const std::optional<QJsonObject> error = message->serverError()) {
        if (m_attachCallId && *m_attachCallId == message->id()) {
            handleAttachCallsRefused();
            return;
        }
        const QString description
            = json::stringOrNone(*error, QStringLiteral("message")).value_or(QStringLiteral("Unknown"));
        const qint64 code = json::integerOrNone(*error, QStringLiteral("code")).value_or(0);
        if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
            receiver->clientFailed(TxError::serverError(
                TxError::ServerErrorReason::signalingServerError(description, QString::number(code))));
    }
    // A frame carrying a result is handled only by handleResult. Every other frame, error replies
    // included, reaches handleRequest.
    if (const std::optional<QJsonObject> result = message->result()) {
        handleResult(*message, *result, text);
        return;
    }
    handleRequest(*message, text);
}

// The pushed call is over: the gateway could not attach it.
void TxClient::handleAttachCallsRefused()
{
    // The INVITE wait is stopped first, so its timer cannot later fire handleInviteTimeout for the
    // same refused call.
    m_inviteTimeoutTimer.reset();
    m_isWaitingForInviteAfterPush = false;
    // The ended reports go out only when the stored push payload has a UUID call_id. Without one,
    // the client only fails the stored answer and clears push state.
    const std::optional<QUuid> pushedCallId
        = m_pushMetaData ? json::uuidOrNone(*m_pushMetaData, QStringLiteral("call_id")) : std::nullopt;
    if (pushedCallId) {
        log().info(QStringLiteral("TxClient:: Attach Call ID ")
            + json::stringOrNone(*m_pushMetaData, QStringLiteral("call_id")).value_or(QString()));
        FileLogger::shared().log(QStringLiteral("Error Recieved, Remote Call Ended Line 764"));
        const CallTerminationReason reason {QStringLiteral("REMOTE_ERROR")};
        if (const std::shared_ptr<TxClientDelegate> receiver = delegate()) {
            // callEndedRemotely goes before the DONE state, the same order that
            // handleInviteTimeout uses.
            receiver->callEndedRemotely(*pushedCallId, reason);
            receiver->callStateChanged(CallState::DONE(reason), *pushedCallId);
        }
    }
    // Any stored system answer for the current call is failed before the push state is cleared.
    removePendingCallKitAnswer(m_currentCallId);
    resetPushState();
}

// One result can trigger several steps in turn: a gateway state update, a push-disable
// confirmation, a media update for a call, and a new session id. Only the media update ends
// processing early.
void TxClient::handleResult(const Message& message, const QJsonObject& result, const QString& text)
{
    const QJsonObject params = json::objectOrNone(result, QStringLiteral("params")).value_or(QJsonObject());
    const std::optional<QString> stateText = json::stringOrNone(params, QStringLiteral("state"));
    // Only a state text that the gateway state enum knows gets past this check. The voice SDK id
    // and the call report id are handed to the socket before updateGatewayState runs.
    if (const std::optional<GatewayStates> state
        = stateText ? gatewayStateFromRawValue(*stateText) : std::nullopt) {
        log().info(QStringLiteral("GATEWAY_STATE RESULT HERE: ") + *stateText);
        m_voiceSdkId = message.voiceSdkId();
        log().info(QStringLiteral("VDK ") + printed(m_voiceSdkId));
        if (const std::optional<QString> reportId
            = json::stringOrNone(params, QStringLiteral("call_report_id"))) {
            if (m_socket)
                m_socket->setCallReportId(reportId);
            log().info(QStringLiteral("ZuzidaCallReportCollector: Captured call_report_id from REGED: ")
                + *reportId);
        } else {
            log().warning(
                QStringLiteral("ZuzidaCallReportCollector: No call_report_id found in REGED params: ")
                + params.keys().join(QStringLiteral(", ")));
        }
        if (m_socket)
            m_socket->setVoiceSdkId(message.voiceSdkId());
        updateGatewayState(*state);
    }

    const std::optional<QString> answer = json::stringOrNone(result, QStringLiteral("message"));
    // pushDisabled is reported here only with success true, and only for a reply to DISABLE_PUSH
    // that carries a message text.
    if (answer && message.method() == Method::DISABLE_PUSH) {
        log().info(QStringLiteral("DisablePushMessage.DISABLE_PUSH_SUCCESS_MESSAGE"));
        if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
            receiver->pushDisabled(true, *answer);
    }

    // An updateMedia result for a known call goes to that call, and the session id step below is
    // skipped. For an unknown callID, processing carries on.
    if (json::stringOrNone(result, QStringLiteral("action")) == QLatin1String("updateMedia")) {
        const std::optional<QUuid> callId = json::uuidOrNone(result, QStringLiteral("callID"));
        if (const std::shared_ptr<Call> call = callId ? getCall(*callId) : nullptr) {
            call->handleVertoMessage(message, text, *this);
            return;
        }
    }

    // Any result carrying sessid replaces the stored session id. sendRingingAck and anonymousLogin
    // both use that stored id.
    if (const std::optional<QString> sessionId = json::stringOrNone(result, QStringLiteral("sessid"))) {
        m_sessionId = *sessionId;
        if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
            receiver->sessionUpdated(*sessionId);
    }
}

// A request naming a known call is first handed to that call and is then still dispatched by
// method. For example, an ATTACH whose callID is already in the table reaches both the call and
// handleAttach.
void TxClient::handleRequest(const Message& message, const QString& text)
{
    const std::optional<QJsonObject> params = message.params();
    const std::optional<QUuid> callId
        = params ? json::uuidOrNone(*params, QStringLiteral("callID")) : std::nullopt;
    if (const std::shared_ptr<Call> call = callId ? getCall(*callId) : nullptr)
        call->handleVertoMessage(message, text, *this);
    log().info(QStringLiteral("VDK ") + printed(message.voiceSdkId()));

    // A frame whose method is absent or unknown stops here, after any handoff to its call.
    if (!message.method()) {
        log().info(QStringLiteral("TxClient:: SocketDelegate Default method"));
        return;
    }
    switch (*message.method()) {
    case Method::PING:
        // Gateway pings are echoed only once the client is registered (REGED); before that they
        // are ignored and logged.
        if (m_gatewayState == GatewayStates::REGED && m_socket) {
            // Echoed as it came: same id, same content.
            m_socket->sendMessage(text);
        } else {
            log().info(QStringLiteral("TxClient:: Ignoring PING - not yet authenticated (gateway: ")
                + rawValue(m_gatewayState) + QStringLiteral(")"));
        }
        break;
    case Method::INVITE:
        handleInvite(message, text);
        break;
    case Method::CLIENT_READY:
        // A CLIENT_READY request is answered with a freshly encoded GatewayMessage.
        if (m_socket)
            m_socket->sendMessage(GatewayMessage().encode());
        break;
    case Method::ATTACH:
        handleAttach(message, text);
        break;
    default:
        log().info(QStringLiteral("TxClient:: SocketDelegate Default method"));
        break;
    }
}

// An INVITE without a usable offer changes no push state. A usable one marks the push call's
// INVITE as received, which makes startInviteTimeout skip, and cancels a running INVITE timeout.
void TxClient::handleInvite(const Message& message, const QString& text)
{
    const std::optional<Offer> offer = readOffer(message, text);
    if (!offer)
        return;
    if (m_isCallFromPush)
        m_pushCallState = PushCallState::inviteReceived;
    if (m_isWaitingForInviteAfterPush) {
        log().info(QStringLiteral("TxClient:: INVITE received - stopping timeout timer for VoIP push call"));
        m_inviteTimeoutTimer.reset();
        m_isWaitingForInviteAfterPush = false;
    }
    m_voiceSdkId = message.voiceSdkId();
    // The final false marks this as a new offer; handleAttach passes true for the same
    // call-building step.
    createIncomingCall(offer->callerName, offer->callerNumber, offer->callId, offer->sdp,
        offer->zuzidaSessionId, offer->zuzidaLegId, offer->customHeaders, false);
    // Still set only when the call could not be built (no session or socket).
    if (m_isCallFromPush)
        m_sendFileLogs = true;
}

void TxClient::handleAttach(const Message& message, const QString& text)
{
    // The checks below run before any state changes, so an ATTACH without a callID or sdp leaves
    // the reconnect and INVITE timers running.
    log().info(QStringLiteral("Attach Received"));
    const std::optional<QJsonObject> params = message.params();
    const std::optional<QUuid> callId
        = params ? json::uuidOrNone(*params, QStringLiteral("callID")) : std::nullopt;
    if (!callId || !json::stringOrNone(*params, QStringLiteral("sdp")))
        return;
    // The user ended that call while the connection was down: the gateway hears the BYE instead.
    if (m_localHangups.contains(*callId)) {
        sendLocalHangupBye(*callId);
        return;
    }
    // A usable ATTACH ends both the reconnect wait and the INVITE wait before the call is rebuilt.
    stopReconnectTimeout();
    m_inviteTimeoutTimer.reset();
    m_isWaitingForInviteAfterPush = false;
    m_voiceSdkId = message.voiceSdkId();
    // The offer is read again here to get the caller and header fields; if that fails, the timers
    // are already stopped but push state is kept.
    const std::optional<Offer> offer = readOffer(message, text);
    if (!offer)
        return;
    createIncomingCall(offer->callerName, offer->callerNumber, offer->callId, offer->sdp,
        offer->zuzidaSessionId, offer->zuzidaLegId, offer->customHeaders, true);
    // Push state is cleared only after the call has been rebuilt from the offer.
    resetPushState();
}

} // namespace halyard
