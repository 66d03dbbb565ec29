#pragma once

#include <Halyard/rtc/RTCIceCandidate.h>
#include <Halyard/rtc/RTCIceCandidateErrorEvent.h>
#include <Halyard/rtc/RTCTypes.h>

#include <QList>

#include <memory>

namespace halyard {

class RTCDataChannel;
class RTCMediaStream;
class RTCPeerConnection;

// What a peer connection reports. Every method is called on the thread that created the connection
// (the main thread), never after the connection was closed, and only while the delegate still lives.
class RTCPeerConnectionDelegate {
public:
    virtual ~RTCPeerConnectionDelegate() = default;

    virtual void didChangeSignalingState(RTCPeerConnection& connection, RTCSignalingState state);
    virtual void didAddStream(RTCPeerConnection& connection, std::shared_ptr<RTCMediaStream> stream);
    virtual void didRemoveStream(RTCPeerConnection& connection, std::shared_ptr<RTCMediaStream> stream);
    virtual void shouldNegotiate(RTCPeerConnection& connection);
    virtual void didChangeIceConnectionState(RTCPeerConnection& connection, RTCIceConnectionState state);
    virtual void didChangeConnectionState(RTCPeerConnection& connection, RTCPeerConnectionState state);
    virtual void didChangeIceGatheringState(RTCPeerConnection& connection, RTCIceGatheringState state);
    virtual void didGenerateIceCandidate(RTCPeerConnection& connection, const RTCIceCandidate& candidate);
    virtual void didFailToGatherIceCandidate(
        RTCPeerConnection& connection, const RTCIceCandidateErrorEvent& event);
    virtual void didRemoveIceCandidates(
        RTCPeerConnection& connection, const QList<RTCIceCandidate>& candidates);
    virtual void didOpenDataChannel(RTCPeerConnection& connection, std::shared_ptr<RTCDataChannel> channel);
};

} // namespace halyard
