/*
 * Recovers the media path of the one monitored active call by choosing among an ICE restart, a
 * signalling probe and a reconnect with re-attachment, judged by how long ago signalling was last
 * heard and last confirmed. Events from the client and the calls drive one state machine held in
 * m_recoveryMode and m_recoveringCall. startRecovery picks the remedy; probe answers, applied
 * restart answers and rising RTP counts move it on; finishRecovery returns it to idle. Each mode
 * arms its own timeout, which escalates to a re-attach only while that mode and call still hold. A
 * periodic health check runs from a call turning ACTIVE until the monitored call ends, and probes
 * or re-attaches when signalling looks gone or stale.
 */
#include <Halyard/client/SignalingHealthMonitor.h>

#include <Halyard/call/Call.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/signalling/Message.h>

namespace halyard {

namespace {

Logger& log()
{
    return Logger::shared();
}

// Prefixes the monitor's log lines so its recovery steps can be found together in the log.
const QString kTag = QStringLiteral("[CALL-RECOVERY] ");

// Only ACTIVE counts: HELD, RECONNECTING and other states make recovery requests and health checks
// do nothing.
bool isActive(const Call& call)
{
    return call.callState().kind() == CallState::Case::ACTIVE;
}

} // namespace

// The constructor is private so the monitor always lives in a shared_ptr, which the weak_from_this
// captures in the timer callbacks need.
std::shared_ptr<SignalingHealthMonitor> SignalingHealthMonitor::create(
    Hooks hooks, std::shared_ptr<TimerFactory> timers, std::shared_ptr<Clock> clock)
{
    return std::shared_ptr<SignalingHealthMonitor>(
        new SignalingHealthMonitor(std::move(hooks), std::move(timers), std::move(clock)));
}

// The two activity times read m_clock in the initialiser list, which works only because m_clock is
// declared before them in the class.
SignalingHealthMonitor::SignalingHealthMonitor(
    Hooks hooks, std::shared_ptr<TimerFactory> timers, std::shared_ptr<Clock> clock)
    : m_hooks(std::move(hooks))
    , m_timers(std::move(timers))
    , m_clock(std::move(clock))
    , m_lastInboundSignalingActivity(m_clock->steadyNow())
    , m_lastConfirmedOutboundActivity(m_lastInboundSignalingActivity)
{
}

// Releasing the timers cancels them; nothing pending runs after the monitor.
SignalingHealthMonitor::~SignalingHealthMonitor() = default;

// Callers keep the returned handle in one of the work-item members; resetting or replacing that
// member is how a pending step is dropped.
std::unique_ptr<ScheduledTimer> SignalingHealthMonitor::scheduleForCall(double seconds,
    const std::shared_ptr<Call>& call, void (SignalingHealthMonitor::*step)(const std::shared_ptr<Call>&))
{
    return m_timers->schedule(
        delayOf(seconds), [weak = weak_from_this(), weakCall = std::weak_ptr<Call>(call), step]() {
            const std::shared_ptr<SignalingHealthMonitor> self = weak.lock();
            const std::shared_ptr<Call> target = weakCall.lock();
            // If either the monitor or the call is already gone, the step is skipped without a
            // trace.
            if (self && target)
                (self.get()->*step)(target);
        });
}

// Milliseconds on the steady clock turned into seconds: a moment of 9000 ms read at 12500 ms gives
// 3.5.
double SignalingHealthMonitor::ageOf(std::chrono::milliseconds moment) const
{
    return double((m_clock->steadyNow() - moment).count()) / 1000.0;
}

// Events of the client.

void SignalingHealthMonitor::handleProbeResponse(const Message& message)
{
    // Any decoded message, answer or not, counts as inbound activity.
    m_lastInboundSignalingActivity = m_clock->steadyNow();
    // Only an answer (a result or a server error) proves the server got something sent, so only
    // answers refresh the outbound time.
    if (!message.result() && !message.serverError())
        return;
    m_lastConfirmedOutboundActivity = m_lastInboundSignalingActivity;

    // An error answer proves the signalling as well as a result does.
    if (m_recoveryMode != RecoveryMode::probing || !m_pendingSignalingProbeId
        || *m_pendingSignalingProbeId != message.id() || !m_pendingSignalingProbePurpose)
        return;
    // Reached only for the answer whose id matches the pending probe while probing.
    log().info(kTag + QStringLiteral("Signaling health probe succeeded"));
    // Copied because clearPendingProbe erases the stored purpose.
    const SignalingProbePurpose purpose = *m_pendingSignalingProbePurpose;
    clearPendingProbe();
    m_recoveryMode = RecoveryMode::idle;
    // A health-check probe had nothing to recover: the call reference set by performHealthCheck is
    // dropped and the mode stays idle.
    if (purpose == SignalingProbePurpose::healthCheck) {
        m_recoveringCall.reset();
        return;
    }
    // Signalling is confirmed, so the ICE restart follows; if the call has gone meanwhile, the
    // monitor simply stays idle.
    if (const std::shared_ptr<Call> call = m_recoveringCall.lock())
        beginIceRestart(call);
}

void SignalingHealthMonitor::callStateChanged(const std::shared_ptr<Call>& call)
{
    switch (call->callState().kind()) {
    case CallState::Case::DONE:
    case CallState::Case::DROPPED:
        // The pending peer-disconnect timer is dropped whichever call ended; sampling stops on
        // this call.
        m_peerDisconnectedRecoveryWorkItem.reset();
        setMediaVerificationSampling(call, false);
        // The health check belongs to the monitored call, so only its end stops the timer.
        if (m_monitoredActiveCall.lock() == call) {
            stopHealthCheckTimer();
            m_monitoredActiveCall.reset();
        }
        // Only a recovery of this very call ends here; one for another call goes on.
        if (m_recoveringCall.lock() == call)
            finishRecovery();
        break;
    case CallState::Case::ACTIVE:
        // The call that a re-attach brings back is a new Call: any call turning ACTIVE ends it.
        if (m_recoveryMode == RecoveryMode::reattaching) {
            log().info(kTag + QStringLiteral("Reattached call is active"));
            finishRecovery();
        }
        // The newest ACTIVE call becomes the monitored one; startHealthCheckTimer does nothing
        // when the chain already runs.
        m_monitoredActiveCall = call;
        startHealthCheckTimer();
        resetMediaTracking();
        break;
    case CallState::Case::HELD:
        // A held call's counts restart from a new baseline.
        if (m_monitoredActiveCall.lock() == call)
            resetMediaTracking();
        break;
    case CallState::Case::NEW:
    case CallState::Case::CONNECTING:
    case CallState::Case::RINGING:
    case CallState::Case::RECONNECTING:
        break;
    }
}

void SignalingHealthMonitor::inboundRtpSample(qint64 count, const std::shared_ptr<Call>& call)
{
    const std::shared_ptr<Call> monitored = m_monitoredActiveCall.lock();
    if (!monitored || monitored != call || !isActive(*call))
        return;
    // Stores the new count and returns the old one in a single step.
    const std::optional<qint64> previous = std::exchange(m_lastInboundRtpPacketCount, count);
    const std::chrono::milliseconds now = m_clock->steadyNow();
    // The first sample only sets the baseline.
    if (!previous) {
        m_lastInboundRtpProgressAt = now;
        return;
    }
    // An equal or lower count is no progress, though it still becomes the next baseline: 100 then
    // 100 returns here, 100 then 140 counts as progress.
    if (*previous >= count)
        return;
    m_lastInboundRtpProgressAt = now;
    // The answer cleared the count, so the first later sample is only a baseline and a second,
    // higher one ends verification.
    if (m_recoveryMode == RecoveryMode::verifyingMedia && m_mediaVerificationStartedAt
        && now >= *m_mediaVerificationStartedAt) {
        log().info(kTag + QStringLiteral("Inbound RTP resumed after ICE restart"));
        finishRecovery();
    }
}

void SignalingHealthMonitor::networkPathChanged()
{
    // A re-attach already running is left alone rather than restarted.
    if (m_recoveryMode == RecoveryMode::reattaching)
        return;
    log().info(kTag + QStringLiteral("Network path changed; using required reconnect/reattach flow"));
    cancelRecoveryTimers();
    m_recoveringCall.reset();
    // No relay question is asked for a re-attach caused by a path change.
    m_shouldEvaluateRelayFallback = false;
    // The client reconnects by itself right after this event: nothing is asked of it here.
    m_recoveryMode = RecoveryMode::reattaching;
}

// Events of the calls.

void SignalingHealthMonitor::iceFailed(const std::shared_ptr<Call>& call)
{
    startRecovery(call, QStringLiteral("ice_failed"));
}

void SignalingHealthMonitor::peerConnectionStateChanged(
    const std::shared_ptr<Call>& call, RTCPeerConnectionState state)
{
    // Disconnected may heal by itself, so recovery waits peerDisconnectedRecoveryDelay; Connected
    // within that wait cancels it, while Failed acts at once.
    switch (state) {
    case RTCPeerConnectionState::Connected:
        m_peerDisconnectedRecoveryWorkItem.reset();
        break;
    case RTCPeerConnectionState::Disconnected:
        schedulePeerDisconnectedRecovery(call);
        break;
    case RTCPeerConnectionState::Failed:
        m_peerDisconnectedRecoveryWorkItem.reset();
        startRecovery(call, QStringLiteral("peer_connection_failed"));
        break;
    case RTCPeerConnectionState::New:
    case RTCPeerConnectionState::Connecting:
    case RTCPeerConnectionState::Closed:
        break;
    }
}

void SignalingHealthMonitor::iceRestartAnswerApplied(const std::shared_ptr<Call>& call)
{
    // An answer for another call, or one arriving after a timeout already escalated, is ignored.
    if (m_recoveryMode != RecoveryMode::iceRestarting || m_recoveringCall.lock() != call)
        return;
    log().info(kTag + QStringLiteral("ICE restart answer applied"));
    m_iceRestartTimeoutWorkItem.reset();
    // Cleared so progress must come from packets counted after the answer.
    m_lastInboundRtpPacketCount.reset();
    m_lastInboundRtpProgressAt.reset();
    m_recoveryMode = RecoveryMode::verifyingMedia;
    m_mediaVerificationStartedAt = m_clock->steadyNow();
    // The report collector, when the call has one, then samples at least once a second.
    setMediaVerificationSampling(call, true);
    m_mediaVerificationTimeoutWorkItem = scheduleForCall(
        postIceRestartMediaTimeout, call, &SignalingHealthMonitor::mediaVerificationTimedOut);
}

void SignalingHealthMonitor::iceRestartFailed(const std::shared_ptr<Call>& call, const RTCError& error)
{
    // A failure reported after the mode moved on, or for another call, is dropped by escalate.
    escalate(RecoveryMode::iceRestarting, call,
        QStringLiteral("ICE restart failed: ") + error.localizedDescription);
}

// The recovery decision.

void SignalingHealthMonitor::startRecovery(const std::shared_ptr<Call>& call, const QString& reason)
{
    // Whether recovery starts or is refused, the pending disconnect wait is no longer needed.
    m_peerDisconnectedRecoveryWorkItem.reset();
    if (!isActive(*call)) {
        log().info(kTag + QStringLiteral("Ignoring ") + reason + QStringLiteral("; call is ")
            + call->callState().name());
        return;
    }
    if (m_recoveryMode != RecoveryMode::idle) {
        log().info(kTag + QStringLiteral("Ignoring ") + reason
            + QStringLiteral("; recovery is already in progress"));
        return;
    }
    m_recoveringCall = call;
    // Only recoveries started here may later ask whether to force relay; the health check turns
    // this off.
    m_shouldEvaluateRelayFallback = true;

    // An empty hook counts as unavailable. Otherwise, with ages in seconds: inbound 2 and outbound
    // 30 are within 3 and 45, so ICE restarts at once; inbound 4 means signalling may be stale, so
    // a probe goes first.
    if (!m_hooks.isSignalingAvailable || !m_hooks.isSignalingAvailable()) {
        log().warning(
            kTag + reason + QStringLiteral(" with signaling unavailable; starting reconnect/reattach"));
        startReattach();
    } else if (ageOf(m_lastInboundSignalingActivity) <= recentInboundActivityThreshold
        && ageOf(m_lastConfirmedOutboundActivity) <= confirmedOutboundActivityThreshold) {
        log().warning(kTag + reason + QStringLiteral(" with signaling available; starting ICE restart"));
        beginIceRestart(call);
    } else {
        log().warning(kTag + reason + QStringLiteral(" with stale signaling; probing before ICE restart"));
        sendProbe(call, SignalingProbePurpose::mediaRecovery);
    }
}

void SignalingHealthMonitor::sendProbe(const std::shared_ptr<Call>& call, SignalingProbePurpose purpose)
{
    const std::optional<QString> id
        = m_hooks.sendSignalingProbe ? m_hooks.sendSignalingProbe() : std::nullopt;
    if (!id) {
        log().error(kTag + QStringLiteral("Unable to send signaling health probe"));
        startReattach();
        return;
    }
    // Drops any older probe and its timeout so that only the newest id can be matched.
    clearPendingProbe();
    m_recoveryMode = RecoveryMode::probing;
    m_pendingSignalingProbeId = id;
    m_pendingSignalingProbePurpose = purpose;
    m_signalingProbeTimeoutWorkItem
        = scheduleForCall(signalingProbeTimeout, call, &SignalingHealthMonitor::probeTimedOut);
}

void SignalingHealthMonitor::clearPendingProbe()
{
    m_signalingProbeTimeoutWorkItem.reset();
    m_pendingSignalingProbeId.reset();
    m_pendingSignalingProbePurpose.reset();
}

void SignalingHealthMonitor::cancelRecoveryTimers()
{
    // The peer-disconnect timer and the health-check timer are not touched here.
    m_iceRestartTimeoutWorkItem.reset();
    clearPendingProbe();
    m_mediaVerificationTimeoutWorkItem.reset();
}

void SignalingHealthMonitor::beginIceRestart(const std::shared_ptr<Call>& call)
{
    // Mode and timeout are set before the hook so an answer or failure for this call finds
    // iceRestarting.
    m_recoveryMode = RecoveryMode::iceRestarting;
    m_iceRestartStartedAt = m_clock->steadyNow();
    m_iceRestartTimeoutWorkItem
        = scheduleForCall(iceRestartTimeout, call, &SignalingHealthMonitor::iceRestartTimedOut);
    if (m_hooks.startIceRestart)
        m_hooks.startIceRestart(call);
}

// The health-check chain keeps running, so checks resume once the mode is idle.
void SignalingHealthMonitor::finishRecovery()
{
    if (const std::shared_ptr<Call> call = m_recoveringCall.lock())
        setMediaVerificationSampling(call, false);
    cancelRecoveryTimers();
    m_recoveringCall.reset();
    m_shouldEvaluateRelayFallback = false;
    m_recoveryMode = RecoveryMode::idle;
    m_iceRestartStartedAt.reset();
    m_mediaVerificationStartedAt.reset();
}

void SignalingHealthMonitor::resetMediaTracking()
{
    m_lastInboundRtpPacketCount.reset();
    // Set to now rather than cleared, so progress time always has a value after a reset.
    m_lastInboundRtpProgressAt = m_clock->steadyNow();
    m_iceRestartStartedAt.reset();
    m_mediaVerificationStartedAt.reset();
}

void SignalingHealthMonitor::setMediaVerificationSampling(const std::shared_ptr<Call>& call, bool enabled)
{
    if (const std::shared_ptr<ZuzidaCallReportCollector> collector = call->callReportCollector())
        collector->setMediaVerificationSampling(enabled);
}

// The escalation to a reconnect with re-attachment.

void SignalingHealthMonitor::startReattach()
{
    const std::shared_ptr<Call> call = m_recoveringCall.lock();
    // The call may already be gone; then no relay question is asked and the re-attach goes out
    // without relay.
    if (call)
        setMediaVerificationSampling(call, false);
    cancelRecoveryTimers();
    // Set before the relay hook so even an answer given synchronously passes
    // relayDecisionReceived's mode check.
    m_recoveryMode = RecoveryMode::reattaching;
    if (m_shouldEvaluateRelayFallback && call && m_hooks.shouldForceRelayForRecovery) {
        // Cleared first so the question is asked at most once per recovery.
        m_shouldEvaluateRelayFallback = false;
        m_hooks.shouldForceRelayForRecovery(call, [weak = weak_from_this()](bool forceRelay) {
            if (const std::shared_ptr<SignalingHealthMonitor> self = weak.lock())
                self->relayDecisionReceived(forceRelay);
        });
        // The re-attach request is left to relayDecisionReceived.
        return;
    }
    m_shouldEvaluateRelayFallback = false;
    if (m_hooks.requestReattach)
        m_hooks.requestReattach(false);
}

void SignalingHealthMonitor::relayDecisionReceived(bool forceRelay)
{
    // A decision that comes after the recovery ended asks for nothing.
    if (m_recoveryMode != RecoveryMode::reattaching)
        return;
    if (forceRelay)
        log().warning(kTag + QStringLiteral("Failed VPN direct path; forcing relay for replacement call"));
    if (m_hooks.requestReattach)
        m_hooks.requestReattach(forceRelay);
}

// Timeouts.

void SignalingHealthMonitor::escalate(
    RecoveryMode mode, const std::shared_ptr<Call>& call, const QString& why)
{
    // Once the recovering call is released, lock returns null and the comparison fails, so late
    // timeouts do nothing.
    if (m_recoveryMode != mode || m_recoveringCall.lock() != call)
        return;
    log().error(kTag + why);
    startReattach();
}

void SignalingHealthMonitor::probeTimedOut(const std::shared_ptr<Call>& call)
{
    escalate(RecoveryMode::probing, call,
        QStringLiteral("Signaling health probe timed out after ") + decimalText(signalingProbeTimeout)
            + QStringLiteral("s"));
}

void SignalingHealthMonitor::iceRestartTimedOut(const std::shared_ptr<Call>& call)
{
    escalate(RecoveryMode::iceRestarting, call,
        QStringLiteral("ICE restart timed out after ") + decimalText(iceRestartTimeout)
            + QStringLiteral("s"));
}

void SignalingHealthMonitor::mediaVerificationTimedOut(const std::shared_ptr<Call>& call)
{
    escalate(RecoveryMode::verifyingMedia, call,
        QStringLiteral("ICE restart did not restore inbound RTP after ")
            + decimalText(postIceRestartMediaTimeout) + QStringLiteral("s; reattaching"));
}

void SignalingHealthMonitor::schedulePeerDisconnectedRecovery(const std::shared_ptr<Call>& call)
{
    // Only an idle monitor waits; a second Disconnected replaces the timer and restarts the wait.
    if (m_recoveryMode != RecoveryMode::idle)
        return;
    m_peerDisconnectedRecoveryWorkItem = scheduleForCall(
        peerDisconnectedRecoveryDelay, call, &SignalingHealthMonitor::peerDisconnectDelayElapsed);
}

void SignalingHealthMonitor::peerDisconnectDelayElapsed(const std::shared_ptr<Call>& call)
{
    // Checked again on firing, because recovery may have begun or the call may have left ACTIVE
    // during the wait.
    if (m_recoveryMode != RecoveryMode::idle || !isActive(*call))
        return;
    log().warning(kTag + QStringLiteral("Peer remained disconnected for ")
        + decimalText(peerDisconnectedRecoveryDelay) + QStringLiteral("s; starting recovery"));
    startRecovery(call, QStringLiteral("peer_connection_disconnected"));
}

// The periodic health check: one timer serves all calls.

void SignalingHealthMonitor::startHealthCheckTimer()
{
    // Keeps one chain of ticks however many calls turn ACTIVE.
    if (m_signalingHealthCheckTimer)
        return;
    healthCheckTick();
}

// Arms the next check; each check arms the one after it before it runs.
void SignalingHealthMonitor::healthCheckTick()
{
    // Arming first keeps the chain alive when the check returns early; stopHealthCheckTimer breaks
    // it by dropping this handle.
    m_signalingHealthCheckTimer
        = m_timers->schedule(delayOf(signalingHealthCheckInterval), [weak = weak_from_this()]() {
              const std::shared_ptr<SignalingHealthMonitor> self = weak.lock();
              if (!self)
                  return;
              self->healthCheckTick();
              self->performHealthCheck();
          });
}

void SignalingHealthMonitor::stopHealthCheckTimer()
{
    m_signalingHealthCheckTimer.reset();
}

void SignalingHealthMonitor::performHealthCheck()
{
    const std::shared_ptr<Call> call = m_monitoredActiveCall.lock();
    // No check while any recovery runs, or without a monitored call that is still ACTIVE.
    if (m_recoveryMode != RecoveryMode::idle || !call || !isActive(*call))
        return;
    if (!m_hooks.isSignalingAvailable || !m_hooks.isSignalingAvailable()) {
        log().warning(kTag + QStringLiteral("Signaling socket is unavailable during an active call"));
        m_recoveringCall = call;
        // Signalling is missing, so the re-attach goes out without a relay question.
        m_shouldEvaluateRelayFallback = false;
        startReattach();
        return;
    }
    // Looser than startRecovery's 3 s: inbound silent for 21 s, or no answer for 45 s, sends a
    // health-check probe; an answer returns to idle with no restart, and none within 5 s escalates
    // to a re-attach.
    if (ageOf(m_lastInboundSignalingActivity) >= staleInboundActivityThreshold
        || ageOf(m_lastConfirmedOutboundActivity) >= confirmedOutboundActivityThreshold) {
        log().warning(kTag + QStringLiteral("Signaling activity is stale during an active call; probing"));
        m_recoveringCall = call;
        m_shouldEvaluateRelayFallback = false;
        sendProbe(call, SignalingProbePurpose::healthCheck);
    }
}

} // namespace halyard
