#pragma once

#include <Halyard/gst/GstEngineOptions.h>
#include <Halyard/rtc/RTCPeerConnectionFactory.h>

namespace halyard {

// Initialises the GStreamer engine for the process; safe to call more than once.
void RTCInitializeSSL();

// The peer-connection factory of the GStreamer engine.
class GstPeerConnectionFactory final : public RTCPeerConnectionFactory {
public:
    explicit GstPeerConnectionFactory(GstEngineOptions options = {});

    const GstEngineOptions& options() const { return m_options; }

    std::shared_ptr<RTCPeerConnection> peerConnectionWithConfiguration(const RTCConfiguration& configuration,
        const RTCMediaConstraints& constraints, std::weak_ptr<RTCPeerConnectionDelegate> delegate) override;
    std::shared_ptr<RTCMediaStream> mediaStreamWithStreamId(const QString& streamId) override;
    std::shared_ptr<RTCAudioSource> audioSourceWithConstraints(
        const RTCMediaConstraints& constraints) override;
    std::shared_ptr<RTCAudioTrack> audioTrackWithSource(
        std::shared_ptr<RTCAudioSource> source, const QString& trackId) override;
    RTCRtpCapabilities rtpSenderCapabilitiesForKind(const QString& kind) const override;

private:
    GstEngineOptions m_options;
};

} // namespace halyard
