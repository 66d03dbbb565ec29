// The client's connection: construction, connecting, logging in, following the registration, and the
// end of the connection.
#include <Halyard/client/TxClient.h>

#include <Halyard/call/Call.h>
#include <Halyard/client/AIAssistantManager.h>
#include <Halyard/client/TxClientDelegate.h>
#include <Halyard/log/BoolText.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCAudioSession.h>
#include <Halyard/signalling/AttachCallMessage.h>
#include <Halyard/signalling/GatewayMessage.h>
#include <Halyard/signalling/JsonDecodingError.h>
#include <Halyard/signalling/LoginMessage.h>
#include <Halyard/signalling/SignalingIdentity.h>
#include <Halyard/signalling/Socket.h>

#include <chrono>

namespace halyard {

namespace {

// Every log line of this file goes to the process's shared logger.
Logger& log()
{
    return Logger::shared();
}

// The declining login is followed by a disconnect this much later.
constexpr double kDeclineDisconnectDelay = 1.0;

} // namespace

std::shared_ptr<TxClient> TxClient::create(Environment environment)
{
    // The constructor is private, so make_shared cannot reach it; building the shared_ptr from new
    // here also makes weak_from_this and shared_from_this usable from this line on, which the
    // constructor itself could not use.
    std::shared_ptr<TxClient> client(new TxClient(std::move(environment)));
    NetworkMonitor& monitor = *client->m_environment.networkMonitor;
    // Only the client made last hears of network changes.
    monitor.onNetworkStateChange = [weak = client->weak_from_this()](NetworkMonitor::NetworkState state) {
        // The monitor holds the client only weakly: once the client is gone, a network change
        // finds nothing to lock and is dropped.
        if (const std::shared_ptr<TxClient> self = weak.lock())
            self->networkStateChanged(state);
    };
    monitor.start();
    client->addObservers();
    return client;
}

// Each client starts with a fresh session id and a random current call id; the AI assistant
// manager runs on the same media clock as the calls.
TxClient::TxClient(Environment environment)
    : m_environment(std::move(environment))
    , m_sessionId(newUuidText())
    , m_currentCallId(QUuid::createUuid())
    , m_aiAssistantManager(std::make_unique<AIAssistantManager>(m_environment.media.clock))
{
    // A monitor given in the environment is kept, else the process's one, so
    // m_environment.networkMonitor is never null after construction; create and the destructor
    // dereference it without a check.
    if (!m_environment.networkMonitor)
        m_environment.networkMonitor = NetworkMonitor::shared();
}

TxClient::~TxClient()
{
    // System answers still kept for an INVITE are failed, since no client remains to answer them.
    failAllPendingCallKitAnswers();
    m_environment.networkMonitor->cancel();
    // Both a session and a registered observer are needed; an observer value of 0 means none was
    // added.
    if (const std::shared_ptr<RTCAudioSession> session = audioSession(); session && m_routeObserver)
        session->removeRouteChangeObserver(m_routeObserver);
    log().info(QStringLiteral("TxClient deinitialized"));
}

// Connecting.

void TxClient::connect(const TxConfig& txConfig, const TxServerConfiguration& serverConfiguration)
{
    log().info(QStringLiteral("TxClient:: connect()"));
    // validateParams throws before any member is written, so a rejected configuration leaves the
    // previous connection, state and configuration untouched.
    txConfig.validateParams();
    // Each new connection gets a fresh registration budget of kRegisterRetryCount checks and
    // starts unregistered.
    m_registerRetryCount = kRegisterRetryCount;
    m_gatewayState = GatewayStates::NOREG;
    m_txConfig = txConfig;
    m_serverConfiguration = serverConfigurationWithVoiceSdkId(serverConfiguration);
    openSocket();
    // The AI assistant manager is handed the socket only after openSocket has replaced it;
    // otherwise it would keep sending on the released one.
    m_aiAssistantManager->setSocket(m_socket);
}

// A new socket to the server configuration's signalling server; the one before is released unclosed.
void TxClient::openSocket()
{
    m_socket = Socket::create();
    // The socket holds its delegate weakly, so it does not keep the client alive; the delegate is
    // set before connecting so the open event reaches onSocketConnected.
    m_socket->setDelegate(weak_from_this());
    m_socket->connect(m_serverConfiguration.signalingServer);
}

TxServerConfiguration TxClient::serverConfigurationWithVoiceSdkId(const TxServerConfiguration& configuration)
{
    QJsonObject metadata = configuration.pushMetaData.value_or(QJsonObject());
    const QJsonValue given = metadata.value(QLatin1String("voice_sdk_id"));
    // A nonempty text id in the given metadata wins and is remembered; otherwise a remembered id
    // is inserted. Example: a first call with voice_sdk_id "a" stores "a"; a later call with no
    // metadata comes back with {"voice_sdk_id": "a"}.
    if (given.isString() && !given.toString().isEmpty())
        m_voiceSdkId = given.toString();
    else if (m_voiceSdkId)
        metadata.insert(QStringLiteral("voice_sdk_id"), *m_voiceSdkId);
    // Empty metadata is passed on as none, so with no push metadata and no remembered id the
    // result carries none.
    return TxServerConfiguration(configuration.signalingServer, configuration.webRTCIceServers,
        configuration.environment, metadata.isEmpty() ? std::nullopt : std::optional(metadata),
        configuration.region);
}

void TxClient::connectSocketOnly(const TxServerConfiguration& serverConfiguration)
{
    log().info(QStringLiteral("TxClient:: connectSocketOnly - connecting socket without login"));
    m_registerRetryCount = kRegisterRetryCount;
    m_gatewayState = GatewayStates::NOREG;
    // A configuration already set is kept; otherwise the one the push flow stored is used, which
    // may itself be none.
    if (!m_txConfig)
        m_txConfig = m_storedTxConfig;
    m_serverConfiguration = serverConfiguration;
    log().info(QStringLiteral("TxClient:: serverConfiguration server: [")
        + printableUrl(m_serverConfiguration.signalingServer) + QStringLiteral("] ICE Servers [")
        + describeIceServers(m_serverConfiguration.webRTCIceServers) + QStringLiteral("]"));
    openSocket();
}

bool TxClient::isConnected() const
{
    // Without a socket the client counts as not connected.
    return m_socket && m_socket->isConnected();
}

// Logging in.

void TxClient::onSocketConnected()
{
    log().info(QStringLiteral("TxClient:: SocketDelegate onSocketConnected()"));
    // Any new connection ends the wait for a reconnect on behalf of a declined call.
    m_isReconnectPendingForCallKitDecline = false;
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->socketConnected();

    // A push-announced call takes precedence over a pending anonymous login and over the normal
    // login; each push branch returns.
    if (m_isCallFromPush) {
        log().info(QStringLiteral("TxClient:: Socket connected isCallFromPush == true"));
        // Declining comes first: performLogin(true) sends the declining login, reports the call
        // DONE and schedules the disconnect.
        if (m_pendingCallDecline) {
            log().info(QStringLiteral("TxClient:: Socket connected for decline_push flow"));
            performLogin(true);
            return;
        }
        // With a system answer kept for the current call, a login already sent is not repeated;
        // otherwise the login goes and the state becomes loginSent.
        if (pendingCallKitAnswer(m_currentCallId)) {
            if (m_pushCallState == PushCallState::loginSent) {
                log().info(
                    QStringLiteral("TxClient:: Socket connected for answer flow - push login already sent"));
                return;
            }
            log().info(QStringLiteral("TxClient:: Socket connected for answer flow"));
            performLogin(false);
            m_pushCallState = PushCallState::loginSent;
            return;
        }
        log().info(QStringLiteral("TxClient:: Socket connected from push - logging in immediately"));
        performLogin(false);
        m_pushCallState = PushCallState::loginSent;
        return;
    }

    // An anonymous login asked for before the socket opened goes out now; it is cleared after
    // sending so a later connect does not repeat it.
    if (m_pendingAnonymousLoginMessage) {
        log().info(QStringLiteral(
            "TxClient:: SocketDelegate onSocketConnected() sending pending anonymous login message"));
        if (m_socket)
            m_socket->sendMessage(m_pendingAnonymousLoginMessage->encode());
        // The AI assistant manager learns the connection's target from the message's params;
        // fields missing there are passed as none.
        if (const std::optional<QJsonObject> params = m_pendingAnonymousLoginMessage->params()) {
            m_aiAssistantManager->updateConnectionState(true,
                json::stringOrNone(*params, QStringLiteral("target_id")),
                json::stringOrNone(*params, QStringLiteral("target_type")),
                json::stringOrNone(*params, QStringLiteral("target_version_id")));
        }
        m_pendingAnonymousLoginMessage.reset();
        return;
    }

    // Without a configuration no login is sent and the socket stays open unregistered.
    if (!m_txConfig)
        return;
    if (m_txConfig->token) {
        log().info(QStringLiteral("TxClient:: SocketDelegate onSocketConnected() login with Token"));
        sendLogin(*m_txConfig, false);
        return;
    }
    log().info(
        QStringLiteral("TxClient:: SocketDelegate onSocketConnected() login with SIP User and Password"));
    // A user name and password login needs both; with either missing, nothing is sent.
    if (m_txConfig->sipUser && m_txConfig->password)
        sendLogin(*m_txConfig, false);
}

// A token login when the configuration has a token (its user name and password are then ignored),
// else a user name and password login; the caller has checked that the credentials are there.
void TxClient::sendLogin(const TxConfig& config, bool declinePush)
{
    LoginMessage::Parameters parameters;
    if (config.token)
        parameters.credentials = LoginMessage::TokenLogin {*config.token};
    else
        parameters.credentials = LoginMessage::CredentialLogin {
            config.sipUser.value_or(QString()), config.password.value_or(QString())};
    // A client without a session id sends an empty text.
    parameters.sessionId = m_sessionId.value_or(QString());
    parameters.fromPush = m_isCallFromPush;
    parameters.declinePush = declinePush;
    parameters.enableMissedCallNotifications = config.enableMissedCallNotifications;
    parameters.pushNotificationConfig = config.pushNotificationConfig;
    parameters.pushWhenActive = config.pushWhenActive;
    parameters.pushEnvironment = config.pushEnvironment;
    // Without a socket the login is dropped without notice.
    if (m_socket)
        m_socket->sendMessage(LoginMessage(parameters).encode());
}

void TxClient::performLogin(bool declinePush)
{
    // The push flow's stored configuration is required; when it is missing, a pending decline is
    // cleaned up so its state does not linger.
    if (!m_storedTxConfig) {
        log().error(QStringLiteral("TxClient:: performLogin - No stored config available"));
        if (declinePush)
            cleanupPendingCallKitDecline(QStringLiteral("missing stored config during decline_push login"));
        return;
    }
    // The stored configuration replaces the current one, so later connects by onSocketConnected
    // log in with it as well.
    m_txConfig = m_storedTxConfig;
    if (m_txConfig->token) {
        log().info(
            QStringLiteral("TxClient:: performLogin with Token, declinePush: ") + boolText(declinePush));
    } else {
        log().info(QStringLiteral("TxClient:: performLogin with SIP User and Password, declinePush: ")
            + boolText(declinePush));
        // A missing user name or password aborts the login; only a declining login also clears its
        // push state.
        if (!m_txConfig->sipUser) {
            if (declinePush)
                cleanupPendingCallKitDecline(QStringLiteral("missing SIP user during decline_push login"));
            return;
        }
        if (!m_txConfig->password) {
            if (declinePush)
                cleanupPendingCallKitDecline(
                    QStringLiteral("missing SIP password during decline_push login"));
            return;
        }
    }
    sendLogin(*m_txConfig, declinePush);
    // A normal login ends here; everything below follows only a declining login.
    if (!declinePush)
        return;

    // The app hears the declined call as DONE with USER_BUSY under the current call id right after
    // the login is sent, without waiting for the gateway.
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate()) {
        const CauseCode busy = CauseCode::USER_BUSY;
        receiver->callStateChanged(
            CallState::DONE(CallTerminationReason {name(busy), static_cast<int>(busy)}), m_currentCallId);
    }
    // The client stays alive until the disconnect has run.
    m_declineTimer = m_environment.media.timers->schedule(
        delayOf(kDeclineDisconnectDelay), [self = shared_from_this()]() {
            log().info(
                QStringLiteral("TxClient:: performLogin - Disconnecting socket after decline_push login"));
            // Push state is cleared before the disconnect so nothing of the declined call outlives
            // it.
            self->resetPushState();
            self->disconnect();
            self->m_declineTimer.reset();
        });
}

// Registration.

void TxClient::updateGatewayState(GatewayStates newState)
{
    log().info(QStringLiteral("TxClient:: updateGatewayState() newState [") + rawValue(newState)
        + QStringLiteral("] gatewayState [") + rawValue(m_gatewayState) + QStringLiteral("]"));
    // Once REGED, later states are ignored until connect, connectSocketOnly or disconnect set
    // NOREG again; a repeated REGED therefore does nothing.
    if (m_gatewayState == GatewayStates::REGED)
        return;
    m_gatewayState = newState;
    // Any waiting check is cancelled first, so at most one registration check is scheduled.
    m_registerTimer.reset();

    if (newState != GatewayStates::REGED) {
        // Example: NOREG at t=0 schedules a check at 3 s, where registerTimerFired spends one
        // retry and probes again.
        m_registerTimer = m_environment.media.timers->schedule(
            delayOf(kRegisterCheckInterval), [weak = weak_from_this()]() {
                if (const std::shared_ptr<TxClient> self = weak.lock())
                    self->registerTimerFired();
            });
        return;
    }

    // A declining login needs registration only to reach the gateway; once registered, the client
    // disconnects without reporting ready.
    if (m_pendingCallDecline) {
        log().info(QStringLiteral("TxClient:: updateGatewayState() decline_push completed, disconnecting"));
        m_pendingCallDecline = false;
        disconnect();
        return;
    }
    // The BYEs of calls ended while the connection was down go out first, oldest first.
    const QList<QUuid> order = m_localHangupOrder;
    // The loop runs over a copy, so changes to m_localHangupOrder during a send do not disturb it.
    for (const QUuid& id : order) {
        // value() yields a default LocalHangup, whose byePending is false, for an id missing from
        // the table, so such an id is skipped.
        if (m_localHangups.value(id).byePending)
            sendLocalHangupBye(id);
    }
    // Ready is reported only after the owed BYEs have been sent.
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->clientReady();
    // Only a push-announced call goes on to re-attach and wait for its INVITE.
    if (!m_isCallFromPush)
        return;
    sendPushReAttach();
    // The INVITE timeout starts only when the INVITE has not already arrived.
    if (!m_pendingCallDecline && m_pushCallState != PushCallState::inviteReceived) {
        log().info(QStringLiteral(
            "TxClient:: updateGatewayState() Starting post-attach INVITE timeout for VoIP push call"));
        startInviteTimeout();
    }
}

void TxClient::registerTimerFired()
{
    if (m_gatewayState == GatewayStates::REGED) {
        if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
            receiver->clientReady();
        return;
    }
    // Worked count, with the gateway answering each probe: retries start at 3; the check at 3 s
    // leaves 2 and probes, the one near 6 s leaves 1 and probes, the one near 9 s reaches 0 and
    // reports failure.
    --m_registerRetryCount;
    if (m_registerRetryCount > 0) {
        // The gateway's answer comes back through updateGatewayState, which checks again.
        sendGatewayStateProbe();
        return;
    }
    // No further timer is scheduled here, so the checks stop after this failure.
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->clientFailed(TxError::serverError(TxError::ServerErrorReason::gatewayNotRegistered()));
    log().error(QStringLiteral("TxClient:: updateGatewayState() client not registered"));
}

void TxClient::sendGatewayStateProbe()
{
    // Without a socket the probe is dropped, and no answer will schedule another check.
    if (m_socket)
        m_socket->sendMessage(GatewayMessage().encode());
}

void TxClient::sendPushReAttach()
{
    log().error(QStringLiteral("TxClient:: PN Recieved.. Sending reattach call "));
    // The provider comes from the configuration's push settings when present; the push environment
    // defaults to production, with or without a configuration.
    std::optional<QString> provider;
    if (m_txConfig && m_txConfig->pushNotificationConfig)
        provider = m_txConfig->pushNotificationConfig->pushNotificationProvider;
    const AttachCallMessage message(provider,
        m_txConfig ? m_txConfig->pushEnvironment.value_or(PushEnvironment::production)
                   : PushEnvironment::production);
    m_attachCallId = message.id();
    if (m_socket)
        m_socket->sendMessage(message.encode());
}

// The end of the connection.

void TxClient::disconnect()
{
    log().info(QStringLiteral("TxClient:: disconnect()"));
    // The registration budget and state are reset, as in connect.
    m_registerRetryCount = kRegisterRetryCount;
    m_gatewayState = GatewayStates::NOREG;
    // Each hang-up takes its call out of the table: the loop runs over a copy.
    const QList<std::shared_ptr<Call>> calls = m_calls.values();
    for (const std::shared_ptr<Call>& call : calls)
        call->hangup();
    m_calls.clear();
    // The map from signalling ids to app call ids is cleared along with the calls it points into.
    m_socketToAppCallId.clear();
    stopReconnectTimeout();
    // A reconnect still pending from an earlier loss would log in again after this end.
    m_reconnectAfterLossTimer.reset();
    // Only the INVITE wait of the push flow ends here; the other push flags stay until
    // resetPushState.
    m_inviteTimeoutTimer.reset();
    m_isWaitingForInviteAfterPush = false;
    // The AI assistant conversation is cleared with the connection.
    m_aiAssistantManager->clearAll();
    // The socket is kept until its closing event, which may come while it closes and drop it: the
    // socket lives on here until the close returns.
    if (const std::shared_ptr<Socket> socket = m_socket)
        socket->disconnect(false);
    // socketClosed is reported right away, without waiting for the socket's own closing event.
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->socketClosed();
}

// Push flow state.

void TxClient::resetPushState()
{
    // Only the push flow's own state returns to idle; m_pushMetaData, m_txConfig and the calls are
    // left as they are.
    m_endCallAction.reset();
    m_storedTxConfig.reset();
    m_storedServerConfiguration.reset();
    m_pendingCallDecline = false;
    m_isReconnectPendingForCallKitDecline = false;
    m_isCallFromPush = false;
    m_pushCallState = PushCallState::idle;
    m_inviteTimeoutTimer.reset();
    m_isWaitingForInviteAfterPush = false;
}

void TxClient::cleanupPendingCallKitDecline(const QString& reason)
{
    // Without a pending decline or a held end action this does nothing, so the non-declining login
    // paths can call it freely.
    if (!m_pendingCallDecline && !m_endCallAction)
        return;
    log().info(QStringLiteral("TxClient:: cleanupPendingCallKitDecline - ") + reason);
    resetPushState();
}

} // namespace halyard
