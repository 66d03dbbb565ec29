// The client's side of the signalling health monitor: the monitor is made on first use with the hooks
// through which it reads the socket, probes the gateway, restarts ICE on a call and asks for a reconnect.
#include <Halyard/client/TxClient.h>

#include <Halyard/call/Call.h>
#include <Halyard/client/SignalingHealthMonitor.h>
#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/Socket.h>

namespace halyard {

std::shared_ptr<SignalingHealthMonitor> TxClient::signalingHealthMonitor()
{
    if (m_signalingHealthMonitor)
        return m_signalingHealthMonitor;
    const std::weak_ptr<TxClient> weak = weak_from_this();
    SignalingHealthMonitor::Hooks hooks;
    hooks.isSignalingAvailable = [weak]() {
        const std::shared_ptr<TxClient> self = weak.lock();
        return self && self->isSignalingAvailable();
    };
    hooks.sendSignalingProbe = [weak]() -> std::optional<QString> {
        const std::shared_ptr<TxClient> self = weak.lock();
        return self ? self->sendSignalingProbe() : std::nullopt;
    };
    // Both requests run once the monitor's own step is over, as separate turns of the main thread.
    hooks.startIceRestart = [weak](const std::shared_ptr<Call>& call) {
        const std::shared_ptr<TxClient> self = weak.lock();
        if (!self)
            return;
        self->m_iceRestartRequest = self->m_environment.media.timers->schedule(
            std::chrono::milliseconds(0), [weak, target = std::weak_ptr<Call>(call)]() {
                const std::shared_ptr<Call> call = target.lock();
                if (!call || !weak.lock())
                    return;
                call->iceRestart([weak, target](bool success, std::optional<RTCError> error) {
                    const std::shared_ptr<TxClient> self = weak.lock();
                    const std::shared_ptr<Call> call = target.lock();
                    if (self && call)
                        self->iceRestartCompleted(success, error, call);
                });
            });
    };
    // A media path that failed over a VPN without a relay is replaced by one that forces relay.
    hooks.shouldForceRelayForRecovery
        = [](const std::shared_ptr<Call>& call, std::function<void(bool forceRelay)> completion) {
              call->getStats(std::move(completion));
          };
    hooks.requestReattach = [weak](bool forceRelay) {
        const std::shared_ptr<TxClient> self = weak.lock();
        if (!self)
            return;
        self->m_reattachRequest
            = self->m_environment.media.timers->schedule(std::chrono::milliseconds(0), [weak, forceRelay]() {
                  if (const std::shared_ptr<TxClient> self = weak.lock())
                      self->reconnect(forceRelay);
              });
    };
    m_signalingHealthMonitor = SignalingHealthMonitor::create(
        std::move(hooks), m_environment.media.timers, m_environment.media.clock);
    return m_signalingHealthMonitor;
}

std::shared_ptr<CallRecoveryMonitor> TxClient::recoveryMonitor()
{
    return signalingHealthMonitor();
}

bool TxClient::isSignalingAvailable() const
{
    return m_socket && m_socket->isConnected();
}

std::optional<QString> TxClient::sendSignalingProbe()
{
    if (!isSignalingAvailable())
        return std::nullopt;
    QJsonObject params;
    if (m_voiceSdkId)
        params.insert(QStringLiteral("voice_sdk_id"), *m_voiceSdkId);
    const Message probe(params, Method::PING);
    const std::optional<QString> text = probe.encode();
    if (!text)
        return std::nullopt;
    if (m_socket)
        m_socket->sendMessage(text);
    return probe.id();
}

void TxClient::iceRestartCompleted(
    bool success, const std::optional<RTCError>& error, const std::shared_ptr<Call>& call)
{
    // The answer, when it comes, reaches the monitor from the call.
    if (success)
        return;
    signalingHealthMonitor()->iceRestartFailed(call,
        error.value_or(RTCError {
            QStringLiteral("SignalingHealthMonitor"), -1, QStringLiteral("ICE restart request failed")}));
}

} // namespace halyard
