#pragma once

#include <Halyard/rtc/RTCIceServer.h>
#include <Halyard/rtc/RTCTypes.h>

#include <QList>

namespace halyard {

// The settings of one peer connection.
struct RTCConfiguration {
    QList<RTCIceServer> iceServers;
    RTCSdpSemantics sdpSemantics = RTCSdpSemantics::UnifiedPlan;
    RTCBundlePolicy bundlePolicy = RTCBundlePolicy::Balanced;
    RTCIceTransportPolicy iceTransportPolicy = RTCIceTransportPolicy::All;
    RTCRtcpMuxPolicy rtcpMuxPolicy = RTCRtcpMuxPolicy::Require;
    RTCContinualGatheringPolicy continualGatheringPolicy = RTCContinualGatheringPolicy::GatherOnce;
    int iceCandidatePoolSize = 0;
    int rtcpAudioReportIntervalMs = 5000;
    int rtcpVideoReportIntervalMs = 1000;

    friend bool operator==(const RTCConfiguration&, const RTCConfiguration&) = default;
};

} // namespace halyard
