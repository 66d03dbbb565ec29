// While a call is connected it watches its own media path: the ICE and peer connection states go to the
// voice client's recovery, an ICE disconnect and the reconnection after it reset the audio, and a round
// trip that stays high resets it too. A call resumed from hold takes up what its path did meanwhile.
#include <Halyard/call/Call.h>

#include <Halyard/call/CallProtocol.h>
#include <Halyard/call/CallRecoveryMonitor.h>
#include <Halyard/call/Peer.h>
#include <Halyard/diagnostics/CallQualityMetrics.h>
#include <Halyard/diagnostics/WebRTCStatsReporter.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>
#include <Halyard/log/BoolText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/rtc/RTCStateNames.h>
#include <Halyard/time/TimerFactory.h>

#include <algorithm>
#include <cmath>

namespace halyard {

namespace {

Logger& log()
{
    return Logger::shared();
}

QString milliseconds1(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral("ms");
}

} // namespace

void Call::superviseCallState()
{
    switch (m_callState.kind()) {
    case CallState::Case::ACTIVE:
        setupIceConnectionStateMonitoring();
        setupPeerConnectionStateMonitoring();
        setupRttMonitoring();
        break;
    case CallState::Case::HELD:
    case CallState::Case::DONE:
    case CallState::Case::DROPPED:
        if (m_peer) {
            log().info(QStringLiteral("Call:: Removing ICE connection state monitoring"));
            m_peer->events.onIceConnectionStateChange = nullptr;
            log().info(QStringLiteral("Call:: Removing peer connection state monitoring"));
            m_peer->events.onPeerConnectionStateChange = nullptr;
        }
        removeRttMonitoring();
        break;
    case CallState::Case::NEW:
    case CallState::Case::CONNECTING:
    case CallState::Case::RINGING:
    case CallState::Case::RECONNECTING:
        break;
    }
}

// Nothing watched the path while the call was held, and a path that broke meanwhile sends no event
// of its own afterwards: its current state goes through the handlers as an event would have during
// the call. A failed or disconnected path so starts the recovery, and an ICE disconnect resets the
// audio; a path that came back, or never changed, changes nothing.
void Call::superviseCurrentPath()
{
    const std::shared_ptr<RTCPeerConnection> connection = m_peer ? m_peer->connection() : nullptr;
    if (!connection || m_callState.kind() != CallState::Case::ACTIVE)
        return;
    const RTCIceConnectionState ice = connection->iceConnectionState();
    const RTCPeerConnectionState path = connection->connectionState();
    log().info(QStringLiteral("Call:: Resumed with ICE ") + stateName(ice) + QStringLiteral(" and peer ")
        + stateName(path));
    if (ice != m_previousIceConnectionState)
        iceConnectionStateChanged(ice);
    // Forwarded even when unchanged: the recovery lets go of a disconnect that outlasts the call's
    // being active.
    if (path == RTCPeerConnectionState::Disconnected || path == RTCPeerConnectionState::Failed)
        peerConnectionStateChanged(path);
}

void Call::logSupervisionEntry(const QString& message, const QVariantMap& data) const
{
    if (m_callReportCollector)
        m_callReportCollector->log(QStringLiteral("info"), message, data);
}

std::shared_ptr<CallRecoveryMonitor> Call::recoveryMonitor() const
{
    const std::shared_ptr<CallProtocol> delegate = m_delegate.lock();
    return delegate ? delegate->recoveryMonitor() : nullptr;
}

// The ICE connection.

void Call::setupIceConnectionStateMonitoring()
{
    log().info(QStringLiteral("Call:: Setting up ICE connection state monitoring"));
    if (!m_peer)
        return;
    m_peer->events.onIceConnectionStateChange = [weak = weak_from_this()](RTCIceConnectionState state) {
        if (const std::shared_ptr<Call> self = weak.lock())
            self->iceConnectionStateChanged(state);
    };
}

void Call::iceConnectionStateChanged(RTCIceConnectionState state)
{
    logSupervisionEntry(QStringLiteral("ICE connection state changed"),
        {{QStringLiteral("state"), stateName(state)},
            {QStringLiteral("previousState"), stateName(m_previousIceConnectionState)}});
    applyIceTransition(m_previousIceConnectionState, state);
    m_previousIceConnectionState = state;
    if (state != RTCIceConnectionState::Failed)
        return;
    if (const std::shared_ptr<CallRecoveryMonitor> monitor = recoveryMonitor())
        monitor->iceFailed(shared_from_this());
}

// Only the exact pairs connected -> disconnected and disconnected -> connected reset the audio.
void Call::applyIceTransition(RTCIceConnectionState previous, RTCIceConnectionState state)
{
    log().info(QStringLiteral("Call:: ICE state transition: ") + stateName(previous) + QStringLiteral(" -> ")
        + stateName(state));
    if (state == RTCIceConnectionState::Connected) {
        if (!m_hasBeenConnectedBefore) {
            m_hasBeenConnectedBefore = true;
            log().info(QStringLiteral("[ACM_RESET] Call:: First ICE connection established - ACM reset "
                                      "disabled for initial connection"));
        }
        if (previous == RTCIceConnectionState::Disconnected && m_hasBeenConnectedBefore) {
            log().info(QStringLiteral(
                "[ACM_RESET] Call:: ICE connection restored after disconnect - resetting audio buffers"));
            scheduleAudioReset(
                QStringLiteral("[ACM_RESET] Call:: Triggering resetAudioDeviceModule from ICE reconnection"));
        }
        return;
    }
    if (previous == RTCIceConnectionState::Connected && state == RTCIceConnectionState::Disconnected
        && m_hasBeenConnectedBefore) {
        log().warning(QStringLiteral(
            "[ACM_RESET] Call:: ICE connection disconnected during active call - resetting audio buffers"));
        m_speakerStateAtNetworkChange = isSpeakerTheCurrentOutput();
        log().info(QStringLiteral("Call:: Saved speaker state at network disconnect: ")
            + boolText(*m_speakerStateAtNetworkChange));
        scheduleAudioReset(
            QStringLiteral("[ACM_RESET] Call:: Triggering resetAudioDeviceModule from ICE disconnect"));
    }
}

// Each step runs 0.2 s later while the call lives, whatever its state by then; steps of quick
// successive transitions all run.
void Call::scheduleAudioReset(const QString& line)
{
    std::erase_if(m_pendingAudioResets,
        [](const std::unique_ptr<ScheduledTimer>& timer) { return !timer->isActive(); });
    m_pendingAudioResets.push_back(
        m_environment.timers->schedule(delayOf(kAudioResetDelay), [weak = weak_from_this(), line]() {
            const std::shared_ptr<Call> self = weak.lock();
            if (!self)
                return;
            log().info(line);
            self->resetAudioDeviceWithNetworkState();
        }));
}

void Call::resetAudioDeviceWithNetworkState()
{
    log().info(QStringLiteral("[ACM_RESET] Call:: resetAudioDeviceWithNetworkState() - Using saved speaker "
                              "state from network change"));
    if (!m_speakerStateAtNetworkChange) {
        log().info(QStringLiteral("[ACM_RESET] Call:: No saved speaker state, using current detection"));
        if (m_peer)
            m_peer->resetAudioDeviceModule(true, std::nullopt);
        return;
    }
    const bool saved = *m_speakerStateAtNetworkChange;
    log().info(QStringLiteral("[ACM_RESET] Call:: Using saved speaker state: ") + boolText(saved));
    if (m_peer)
        m_peer->resetAudioDeviceModule(true, saved);
    m_speakerStateAtNetworkChange.reset();
}

bool Call::isSpeakerTheCurrentOutput() const
{
    return m_peer && m_peer->isSpeakerActive();
}

// The peer connection.

void Call::setupPeerConnectionStateMonitoring()
{
    log().info(QStringLiteral("Call:: Setting up peer connection state monitoring"));
    if (!m_peer)
        return;
    m_peer->events.onPeerConnectionStateChange = [weak = weak_from_this()](RTCPeerConnectionState state) {
        if (const std::shared_ptr<Call> self = weak.lock())
            self->peerConnectionStateChanged(state);
    };
}

void Call::peerConnectionStateChanged(RTCPeerConnectionState state)
{
    logSupervisionEntry(QStringLiteral("Peer connection state changed"),
        {{QStringLiteral("state"), stateName(state)},
            {QStringLiteral("previousState"), stateName(m_previousPeerConnectionState)}});
    m_previousPeerConnectionState = state;
    // Every state goes over; the recovery acts on connected, disconnected and failed.
    if (const std::shared_ptr<CallRecoveryMonitor> monitor = recoveryMonitor())
        monitor->peerConnectionStateChanged(shared_from_this(), state);
}

// The round trip.

void Call::setupRttMonitoring()
{
    log().info(QStringLiteral("[RTT] Call:: Setting up RTT monitoring - Call state: ") + m_callState.name());
    m_isRttMonitoringActive = true;
    m_currentRttMs = 0;
    routeQualityFrames();
}

void Call::removeRttMonitoring()
{
    log().info(QStringLiteral("[RTT] Call:: Removing RTT monitoring"));
    m_isRttMonitoringActive = false;
    m_rttResetTimer.reset();
    m_currentRttMs = 0;
    routeQualityFrames();
}

void Call::routeQualityFrames()
{
    if (!m_statsReporter)
        return;
    // The reporter is the call's: its receiver holds the call weakly.
    m_statsReporter->onStatsFrame = [weak = weak_from_this()](const CallQualityMetrics& metrics) {
        const std::shared_ptr<Call> self = weak.lock();
        if (!self)
            return;
        self->callQualityChanged(metrics);
        self->monitorRtt(metrics.rtt);
    };
}

void Call::monitorRtt(double rtt)
{
    if (!m_isRttMonitoringActive)
        return;
    if (!std::isfinite(rtt) || rtt < 0) {
        log().info(QStringLiteral("[RTT] Call:: Ignoring invalid RTT value: ") + QString::number(rtt));
        return;
    }
    m_currentRttMs = rtt * 1000.0;
    log().info(QStringLiteral("[RTT] Call:: Current RTT: ") + milliseconds1(m_currentRttMs));
    if (m_currentRttMs >= kHighRttMs) {
        if (m_rttResetTimer)
            return;
        log().warning(QStringLiteral("[RTT] Call:: HIGH RTT detected: ") + milliseconds1(m_currentRttMs)
            + QStringLiteral(" - Starting timer"));
        log().info(QStringLiteral("[RTT] Call:: Starting 5-second reset timer"));
        m_rttResetTimer
            = m_environment.timers->schedule(delayOf(kRttWatchSeconds), [weak = weak_from_this()]() {
                  if (const std::shared_ptr<Call> self = weak.lock())
                      self->rttWatchEnded();
              });
        return;
    }
    if (m_rttResetTimer) {
        log().info(QStringLiteral("[RTT] Call:: RTT normalized: ") + milliseconds1(m_currentRttMs)
            + QStringLiteral(" - Stopping timer"));
        m_rttResetTimer.reset();
    }
}

// The watch decides on the latest sample when it ends, not on the one that started it.
void Call::rttWatchEnded()
{
    if (!m_isRttMonitoringActive)
        return;
    log().info(QStringLiteral("[RTT] Timer fired - Current RTT: ") + milliseconds1(m_currentRttMs));
    m_rttResetTimer.reset();
    if (m_currentRttMs < kAudioResetRttMs) {
        log().info(QStringLiteral("[RTT] RTT normalized, timer stopped"));
        return;
    }
    log().warning(QStringLiteral("[RTT] AUDIO RESET triggered - RTT: ") + milliseconds1(m_currentRttMs));
    log().warning(QStringLiteral("[RTT] EXECUTING AUDIO RESET"));
    if (m_peer)
        m_peer->resetAudioDeviceModule(true, std::nullopt);
    log().info(QStringLiteral("[RTT] Timer completed, next timer will start on next high RTT metric"));
}

} // namespace halyard
