#pragma once

#include <Halyard/diagnostics/WebRTCEventHandler.h>
#include <Halyard/rtc/RTCIceCandidate.h>
#include <Halyard/rtc/RTCIceCandidateErrorEvent.h>
#include <Halyard/rtc/RTCTypes.h>

#include <functional>

namespace halyard {

// The closures through which a Peer passes its connection's events on: the statistics reporter
// (those of WebRTCEventHandler), the call's supervision and the call's report log each install their
// own. Each runs on the main thread, when installed.
struct PeerEvents : WebRTCEventHandler {
    // Call supervision.
    std::function<void(RTCIceConnectionState)> onIceConnectionStateChange;
    std::function<void(RTCPeerConnectionState)> onPeerConnectionStateChange;

    // Call report log.
    std::function<void(RTCSignalingState)> onSignalingStateChangeForLog;
    std::function<void(RTCIceGatheringState)> onIceGatheringStateChangeForLog;
    std::function<void(RTCIceConnectionState)> onIceConnectionStateChangeForLog;
    std::function<void(RTCPeerConnectionState)> onPeerConnectionStateChangeForLog;
    std::function<void()> onNegotiationNeededForLog;
    std::function<void(const RTCIceCandidate&)> onIceCandidateForLog;
    std::function<void(const RTCIceCandidateErrorEvent&)> onIceCandidateErrorForLog;
};

} // namespace halyard
