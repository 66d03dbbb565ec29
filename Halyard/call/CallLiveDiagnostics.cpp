// The call's live diagnostics: the debug statistics reporter and the timing of its set-up. Both
// exist only when the call's configuration asks for them; the app's configuration never does.
#include <Halyard/call/Call.h>

#include <Halyard/call/Peer.h>
#include <Halyard/diagnostics/CallTimingBenchmark.h>
#include <Halyard/diagnostics/WebRTCStatsReporter.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>

namespace halyard {

void Call::setupTimingRecorder(ZuzidaCallTimingRecorder::Direction direction)
{
    if (!m_enableCallReports || m_timingRecorder)
        return;
    m_timingRecorder = std::make_shared<ZuzidaCallTimingRecorder>(
        direction, m_useTrickleIce ? QStringLiteral("trickle") : QStringLiteral("standard"));
    // The breakdown goes into the call report, while the call and its collector are there.
    m_timingRecorder->onCallTimingsReady = [weak = weak_from_this()](const QStringList& lines) {
        const std::shared_ptr<Call> call = weak.lock();
        if (call && call->m_callReportCollector)
            call->m_callReportCollector->logInfo(lines);
    };
}

void Call::markTiming(CallTimingMilestone milestone)
{
    if (m_timingRecorder)
        m_timingRecorder->mark(milestone);
}

void Call::noteAnswerTiming()
{
    CallTimingBenchmark::shared().start(false);
    CallTimingBenchmark::shared().mark(QString::fromLatin1(CallBenchmarkMilestone::acceptCallStarted));
    markTiming(CallTimingMilestone::answerInitiated);
}

void Call::setupStatsReporter(std::optional<QUuid> reportId)
{
    const std::shared_ptr<Socket> socket = m_socket.lock();
    if ((!m_debug && !m_enableQualityMetrics) || !socket)
        return;
    disposeStatsReporter();
    m_statsReporter
        = WebRTCStatsReporter::create(socket, reportId, {m_environment.timers, m_environment.clock});
}

void Call::startStatsReporter()
{
    if ((!m_debug && !m_enableQualityMetrics) || !m_callInfo || !m_statsReporter)
        return;
    m_statsReporter->startDebugReport(m_callInfo->callId, shared_from_this());
    // Until the call is ACTIVE and watches its round trip, frames only go to the call's user.
    routeQualityFrames();
}

void Call::disposeStatsReporter()
{
    if (m_statsReporter)
        m_statsReporter->dispose();
}

void Call::noteStateForDiagnostics()
{
    if (m_statsReporter && (m_debug || m_enableQualityMetrics))
        m_statsReporter->handleCallState(m_callState.name());
    if (m_callState.kind() == CallState::Case::ACTIVE)
        markTiming(CallTimingMilestone::callActive);
}

std::shared_ptr<ReportedPeer> Call::reportedPeer() const
{
    return m_peer;
}

void Call::callQualityChanged(const CallQualityMetrics& metrics)
{
    if (const auto receiver = onCallQualityChange)
        receiver(metrics);
}

} // namespace halyard
