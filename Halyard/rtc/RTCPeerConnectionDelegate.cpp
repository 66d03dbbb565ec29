/*
 * Gives every peer-connection delegate event an empty default body, so a subclass compiles without
 * overriding any of them and each report it does not handle simply does nothing. The stream and
 * data-channel events take their shared pointer by value, so even an empty default holds a
 * reference to that object for the length of the call. The connection and event arguments stay
 * unnamed because no default reads them.
 */
#include <Halyard/rtc/RTCPeerConnectionDelegate.h>

namespace halyard {

// A delegate overrides the events it wants; the others are ignored.

void RTCPeerConnectionDelegate::didChangeSignalingState(RTCPeerConnection&, RTCSignalingState) { }
void RTCPeerConnectionDelegate::didAddStream(RTCPeerConnection&, std::shared_ptr<RTCMediaStream>) { }
void RTCPeerConnectionDelegate::didRemoveStream(RTCPeerConnection&, std::shared_ptr<RTCMediaStream>) { }
void RTCPeerConnectionDelegate::shouldNegotiate(RTCPeerConnection&) { }
void RTCPeerConnectionDelegate::didChangeIceConnectionState(RTCPeerConnection&, RTCIceConnectionState) { }
void RTCPeerConnectionDelegate::didChangeConnectionState(RTCPeerConnection&, RTCPeerConnectionState) { }
void RTCPeerConnectionDelegate::didChangeIceGatheringState(RTCPeerConnection&, RTCIceGatheringState) { }
void RTCPeerConnectionDelegate::didGenerateIceCandidate(RTCPeerConnection&, const RTCIceCandidate&) { }
void RTCPeerConnectionDelegate::didFailToGatherIceCandidate(
    RTCPeerConnection&, const RTCIceCandidateErrorEvent&)
{
}
void RTCPeerConnectionDelegate::didRemoveIceCandidates(RTCPeerConnection&, const QList<RTCIceCandidate>&) { }
void RTCPeerConnectionDelegate::didOpenDataChannel(RTCPeerConnection&, std::shared_ptr<RTCDataChannel>) { }

} // namespace halyard
