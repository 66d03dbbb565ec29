#pragma once

// Small enumerations of the WebRTC engine interface. The raw values are the engine's own numbering,
// which the peer, the supervision and the diagnostics name states by.

namespace halyard {

enum class RTCSdpType { Offer = 0, PrAnswer = 1, Answer = 2 };

enum class RTCSignalingState {
    Stable = 0,
    HaveLocalOffer = 1,
    HaveLocalPrAnswer = 2,
    HaveRemoteOffer = 3,
    HaveRemotePrAnswer = 4,
    Closed = 5,
};

enum class RTCIceConnectionState {
    New = 0,
    Checking = 1,
    Connected = 2,
    Completed = 3,
    Failed = 4,
    Disconnected = 5,
    Closed = 6,
    Count = 7,
};

enum class RTCPeerConnectionState {
    New = 0,
    Connecting = 1,
    Connected = 2,
    Disconnected = 3,
    Failed = 4,
    Closed = 5,
};

enum class RTCIceGatheringState { New = 0, Gathering = 1, Complete = 2 };

enum class RTCSdpSemantics { PlanB = 0, UnifiedPlan = 1 };
enum class RTCBundlePolicy { Balanced = 0, MaxCompat = 1, MaxBundle = 2 };
enum class RTCIceTransportPolicy { None = 0, Relay = 1, NoHost = 2, All = 3 };
enum class RTCRtcpMuxPolicy { Negotiate = 0, Require = 1 };
enum class RTCContinualGatheringPolicy { GatherOnce = 0, GatherContinually = 1 };
enum class RTCTlsCertPolicy { Secure = 0, InsecureNoCheck = 1 };

enum class RTCRtpMediaType { Audio = 0, Video = 1, Data = 2 };
enum class RTCMediaStreamTrackState { Live = 0, Ended = 1 };

inline constexpr char kRTCMediaStreamTrackKindAudio[] = "audio";

} // namespace halyard
