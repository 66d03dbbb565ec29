#pragma once

#include <Halyard/rtc/RTCTypes.h>

#include <QString>

// The names by which log lines and call reports show the engine's states.
namespace halyard {

// "stable", "have-local-offer", "have-local-pr-answer", "have-remote-offer", "have-remote-pr-answer",
// "closed"; "unknown" for any other value.
QString stateName(RTCSignalingState state);
// "new", "checking", "connected", "completed", "failed", "disconnected", "closed", "count"; else "unknown".
QString stateName(RTCIceConnectionState state);
// "new", "connecting", "connected", "disconnected", "failed", "closed"; else "unknown".
QString stateName(RTCPeerConnectionState state);
// "new", "gathering", "complete"; else "unknown".
QString stateName(RTCIceGatheringState state);

} // namespace halyard
