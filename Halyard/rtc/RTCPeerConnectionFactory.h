#pragma once

#include <Halyard/rtc/RTCConfiguration.h>
#include <Halyard/rtc/RTCMediaConstraints.h>
#include <Halyard/rtc/RTCRtpCodecCapability.h>

#include <QString>

#include <memory>

namespace halyard {

class RTCAudioSession;
class RTCAudioSource;
class RTCAudioTrack;
class RTCMediaStream;
class RTCPeerConnection;
class RTCPeerConnectionDelegate;

// Makes peer connections and the local media they send.
class RTCPeerConnectionFactory {
public:
    virtual ~RTCPeerConnectionFactory() = default;

    virtual std::shared_ptr<RTCPeerConnection> peerConnectionWithConfiguration(
        const RTCConfiguration& configuration, const RTCMediaConstraints& constraints,
        std::weak_ptr<RTCPeerConnectionDelegate> delegate)
        = 0;
    virtual std::shared_ptr<RTCMediaStream> mediaStreamWithStreamId(const QString& streamId) = 0;
    virtual std::shared_ptr<RTCAudioSource> audioSourceWithConstraints(const RTCMediaConstraints& constraints)
        = 0;
    virtual std::shared_ptr<RTCAudioTrack> audioTrackWithSource(
        std::shared_ptr<RTCAudioSource> source, const QString& trackId)
        = 0;

    // The codecs the engine can send for a kind ("audio"); empty for any other kind.
    virtual RTCRtpCapabilities rtpSenderCapabilitiesForKind(const QString& kind) const = 0;

    // The audio session that every connection of this engine follows.
    virtual std::shared_ptr<RTCAudioSession> audioSession() const = 0;
};

// The process's one engine factory (the GStreamer engine), initialised on first use.
std::shared_ptr<RTCPeerConnectionFactory> defaultPeerConnectionFactory();

} // namespace halyard
