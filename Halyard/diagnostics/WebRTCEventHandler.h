#pragma once

#include <Halyard/rtc/RTCIceCandidate.h>
#include <Halyard/rtc/RTCTypes.h>

#include <QList>

#include <functional>
#include <memory>

namespace halyard {

class RTCDataChannel;
class RTCMediaStream;
class RTCPeerConnection;

// The events of a peer connection that a peer passes on to whoever installed a closure for them:
// the statistics reporter sets six of them. A peer calls each, when set, from the matching event of
// its connection, on the main thread.
struct WebRTCEventHandler {
    std::function<void(RTCSignalingState, RTCPeerConnection&)> onSignalingStateChange;
    std::function<void(std::shared_ptr<RTCMediaStream>)> onAddStream;
    std::function<void(std::shared_ptr<RTCMediaStream>)> onRemoveStream;
    std::function<void()> onNegotiationNeeded;
    std::function<void(RTCIceConnectionState)> onIceConnectionChange;
    std::function<void(RTCIceGatheringState)> onIceGatheringChange;
    std::function<void(const RTCIceCandidate&)> onIceCandidate;
    std::function<void(const QList<RTCIceCandidate>&)> onRemoveIceCandidates;
    std::function<void(std::shared_ptr<RTCDataChannel>)> onDataChannel;
};

} // namespace halyard
