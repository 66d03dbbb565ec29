#pragma once

#include <Halyard/call/CallRecoveryMonitor.h>
#include <Halyard/time/Clock.h>
#include <Halyard/time/TimerFactory.h>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace halyard {

class Call;
class Message;

// Watches the voice client's one active call together with the health of the signalling socket, and
// recovers the call's media path when it breaks. Three remedies, cheapest first: an ICE restart over
// the working signalling connection, a probe of the signalling first when it may be stale, or a
// reconnect of the client with re-attachment of the call when signalling is gone or the cheaper
// remedies fail. After an answered ICE restart it waits for inbound audio packets to flow again. A
// re-attach that follows a failed media path over a VPN interface asks for relay-only ICE.
//
// The monitor knows no socket, message or reconnect itself: the client hands it five hooks and feeds it
// events. Everything runs on the main thread; its timers come from the client's TimerFactory and its
// ages are taken on the steady clock.
class SignalingHealthMonitor final : public CallRecoveryMonitor,
                                     public std::enable_shared_from_this<SignalingHealthMonitor> {
public:
    enum class RecoveryMode {
        idle,
        // A probe is in flight.
        probing,
        // An ICE restart was requested; its answer is awaited.
        iceRestarting,
        // The restart's answer is applied; inbound packets are awaited.
        verifyingMedia,
        // The client was, or is about to be, asked to reconnect and re-attach.
        reattaching,
    };

    enum class SignalingProbePurpose {
        // Decides whether an ICE restart may follow.
        mediaRecovery,
        // Sent by the periodic health check.
        healthCheck,
    };

    // What the monitor asks of the client. Each may be empty in a test that does not need it.
    struct Hooks {
        // The client's socket is there and connected.
        std::function<bool()> isSignalingAvailable;
        // Sends a PING; the request's id, or none when it could not be sent.
        std::function<std::optional<QString>()> sendSignalingProbe;
        // Restarts ICE on the call (later, on its own turn of the event loop).
        std::function<void(const std::shared_ptr<Call>&)> startIceRestart;
        // Whether the call's media ran over a VPN without a relay; the answer may come later.
        std::function<void(const std::shared_ptr<Call>&, std::function<void(bool forceRelay)>)>
            shouldForceRelayForRecovery;
        // Reconnects and re-attaches (later, on its own turn of the event loop).
        std::function<void(bool forceRelay)> requestReattach;
    };

    // Seconds.
    static constexpr double iceRestartTimeout = 15;
    static constexpr double signalingProbeTimeout = 5;
    static constexpr double recentInboundActivityThreshold = 3;
    static constexpr double confirmedOutboundActivityThreshold = 45;
    static constexpr double staleInboundActivityThreshold = 20;
    static constexpr double signalingHealthCheckInterval = 3;
    static constexpr double postIceRestartMediaTimeout = 5;
    static constexpr double peerDisconnectedRecoveryDelay = 3;

    // Both activity times start at the moment of creation.
    static std::shared_ptr<SignalingHealthMonitor> create(
        Hooks hooks, std::shared_ptr<TimerFactory> timers, std::shared_ptr<Clock> clock);
    ~SignalingHealthMonitor() override;
    SignalingHealthMonitor(const SignalingHealthMonitor&) = delete;
    SignalingHealthMonitor& operator=(const SignalingHealthMonitor&) = delete;

    // Events of the client.
    //
    // Every decoded message: activity bookkeeping, and the answer to a pending probe.
    void handleProbeResponse(const Message& message);
    // Every state update of any call: starts and stops the health check, ends a re-attach.
    void callStateChanged(const std::shared_ptr<Call>& call);
    // An inbound audio packet count of the call, as its report collector sampled it.
    void inboundRtpSample(qint64 count, const std::shared_ptr<Call>& call);
    // The network path changed while the client holds a live call: the client reconnects by itself.
    void networkPathChanged();

    // CallRecoveryMonitor: events of the calls.
    void iceFailed(const std::shared_ptr<Call>& call) override;
    void peerConnectionStateChanged(const std::shared_ptr<Call>& call, RTCPeerConnectionState state) override;
    void iceRestartAnswerApplied(const std::shared_ptr<Call>& call) override;
    void iceRestartFailed(const std::shared_ptr<Call>& call, const RTCError& error) override;

    RecoveryMode recoveryMode() const { return m_recoveryMode; }
    std::shared_ptr<Call> recoveringCall() const { return m_recoveringCall.lock(); }
    std::shared_ptr<Call> monitoredActiveCall() const { return m_monitoredActiveCall.lock(); }
    std::optional<QString> pendingSignalingProbeId() const { return m_pendingSignalingProbeId; }
    bool isHealthCheckRunning() const { return bool(m_signalingHealthCheckTimer); }

private:
    SignalingHealthMonitor(Hooks hooks, std::shared_ptr<TimerFactory> timers, std::shared_ptr<Clock> clock);

    // A one-shot task `seconds` from now that runs `step` for the call while the monitor and the call
    // are both still there.
    std::unique_ptr<ScheduledTimer> scheduleForCall(double seconds, const std::shared_ptr<Call>& call,
        void (SignalingHealthMonitor::*step)(const std::shared_ptr<Call>&));
    double ageOf(std::chrono::milliseconds moment) const;

    void startRecovery(const std::shared_ptr<Call>& call, const QString& reason);
    void sendProbe(const std::shared_ptr<Call>& call, SignalingProbePurpose purpose);
    void clearPendingProbe();
    void cancelRecoveryTimers();
    void beginIceRestart(const std::shared_ptr<Call>& call);
    void finishRecovery();
    void resetMediaTracking();
    void startReattach();
    void relayDecisionReceived(bool forceRelay);
    void schedulePeerDisconnectedRecovery(const std::shared_ptr<Call>& call);
    void setMediaVerificationSampling(const std::shared_ptr<Call>& call, bool enabled);

    // In `mode` and still recovering `call`: logs `why` as an error and re-attaches.
    void escalate(RecoveryMode mode, const std::shared_ptr<Call>& call, const QString& why);
    void probeTimedOut(const std::shared_ptr<Call>& call);
    void iceRestartTimedOut(const std::shared_ptr<Call>& call);
    void mediaVerificationTimedOut(const std::shared_ptr<Call>& call);
    void peerDisconnectDelayElapsed(const std::shared_ptr<Call>& call);

    void startHealthCheckTimer();
    void stopHealthCheckTimer();
    void healthCheckTick();
    void performHealthCheck();

    Hooks m_hooks;
    std::shared_ptr<TimerFactory> m_timers;
    std::shared_ptr<Clock> m_clock;

    std::weak_ptr<Call> m_recoveringCall;
    RecoveryMode m_recoveryMode = RecoveryMode::idle;
    std::unique_ptr<ScheduledTimer> m_iceRestartTimeoutWorkItem;
    std::unique_ptr<ScheduledTimer> m_signalingProbeTimeoutWorkItem;
    std::unique_ptr<ScheduledTimer> m_signalingHealthCheckTimer;
    std::unique_ptr<ScheduledTimer> m_mediaVerificationTimeoutWorkItem;
    std::unique_ptr<ScheduledTimer> m_peerDisconnectedRecoveryWorkItem;
    std::optional<QString> m_pendingSignalingProbeId;
    std::optional<SignalingProbePurpose> m_pendingSignalingProbePurpose;
    std::chrono::milliseconds m_lastInboundSignalingActivity;
    std::chrono::milliseconds m_lastConfirmedOutboundActivity;
    std::weak_ptr<Call> m_monitoredActiveCall;
    bool m_shouldEvaluateRelayFallback = false;
    std::optional<qint64> m_lastInboundRtpPacketCount;
    std::optional<std::chrono::milliseconds> m_lastInboundRtpProgressAt;
    std::optional<std::chrono::milliseconds> m_iceRestartStartedAt;
    std::optional<std::chrono::milliseconds> m_mediaVerificationStartedAt;
};

} // namespace halyard
