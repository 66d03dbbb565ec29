// Calls announced by push and the system's call service: the push payload, the system's answers kept
// until their INVITE comes, the declining login, the INVITE timeout; and the client's small operations
// for pushes, ringing notices, anonymous logins and the AI assistant.
#include <Halyard/client/TxClient.h>

#include <Halyard/call/Call.h>
#include <Halyard/client/AIAssistantManager.h>
#include <Halyard/client/SystemCallAction.h>
#include <Halyard/client/TxClientDelegate.h>
#include <Halyard/log/FileLogger.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/signalling/DisablePushMessage.h>
#include <Halyard/signalling/JsonDecodingError.h>
#include <Halyard/signalling/RingingAckMessage.h>
#include <Halyard/signalling/Socket.h>

namespace halyard {

namespace {

// Short access to the shared logger used by every log line in this file.
Logger& log()
{
    return Logger::shared();
}

// A stored answer whose action is settled, or whose time with the system is up.
bool isStale(const TxClient::PendingCallKitAnswer& answer, const QDateTime& now)
{
    // An answer stays stored only while its action is open and its timeout date is later than now.
    // A timeout date equal to now already counts as stale.
    return answer.action->isComplete() || answer.action->timeoutDate() <= now;
}

// Every stored answer that is dropped without being used, and every end action that cannot be
// carried out, is failed through this helper.
void failIfOpen(SystemCallAction& action)
{
    settle(action, false);
}

} // namespace

// The system's answers kept for their INVITE. Actions are failed only once the store is consistent.

void TxClient::expirePendingCallKitAnswers(const QDateTime& now)
{
    // Erasing through the iterator that erase returns keeps the walk valid. For example, with
    // three answers where the middle action has completed, one action is collected and failed, and
    // two answers remain.
    QList<std::shared_ptr<SystemCallAction>> expired;
    for (auto entry = m_pendingCallKitAnswers.begin(); entry != m_pendingCallKitAnswers.end();) {
        if (isStale(*entry, now)) {
            expired.append(entry->action);
            entry = m_pendingCallKitAnswers.erase(entry);
        } else {
            ++entry;
        }
    }
    for (const std::shared_ptr<SystemCallAction>& action : expired)
        failIfOpen(*action);
}

void TxClient::storePendingCallKitAnswer(
    const std::shared_ptr<SystemCallAction>& action, const CustomHeaders& headers, bool debug)
{
    // Expiring first means a stale answer for the same call is failed by the sweep rather than
    // counted as a replaced answer.
    expirePendingCallKitAnswers(m_environment.media.clock->wallNow());
    // The earlier answer for this call id is copied out before insert overwrites it.
    const std::optional<PendingCallKitAnswer> replaced = m_pendingCallKitAnswers.contains(action->callUUID())
        ? std::optional(m_pendingCallKitAnswers.value(action->callUUID()))
        : std::nullopt;
    m_pendingCallKitAnswers.insert(action->callUUID(), PendingCallKitAnswer {action, headers, debug});
    // Storing the same action again, as answerFromCallkit can do, must not fail it. Only a
    // different action displaced for the same call is failed.
    if (replaced && replaced->action != action)
        failIfOpen(*replaced->action);
}

// Returns a copy and leaves the answer stored; expired entries are swept first.
std::optional<TxClient::PendingCallKitAnswer> TxClient::pendingCallKitAnswer(const QUuid& callId)
{
    expirePendingCallKitAnswers(m_environment.media.clock->wallNow());
    const auto found = m_pendingCallKitAnswers.constFind(callId);
    return found == m_pendingCallKitAnswers.cend() ? std::nullopt : std::optional(*found);
}

// Removes and returns the answer, so settling its action becomes the caller's job;
// handleInviteTimeout fails it.
std::optional<TxClient::PendingCallKitAnswer> TxClient::takePendingCallKitAnswer(const QUuid& callId)
{
    expirePendingCallKitAnswers(m_environment.media.clock->wallNow());
    const auto found = m_pendingCallKitAnswers.find(callId);
    if (found == m_pendingCallKitAnswers.end())
        return std::nullopt;
    const PendingCallKitAnswer answer = *found;
    m_pendingCallKitAnswers.erase(found);
    return answer;
}

// No expiry sweep runs here, and an unknown id does nothing.
void TxClient::removePendingCallKitAnswer(const QUuid& callId)
{
    const std::optional<PendingCallKitAnswer> removed = m_pendingCallKitAnswers.contains(callId)
        ? std::optional(m_pendingCallKitAnswers.take(callId))
        : std::nullopt;
    if (removed)
        failIfOpen(*removed->action);
}

void TxClient::failAllPendingCallKitAnswers()
{
    // All answers are copied and the store emptied before any action is failed, so a settle that
    // reaches the store finds it already empty.
    const QList<PendingCallKitAnswer> taken = m_pendingCallKitAnswers.values();
    m_pendingCallKitAnswers.clear();
    for (const PendingCallKitAnswer& answer : taken)
        failIfOpen(*answer.action);
}

// The push.

void TxClient::processVoIPNotification(const TxConfig& txConfig,
    const TxServerConfiguration& serverConfiguration, const QJsonObject& pushMetaData)
{
    // File logging is switched on for every push, including one rejected just below.
    FileLogger::setFileLoggingEnabled(true);
    const std::optional<QString> voiceSdkId
        = json::stringOrNone(pushMetaData, QStringLiteral("voice_sdk_id"));
    // A push without voice_sdk_id throws before any client state changes.
    if (!voiceSdkId) {
        log().error(QStringLiteral("TxClient:: processVoIPNotification - pushMetaData is empty"));
        throw TxError::clientConfigurationFailed(
            TxError::ClientConfigurationFailureReason::voiceSdkIsRequired);
    }
    // The payload is kept; handleAttachCallsRefused later reads its call_id.
    m_pushMetaData = pushMetaData;
    expirePendingCallKitAnswers(m_environment.media.clock->wallNow());
    const std::optional<QUuid> pushedCallId = json::uuidOrNone(pushMetaData, QStringLiteral("call_id"));
    // An answer the system stored before this push arrived sets the quality-metrics flag from its
    // debug value.
    if (pushedCallId) {
        if (const std::optional<PendingCallKitAnswer> answer = pendingCallKitAnswer(*pushedCallId))
            m_enableQualityMetrics = answer->debug;
    }
    m_voiceSdkId = voiceSdkId;

    // Whether a call is active or held decides both whether the current connection is dropped and
    // whether a new socket is opened.
    const bool hasActiveCall = std::any_of(m_calls.cbegin(), m_calls.cend(),
        [](const std::shared_ptr<Call>& call) { return call->callState().isActiveOrHeld(); });
    // With no call in progress, a live connection is closed so that the push flow starts on a
    // fresh socket.
    if (!hasActiveCall && isConnected()) {
        log().info(QStringLiteral("TxClient:: processVoIPNotification - No Active Calls disconnect"));
        disconnect();
    }
    m_pushCallState = PushCallState::idle;
    // Falls back to the default servers when the environment has none. The stored configuration
    // takes the ICE servers, environment and region from the argument, adds the push payload, and
    // is what the later login connects with.
    const InternalConfig& servers
        = m_environment.servers ? *m_environment.servers : InternalConfig::defaultInstance();
    m_storedServerConfiguration
        = TxServerConfiguration(servers, std::nullopt, serverConfiguration.webRTCIceServers,
            serverConfiguration.environment, pushMetaData, serverConfiguration.region);
    m_storedTxConfig = txConfig;

    // A call in progress keeps its connection: the INVITE comes on it.
    if (!hasActiveCall) {
        log().info(QStringLiteral("TxClient:: No Active Calls - Only connecting socket, not logging in"));
        // No login is sent here; the user's answer or end decides later whether the login accepts
        // or declines the call.
        connectSocketOnly(*m_storedServerConfiguration);
        // A placeholder call is added only when call_id is a UUID and a socket exists.
        if (pushedCallId && m_socket) {
            addPushPlaceholderCall(
                *pushedCallId, *json::stringOrNone(pushMetaData, QStringLiteral("call_id")), txConfig);
        } else {
            log().error(QStringLiteral("TxClient:: processVoIPNotification - Invalid call_id or socket. "
                                       "Cannot create call object."));
        }
    }
    // Set last, after the possible throw, so the flag marks only pushes that were accepted.
    m_isCallFromPush = true;
}

// The system's answer and end.

void TxClient::answerFromCallkit(
    const std::shared_ptr<SystemCallAction>& action, const CustomHeaders& headers, bool debug)
{
    const QUuid callId = action->callUUID();
    log().info(QStringLiteral("TxClient:: answerFromCallkit - started for callId: ") + printedUuid(callId));
    // In a push flow the answer is stored first, so the INVITE can pick it up. The client goes on
    // to log in only when the answer is for the current call.
    if (m_isCallFromPush) {
        storePendingCallKitAnswer(action, headers, debug);
        if (callId != m_currentCallId) {
            log().info(QStringLiteral("TxClient:: answerFromCallkit - Stored answer for unrelated call ")
                + printedUuid(callId));
            return;
        }
        log().info(QStringLiteral("TxClient:: answerFromCallkit - Call initiated by push notification"));
        m_enableQualityMetrics = debug;
        if (isConnected()) {
            // A second answer while the push login is already out sends nothing more.
            if (m_pushCallState == PushCallState::loginSent) {
                log().info(QStringLiteral(
                    "TxClient:: answerFromCallkit - Push login already sent, waiting for INVITE"));
                return;
            }
            log().info(QStringLiteral("TxClient:: answerFromCallkit - Socket connected, performing login "
                                      "with decline_push: false"));
            // Passing false asks the gateway to deliver the call; the loginSent state blocks a
            // repeat login.
            performLogin(false);
            m_pushCallState = PushCallState::loginSent;
            return;
        }
        log().info(QStringLiteral("TxClient:: answerFromCallkit - Socket not connected, connecting first"));
        if (!m_storedServerConfiguration) {
            log().error(QStringLiteral("TxClient:: answerFromCallkit missing stored server configuration"));
            // Without a stored configuration no connection can be made, so the stored answer is
            // dropped and its action failed.
            removePendingCallKitAnswer(callId);
            return;
        }
        // The login follows when the socket opens.
        connectSocketOnly(*m_storedServerConfiguration);
        return;
    }

    // Outside a push flow a known call is answered at once, after any stored answer for it is
    // failed and dropped.
    if (const std::shared_ptr<Call> call = m_calls.value(callId)) {
        removePendingCallKitAnswer(callId);
        call->answer(headers, debug, [weak = weak_from_this(), action, callId](bool success) {
            const std::shared_ptr<TxClient> self = weak.lock();
            if (!self)
                return;
            // The action is settled with the call's outcome. Push state is reset only if this call
            // is still the current one when the answer completes.
            settle(*action, success);
            if (success)
                log().info(QStringLiteral("answered from callkit"));
            if (self->m_currentCallId == callId)
                self->resetPushState();
        });
        return;
    }
    // The INVITE answers it when it comes.
    storePendingCallKitAnswer(action, headers, debug);
    log().info(
        QStringLiteral("TxClient:: answerFromCallkit - Stored early answer for ") + printedUuid(callId));
}

void TxClient::endCallFromCallkit(
    const std::shared_ptr<SystemCallAction>& action, const std::optional<QUuid>& callId)
{
    const QUuid actionCallId = action->callUUID();
    log().info(
        QStringLiteral("TxClient:: endCallFromCallkit - started for callID ") + printedUuid(actionCallId));
    // A stored answer for this call is failed before the end is handled.
    removePendingCallKitAnswer(actionCallId);
    m_endCallAction = action;

    if (m_isCallFromPush) {
        log().info(QStringLiteral(
            "TxClient:: endCallFromCallkit - Call initiated by push notification, sending decline_push"));
        m_pendingCallDecline = true;
        // The explicit callId wins over the action's id for choosing the current call that the
        // declining login refers to.
        m_currentCallId = callId.value_or(actionCallId);
        if (isConnected()) {
            log().info(QStringLiteral("TxClient:: endCallFromCallkit - Socket connected, performing login "
                                      "with decline_push: true"));
            // Passing true asks the gateway to decline the pushed call.
            performLogin(true);
        } else {
            log().info(
                QStringLiteral("TxClient:: endCallFromCallkit - Socket not connected, connecting first"));
            if (!m_storedServerConfiguration) {
                log().error(
                    QStringLiteral("TxClient:: endCallFromCallkit missing stored server configuration"));
                // The decline cannot be sent without a configuration, so push state is cleared and
                // the action fails.
                resetPushState();
                failIfOpen(*action);
                return;
            }
            // The declining login follows when the socket opens.
            connectSocketOnly(*m_storedServerConfiguration);
        }
        // The declining login tells the gateway: the call is dropped without a BYE.
        if (const std::shared_ptr<Call> call = m_calls.value(actionCallId)) {
            // The call leaves the table. When its signalling id differs from its app id, the
            // reverse map entry goes too; for example, app id A with signalling id B removes B
            // from m_socketToAppCallId.
            if (call->signalingCallId() != actionCallId)
                m_socketToAppCallId.remove(call->signalingCallId());
            m_calls.remove(actionCallId);
        }
        // Push state is reset now only if the declining login has already gone out; otherwise it
        // is kept for the login that follows the socket opening.
        if (isConnected())
            resetPushState();
        stopReconnectTimeout();
        // The system's end action succeeds once the decline is under way, even before the gateway
        // replies.
        settle(*action, true);
        return;
    }

    if (const std::shared_ptr<Call> call = m_calls.value(actionCallId)) {
        log().info(QStringLiteral("EndClient:: Ended Call with Id ") + printedUuid(actionCallId));
        // A call outside a push flow is hung up normally, and the action succeeds.
        call->hangup();
        resetPushState();
        stopReconnectTimeout();
        settle(*action, true);
        return;
    }
    log().error(QStringLiteral("TxClient:: endCallFromCallkit failed - no call found for ")
        + printedUuid(actionCallId));
    // With no call to end, push state is cleared and the action fails.
    resetPushState();
    failIfOpen(*action);
}

// The INVITE timeout.

void TxClient::startInviteTimeout()
{
    // Skipped once the INVITE has come, so a late start cannot end a call that is already ringing.
    if (m_pushCallState == PushCallState::inviteReceived) {
        log().info(QStringLiteral(
            "TxClient:: Skipping INVITE timeout - INVITE already received for VoIP push call"));
        return;
    }
    // Any earlier timer is dropped first, so at most one INVITE timeout runs at a time.
    m_inviteTimeoutTimer.reset();
    m_isWaitingForInviteAfterPush = false;
    log().info(QStringLiteral("TxClient:: Starting INVITE timeout timer (")
        + decimalText(m_inviteTimeoutInterval) + QStringLiteral(" seconds)"));
    m_isWaitingForInviteAfterPush = true;
    m_inviteTimeoutTimer = m_environment.media.timers->schedule(
        delayOf(m_inviteTimeoutInterval), [weak = weak_from_this(), callId = m_currentCallId]() {
            if (const std::shared_ptr<TxClient> self = weak.lock())
                self->handleInviteTimeout(callId);
        });
}

void TxClient::handleInviteTimeout(const std::optional<QUuid>& callId)
{
    // For example, if the timer started for call A and the current call is now B, the timeout is
    // ignored. A timer captured without an id ends whatever call is current.
    if (callId && *callId != m_currentCallId) {
        log().info(QStringLiteral("TxClient:: INVITE timeout ignored - timer was started for call ")
            + printedUuid(*callId) + QStringLiteral(", current call is ") + printedUuid(m_currentCallId));
        return;
    }
    log().warning(QStringLiteral("TxClient:: INVITE timeout - No INVITE received within ")
        + decimalText(m_inviteTimeoutInterval) + QStringLiteral(" seconds after attachCalls"));
    // The timer's firing is over: the client finishes here whatever the reports below do.
    const std::shared_ptr<TxClient> self = shared_from_this();
    const QUuid endedCallId = callId.value_or(m_currentCallId);
    // The stored answer is taken out before the reports, and its action is failed once they are
    // done.
    const std::optional<PendingCallKitAnswer> answer = takePendingCallKitAnswer(endedCallId);
    const CauseCode cancel = CauseCode::ORIGINATOR_CANCEL;
    // The reason combines the ORIGINATOR_CANCEL cause and its numeric value with SIP status 487,
    // "Request Terminated".
    const CallTerminationReason reason {
        name(cancel), static_cast<int>(cancel), 487, QStringLiteral("Request Terminated"), std::nullopt};
    // callEndedRemotely goes before the DONE state, the same order that handleAttachCallsRefused
    // uses.
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->callEndedRemotely(endedCallId, reason);
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->callStateChanged(CallState::DONE(reason), endedCallId);
    if (answer)
        failIfOpen(*answer->action);
    // Push state is reset only if the ended call is still the current one after the reports.
    if (m_currentCallId == endedCallId)
        resetPushState();
    log().info(QStringLiteral("TxClient:: INVITE timeout handled - Call terminated with ORIGINATOR_CANCEL, "
                              "CallKit events emitted"));
}

// Small operations.

void TxClient::disablePush()
{
    log().info(QStringLiteral("TxClient:: disablePush()"));
    // Without a config nothing is sent. A SIP user takes precedence over a login token; with
    // neither, or with no socket, no message goes out and the delegate is not called.
    if (!m_txConfig)
        return;
    std::optional<QString> deviceToken;
    std::optional<QString> provider;
    if (m_txConfig->pushNotificationConfig) {
        deviceToken = m_txConfig->pushNotificationConfig->pushDeviceToken;
        provider = m_txConfig->pushNotificationConfig->pushNotificationProvider;
    }
    std::optional<DisablePushMessage> message;
    if (m_txConfig->sipUser)
        message = DisablePushMessage::forUser(
            *m_txConfig->sipUser, deviceToken, provider, m_txConfig->pushEnvironment);
    else if (m_txConfig->token)
        message = DisablePushMessage::forLoginToken(
            *m_txConfig->token, deviceToken, provider, m_txConfig->pushEnvironment);
    if (message && m_socket)
        m_socket->sendMessage(message->encode());
}

void TxClient::anonymousLogin(const QString& targetId, const QString& targetType,
    const std::optional<QString>& targetVersionId, const QJsonObject& userVariables, bool reconnection,
    const TxServerConfiguration& serverConfiguration)
{
    log().info(QStringLiteral("TxClient:: anonymousLogin() targetId: ") + targetId
        + QStringLiteral(", targetType: ") + targetType);
    // A session id is made once and reused by later anonymous logins and ringing acks until a
    // result's sessid replaces it.
    if (!m_sessionId)
        m_sessionId = printedUuid(QUuid::createUuid());
    const AnonymousLoginMessage message(
        targetType, targetId, targetVersionId, *m_sessionId, userVariables, reconnection);
    // When connected, the message is sent at once and the assistant manager is told the target.
    // Otherwise the message is kept as pending and a socket is opened with the given configuration
    // plus the voice SDK id.
    if (isConnected()) {
        log().info(
            QStringLiteral("TxClient:: anonymousLogin() socket connected, sending message immediately"));
        m_socket->sendMessage(message.encode());
        m_aiAssistantManager->updateConnectionState(true, targetId, targetType, targetVersionId);
        return;
    }
    log().info(
        QStringLiteral("TxClient:: anonymousLogin() socket not connected, starting connection process"));
    m_pendingAnonymousLoginMessage = message;
    m_serverConfiguration = serverConfigurationWithVoiceSdkId(serverConfiguration);
    log().info(QStringLiteral("TxClient:: anonymousLogin() serverConfiguration server: [")
        + printableUrl(m_serverConfiguration.signalingServer) + QStringLiteral("] ICE Servers [")
        + describeIceServers(m_serverConfiguration.webRTCIceServers) + QStringLiteral("]"));
    openSocket();
    // The assistant manager gets the new socket; its connection state is updated only on the
    // connected path above.
    m_aiAssistantManager->setSocket(m_socket);
}

void TxClient::sendRingingAck(const QString& callId)
{
    // A connection and a session id are both required; if either is missing, only an error is
    // logged.
    if (!isConnected()) {
        log().error(QStringLiteral("TxClient:: sendRingingAck() socket not connected"));
        return;
    }
    if (!m_sessionId) {
        log().error(QStringLiteral("TxClient:: sendRingingAck() sessionId not available"));
        return;
    }
    log().info(QStringLiteral("TxClient:: sendRingingAck() callId: ") + callId);
    m_socket->sendMessage(RingingAckMessage(callId, *m_sessionId).encode());
}

bool TxClient::sendAIAssistantMessage(const QString& message)
{
    log().info(QStringLiteral("TxClient:: sendAIAssistantMessage() message: '") + message + u'\'');
    // Returns the manager's result unchanged.
    return m_aiAssistantManager->sendMessage(message);
}

bool TxClient::sendAIAssistantMessage(
    const QString& message, const std::optional<QStringList>& images, const QString& imageFormat)
{
    // For example, three images log as "text message with 3 image(s)", while an empty or absent
    // list logs as a plain text message.
    const QString description = images && !images->isEmpty()
        ? QStringLiteral("text message with %1 image(s)").arg(images->size())
        : QStringLiteral("text message");
    log().info(QStringLiteral("TxClient:: sendAIAssistantMessage() ") + description + QStringLiteral(": '")
        + message + u'\'');
    return m_aiAssistantManager->sendMessage(message, images, imageFormat);
}

} // namespace halyard
