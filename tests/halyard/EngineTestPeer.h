#pragma once

#include <Halyard/gst/GstPeerConnectionFactory.h>
#include <Halyard/rtc/RTCAudioTrack.h>
#include <Halyard/rtc/RTCMediaStream.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/rtc/RTCPeerConnectionDelegate.h>

#include <QList>

#include <memory>
#include <optional>

namespace halyard::test {

// Records every event of a connection, and whether each came on the main thread.
class RecordingDelegate final : public RTCPeerConnectionDelegate {
public:
    QList<RTCSignalingState> signalingStates;
    QList<RTCIceConnectionState> iceConnectionStates;
    QList<RTCPeerConnectionState> connectionStates;
    QList<RTCIceGatheringState> gatheringStates;
    QList<RTCIceCandidate> candidates;
    QList<std::shared_ptr<RTCMediaStream>> streams;
    int negotiationNeeded = 0;
    bool allOnMainThread = true;

    void didChangeSignalingState(RTCPeerConnection&, RTCSignalingState state) override;
    void didAddStream(RTCPeerConnection&, std::shared_ptr<RTCMediaStream> stream) override;
    void shouldNegotiate(RTCPeerConnection&) override;
    void didChangeIceConnectionState(RTCPeerConnection&, RTCIceConnectionState state) override;
    void didChangeConnectionState(RTCPeerConnection&, RTCPeerConnectionState state) override;
    void didChangeIceGatheringState(RTCPeerConnection&, RTCIceGatheringState state) override;
    void didGenerateIceCandidate(RTCPeerConnection&, const RTCIceCandidate& candidate) override;

private:
    void noteThread();
};

// One real peer connection of the GStreamer engine with a local audio track, as a call's peer
// builds it, and blocking helpers that run the event loop until the engine answers.
struct EngineTestPeer {
    std::shared_ptr<GstPeerConnectionFactory> factory;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<RTCPeerConnection> connection;
    std::shared_ptr<RTCAudioTrack> track;

    // A peer on 127.0.0.1 that plays a tone (or silence) and discards what it receives.
    static GstEngineOptions loopbackOptions(
        GstEngineOptions::AudioInput input = GstEngineOptions::AudioInput::TestTone);
    static EngineTestPeer make(GstEngineOptions options, RTCConfiguration configuration = {});
    static EngineTestPeer make() { return make(loopbackOptions()); }

    void preferCodecs(const QList<RTCRtpCodecCapability>& codecs);
    std::optional<RTCSessionDescription> offer(const RTCMediaConstraints& constraints = {});
    std::optional<RTCSessionDescription> answer();
    std::optional<RTCError> setLocal(const RTCSessionDescription& description);
    std::optional<RTCError> setRemote(const RTCSessionDescription& description);
    bool waitForGatheringComplete(int timeoutMs = 5000);
    bool waitForConnected(int timeoutMs = 5000);
    RTCStatisticsReport statistics();
    // The linear audio level of the first entry of a type ("inbound-rtp", "media-source"), or none.
    std::optional<double> audioLevel(const QString& type);
};

// Offer, answer and candidates the traditional way (each description waits for its gathering),
// then waits until both ends are connected.
bool connectPeers(EngineTestPeer& caller, EngineTestPeer& callee, QString* offerSdp = nullptr,
    QString* answerSdp = nullptr);

// The codec capability of the engine for a mime type ("audio/G722").
RTCRtpCodecCapability codec(const QString& mimeType, int clockRate);

} // namespace halyard::test
