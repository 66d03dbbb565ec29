#pragma once

#include <Halyard/gst/GstEngineOptions.h>
#include <Halyard/rtc/RTCPeerConnectionFactory.h>

#include <memory>

namespace halyard {

class GstAudioSession;

// Initialises the GStreamer engine for the process; safe to call more than once.
void RTCInitializeSSL();

// The peer-connection factory of the GStreamer engine. Its connections share its audio session,
// which watches the desktop's devices when they play to the speaker or record the microphone.
class GstPeerConnectionFactory final : public RTCPeerConnectionFactory {
public:
    explicit GstPeerConnectionFactory(GstEngineOptions options = {});
    ~GstPeerConnectionFactory() override;

    const GstEngineOptions& options() const { return m_options; }

    std::shared_ptr<RTCPeerConnection> peerConnectionWithConfiguration(const RTCConfiguration& configuration,
        const RTCMediaConstraints& constraints, std::weak_ptr<RTCPeerConnectionDelegate> delegate) override;
    std::shared_ptr<RTCMediaStream> mediaStreamWithStreamId(const QString& streamId) override;
    std::shared_ptr<RTCAudioSource> audioSourceWithConstraints(
        const RTCMediaConstraints& constraints) override;
    std::shared_ptr<RTCAudioTrack> audioTrackWithSource(
        std::shared_ptr<RTCAudioSource> source, const QString& trackId) override;
    RTCRtpCapabilities rtpSenderCapabilitiesForKind(const QString& kind) const override;
    std::shared_ptr<RTCAudioSession> audioSession() const override;

private:
    GstEngineOptions m_options;
    std::shared_ptr<GstAudioSession> m_audioSession;
};

} // namespace halyard
