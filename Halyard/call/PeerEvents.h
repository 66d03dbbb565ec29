#pragma once

#include <Halyard/rtc/RTCIceCandidate.h>
#include <Halyard/rtc/RTCIceCandidateErrorEvent.h>
#include <Halyard/rtc/RTCTypes.h>

#include <QList>

#include <functional>
#include <memory>

namespace halyard {

class RTCDataChannel;
class RTCMediaStream;
class RTCPeerConnection;

// The closures through which a Peer passes its connection's events on: the statistics reporter,
// the call's supervision and the call's report log each install their own. Each runs on the main
// thread, when installed.
struct PeerEvents {
    // Statistics reporter.
    std::function<void(RTCSignalingState, RTCPeerConnection&)> onSignalingStateChange;
    std::function<void(std::shared_ptr<RTCMediaStream>)> onAddStream;
    std::function<void(std::shared_ptr<RTCMediaStream>)> onRemoveStream;
    std::function<void()> onNegotiationNeeded;
    std::function<void(RTCIceConnectionState)> onIceConnectionChange;
    std::function<void(RTCIceGatheringState)> onIceGatheringChange;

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

    // Statistics reporter.
    std::function<void(const RTCIceCandidate&)> onIceCandidate;
    std::function<void(const QList<RTCIceCandidate>&)> onRemoveIceCandidates;
    std::function<void(std::shared_ptr<RTCDataChannel>)> onDataChannel;
};

} // namespace halyard
