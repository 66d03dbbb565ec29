// Keeping calls alive across signalling losses: the socket's closes and failures, the machine's network
// changes, the recovery reconnect the health monitor asks for, and the timeout that ends the calls when
// the connection does not come back in time.
#include <Halyard/client/TxClient.h>

#include <Halyard/call/Call.h>
#include <Halyard/call/Peer.h>
#include <Halyard/client/SignalingHealthMonitor.h>
#include <Halyard/client/TxClientDelegate.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/signalling/SignalingIdentity.h>
#include <Halyard/signalling/Socket.h>

#include <algorithm>
#include <cmath>

namespace halyard {

namespace {

Logger& log()
{
    return Logger::shared();
}

// A loss that asks for a reconnect is followed by the new connection this much later.
constexpr double kReconnectDelay = 1.0;

} // namespace

// Giving calls a state.

void TxClient::updateActiveCallsState(const CallState& state)
{
    if (!hasLiveCall())
        return;
    // Every call gets the state, whatever its own; a state change may change the table.
    const QList<std::shared_ptr<Call>> calls = m_calls.values();
    for (const std::shared_ptr<Call>& call : calls)
        call->updateCallState(state);
}

// The recovery reconnect.

void TxClient::reconnect(bool forceRelay)
{
    // The next re-attached call reads it.
    m_forceRelayForNextRecoveredCall = forceRelay;
    const bool callsActive = hasLiveCall();
    const bool byePending = std::any_of(m_localHangups.cbegin(), m_localHangups.cend(),
        [](const LocalHangup& hangup) { return hangup.byePending; });

    if (callsActive) {
        updateActiveCallsState(CallState::RECONNECTING(CallState::Reason::networkSwitch));
        startReconnectTimeout();
        log().info(QStringLiteral("Reconnect Called : Calls are active"));
    } else if (m_gatewayState != GatewayStates::NOREG && byePending) {
        log().info(QStringLiteral("TxClient:: Reconnecting to deliver pending BYE"));
    } else {
        return;
    }

    if (!m_txConfig) {
        log().error(QStringLiteral("TxClient:: Not Reconnecting"));
        return;
    }
    // The calls stay RECONNECTING and the timeout ends them.
    if (!m_txConfig->reconnectClient) {
        log().info(QStringLiteral("TxClient:: Reconnect Disabled"));
        return;
    }
    if (callsActive) {
        const std::shared_ptr<Call> current = m_calls.value(m_currentCallId);
        if (!current) {
            log().error(QStringLiteral("Current Call not available for ATTACH"));
            return;
        }
        // The gateway re-attaches the call with a fresh peer.
        current->disposeStatsReporter();
        if (const std::shared_ptr<Peer> peer = current->peer())
            peer->dispose();
    }

    if (const std::shared_ptr<Socket> socket = m_socket) {
        // The closing event comes back as onSocketDisconnected(reconnect: true).
        socket->disconnect(true);
        return;
    }
    try {
        connect(*m_txConfig, m_serverConfiguration);
    } catch (const TxError& error) {
        log().error(QStringLiteral("TxClient:: Pending BYE reconnect failed: ") + error.message());
    }
}

// Network changes.

void TxClient::networkStateChanged(NetworkMonitor::NetworkState state)
{
    switch (state) {
    case NetworkMonitor::NetworkState::wifi:
        log().info(QStringLiteral("Connected to Wi-Fi"));
        break;
    case NetworkMonitor::NetworkState::cellular:
    case NetworkMonitor::NetworkState::vpn:
        log().info(QStringLiteral("Connected to Cellular"));
        break;
    case NetworkMonitor::NetworkState::noConnection: {
        const bool callsActive = hasLiveCall();
        if (!callsActive) {
            if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
                receiver->socketClosed();
        }
        log().error(QStringLiteral("No network connection"));
        // The connection itself is left alone: the next network brings a reconnect.
        if (m_socket)
            m_socket->setConnected(false);
        updateActiveCallsState(CallState::DROPPED(CallState::Reason::networkLost));
        if (callsActive)
            startReconnectTimeout();
        return;
    }
    }
    if (hasLiveCall())
        signalingHealthMonitor()->networkPathChanged();
    reconnect(false);
}

// The reconnect timeout.

void TxClient::startReconnectTimeout()
{
    log().info(QStringLiteral("Reconnect TimeOut Started"));
    m_reconnectRetries = 0;
    const double timeout = m_txConfig ? m_txConfig->reconnectTimeout : kDefaultReconnectTimeout;
    // A second start replaces the first: the timeout counts from the latest start.
    m_reconnectTimeoutTimer
        = m_environment.media.timers->schedule(delayOf(timeout), [weak = weak_from_this(), timeout]() {
              if (const std::shared_ptr<TxClient> self = weak.lock())
                  self->reconnectTimeoutFired(timeout);
          });
}

void TxClient::stopReconnectTimeout()
{
    log().info(QStringLiteral("Reconnect TimeOut stopped"));
    // The calls are back or gone: nothing is left to retry for.
    m_reconnectRetryTimer.reset();
    m_reconnectRetries = 0;
    if (m_reconnectTimeoutTimer) {
        m_reconnectTimeoutTimer.reset();
        log().info(QStringLiteral("Reconnect timeout timer cancelled successfully"));
    } else {
        log().info(QStringLiteral("Reconnect timeout timer is already nil"));
    }
}

void TxClient::reconnectTimeoutFired(double timeout)
{
    // The reports below may release the client; it finishes first.
    const std::shared_ptr<TxClient> self = shared_from_this();
    log().info(QStringLiteral("Reconnect TimeOut : after ") + decimalText(timeout) + QStringLiteral(" secs"));
    m_reconnectTimeoutTimer.reset();
    // Each call ends as a whole: its tones stop and its peer lets go of the microphone.
    if (hasLiveCall()) {
        const QList<std::shared_ptr<Call>> calls = m_calls.values();
        for (const std::shared_ptr<Call>& call : calls) {
            call->endCall(std::nullopt);
            // The gateway may still hold the call and offer it again after the next login: it hears
            // a BYE then instead, and the call the user saw fail never comes back unseen.
            recordLocalHangup(*call, true);
        }
    }
    disconnect();
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->clientFailed(TxError::callFailed(TxError::CallFailureReason::reconnectFailed));
}

// The socket's end.

void TxClient::onSocketDisconnected(bool reconnect, std::optional<Region> region)
{
    if (reconnect) {
        log().info(QStringLiteral("TxClient:: SocketDelegate  Reconnecting"));
        if (m_pendingCallDecline)
            m_isReconnectPendingForCallKitDecline = true;
        // One reconnect is pending at a time: the latest loss decides.
        m_reconnectAfterLossTimer = m_environment.media.timers->schedule(
            delayOf(kReconnectDelay), [weak = weak_from_this(), region]() {
                if (const std::shared_ptr<TxClient> self = weak.lock())
                    self->reconnectAfterLoss(region);
            });
        return;
    }
    log().info(QStringLiteral("TxClient:: SocketDelegate onSocketDisconnected()"));
    cleanupPendingCallKitDecline(QStringLiteral("socket disconnected before decline_push login completed"));
    m_socket.reset();
    m_sessionId = newUuidText();
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->socketClosed();
    retryReconnectLater();
}

void TxClient::reconnectAfterLoss(std::optional<Region> region)
{
    const std::shared_ptr<TxClient> self = shared_from_this();
    m_reconnectAfterLossTimer.reset();
    // The environment's default server, without a region prefix.
    if (region) {
        m_serverConfiguration = TxServerConfiguration(std::nullopt, m_serverConfiguration.webRTCIceServers,
            m_serverConfiguration.environment, m_serverConfiguration.pushMetaData, Region::auto_);
    }
    const std::optional<TxConfig> config = m_txConfig ? m_txConfig : m_storedTxConfig;
    if (!config) {
        log().error(QStringLiteral("TxClient:: SocketDelegate reconnect skipped - missing config"));
        cleanupPendingCallKitDecline(
            QStringLiteral("decline_push reconnect skipped because config is missing"));
        return;
    }
    try {
        connect(*config, m_serverConfiguration);
        m_isReconnectPendingForCallKitDecline = false;
    } catch (const TxError& error) {
        log().error(QStringLiteral("TxClient:: SocketDelegate reconnect error") + error.message());
        cleanupPendingCallKitDecline(QStringLiteral("decline_push reconnect failed"));
    }
}

// A failure is the one event of its connection: like a close nobody asked for, it ends the connection.
void TxClient::onSocketError(const SocketError& error)
{
    log().info(QStringLiteral("TxClient:: SocketDelegate onSocketError()"));
    if (m_pendingCallDecline && !m_isReconnectPendingForCallKitDecline)
        cleanupPendingCallKitDecline(QStringLiteral("socket error before decline_push login completed"));
    m_socket.reset();
    m_sessionId = newUuidText();
    if (const std::shared_ptr<TxClientDelegate> receiver = delegate())
        receiver->socketClosed();
    log().error(QStringLiteral("TxClient:: Socket Error") + error.description);
    retryReconnectLater();
}

void TxClient::retryReconnectLater()
{
    // Only while calls wait for the connection, and only as far as the recovery reconnect may go.
    if (!m_reconnectTimeoutTimer || !hasLiveCall() || !m_txConfig || !m_txConfig->reconnectClient)
        return;
    // Doubling from the first delay up to the longest.
    const int delay
        = std::min(kLongestReconnectRetryDelay, kFirstReconnectRetryDelay << std::min(m_reconnectRetries, 3));
    ++m_reconnectRetries;
    log().info(QStringLiteral("TxClient:: Reconnecting again in %1 secs").arg(delay));
    m_reconnectRetryTimer
        = m_environment.media.timers->schedule(std::chrono::seconds(delay), [weak = weak_from_this()]() {
              const std::shared_ptr<TxClient> self = weak.lock();
              // A connection begun meanwhile (after a network change) is left to come up.
              if (!self || self->m_socket)
                  return;
              self->reconnectAfterLoss(std::nullopt);
          });
}

} // namespace halyard
