#pragma once

#include <Halyard/rtc/RTCError.h>
#include <Halyard/rtc/RTCTypes.h>

#include <memory>

namespace halyard {

class Call;

// What a call tells the voice client's recovery about its media path: the watcher that decides between
// an ICE restart, a probe of the signalling and a reconnect with re-attachment. A call reaches it
// through its delegate (CallProtocol::signalingHealthMonitor) and hands itself over with each event.
// Everything runs on the main thread.
class CallRecoveryMonitor {
public:
    virtual ~CallRecoveryMonitor() = default;

    // The call's ICE connection failed.
    virtual void iceFailed(const std::shared_ptr<Call>& call) = 0;
    // Every state change of the call's peer connection while the call is supervised.
    virtual void peerConnectionStateChanged(const std::shared_ptr<Call>& call, RTCPeerConnectionState state)
        = 0;
    // The far end's answer to the call's ICE-restart offer is applied.
    virtual void iceRestartAnswerApplied(const std::shared_ptr<Call>& call) = 0;
    // The call's ICE restart failed after its request was accepted (no answer, a bad one).
    virtual void iceRestartFailed(const std::shared_ptr<Call>& call, const RTCError& error) = 0;
};

} // namespace halyard
