// The peer's part in timing a call's set-up: milestones on the call's timing recorder, and names on
// the process's call-setup benchmark while it runs.
#include <Halyard/call/Peer.h>

#include <Halyard/diagnostics/CallTimingBenchmark.h>
#include <Halyard/diagnostics/ZuzidaCallTimingRecorder.h>

namespace halyard {

namespace {

namespace Milestone = CallBenchmarkMilestone;

// Stamps `name` when the benchmark runs and the state has a name there.
void markBenchmark(const char* name)
{
    CallTimingBenchmark& benchmark = CallTimingBenchmark::shared();
    if (name && benchmark.isActive())
        benchmark.mark(QString::fromLatin1(name));
}

} // namespace

// Locking the weak pointer keeps the recorder alive while it marks; once the call has dropped its
// recorder, the lock gives an empty pointer and the milestone is lost.
void Peer::markTiming(CallTimingMilestone milestone) const
{
    if (const std::shared_ptr<ZuzidaCallTimingRecorder> recorder = m_timingRecorder.lock())
        recorder->mark(milestone);
}

void Peer::noteLocalCandidateTiming(const RTCIceCandidate& candidate) const
{
    // Runs for every local candidate, not only the first; nothing here checks whether a first
    // candidate was already marked.
    CallTimingBenchmark::shared().markFirstCandidate();
    markTiming(CallTimingMilestone::firstIceCandidate);
    // The type is read from the candidate's SDP line: host candidates add only the first-candidate
    // marks, while srflx or relay ones also mark firstSrflxRelayCandidate.
    const QString type = iceCandidateType(candidate.sdp);
    if (type == QLatin1String("srflx") || type == QLatin1String("relay"))
        markTiming(CallTimingMilestone::firstSrflxRelayCandidate);
}

void Peer::noteIceConnectionTiming(RTCIceConnectionState state) const
{
    // Connected and Completed both count as iceConnected, so ICE that goes Connected and then
    // Completed marks the recorder twice.
    if (state == RTCIceConnectionState::Connected || state == RTCIceConnectionState::Completed)
        markTiming(CallTimingMilestone::iceConnected);
    switch (state) {
    case RTCIceConnectionState::Checking:
        return markBenchmark(Milestone::iceStateChecking);
    case RTCIceConnectionState::Connected:
        return markBenchmark(Milestone::iceStateConnected);
    case RTCIceConnectionState::Completed:
        return markBenchmark(Milestone::iceStateCompleted);
    case RTCIceConnectionState::Failed:
        return markBenchmark(Milestone::iceStateFailed);
    case RTCIceConnectionState::Disconnected:
        return markBenchmark(Milestone::iceStateDisconnected);
    case RTCIceConnectionState::Closed:
        return markBenchmark(Milestone::iceStateClosed);
    // Any other state stamps nothing on the benchmark.
    default:
        return;
    }
}

void Peer::notePeerConnectionTiming(RTCPeerConnectionState state) const
{
    // Only Connected reaches the recorder, as dtlsConnected; the other states go only to the
    // benchmark.
    if (state == RTCPeerConnectionState::Connected)
        markTiming(CallTimingMilestone::dtlsConnected);
    switch (state) {
    case RTCPeerConnectionState::Connecting:
        return markBenchmark(Milestone::peerStateConnecting);
    case RTCPeerConnectionState::Connected:
        // Connected is where the benchmark stops: it is stamped and then ended in one step. The
        // isActive check means an inactive benchmark is neither marked nor ended.
        if (CallTimingBenchmark::shared().isActive()) {
            CallTimingBenchmark::shared().mark(QString::fromLatin1(Milestone::peerStateConnected));
            CallTimingBenchmark::shared().end();
        }
        return;
    case RTCPeerConnectionState::Disconnected:
        return markBenchmark(Milestone::peerStateDisconnected);
    case RTCPeerConnectionState::Failed:
        return markBenchmark(Milestone::peerStateFailed);
    case RTCPeerConnectionState::Closed:
        return markBenchmark(Milestone::peerStateClosed);
    default:
        return;
    }
}

void Peer::noteIceGatheringTiming(RTCIceGatheringState state) const
{
    // No default: each of the three gathering states is handled. Gathering and Complete also mark
    // the recorder, while New marks only the benchmark.
    switch (state) {
    case RTCIceGatheringState::New:
        return markBenchmark(Milestone::iceGatheringNew);
    case RTCIceGatheringState::Gathering:
        markTiming(CallTimingMilestone::iceGatheringStarted);
        return markBenchmark(Milestone::iceGatheringGathering);
    case RTCIceGatheringState::Complete:
        markTiming(CallTimingMilestone::iceGatheringComplete);
        return markBenchmark(Milestone::iceGatheringComplete);
    }
}

} // namespace halyard
