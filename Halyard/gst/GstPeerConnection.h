#pragma once

#include <Halyard/gst/GstEngineOptions.h>
#include <Halyard/gst/GstPipelineAccess.h>
#include <Halyard/rtc/RTCPeerConnection.h>

#include <QStringList>

#include <memory>

namespace halyard {

class GstAudioSession;

// A peer connection on GStreamer's webrtcbin: one pipeline holding webrtcbin, a capture branch
// (source, echo cancelling, mute, level, then the negotiated encoder) and a playback branch (the
// decoders of received streams mixed into the echo probe and the sink).
//
// Every webrtcbin signal and promise reply is copied on its GStreamer thread and handed to the
// thread that created the connection with a queued call, which finds the connection through a weak
// reference and does nothing once it is gone, or once the connection is closed. close() and the
// destructor hand the pipeline to the connection's worker (PipelineWorker), which sends the DTLS close
// alerts, brings the pipeline to NULL and releases it: stopping may block for as long as a sound server
// keeps a sink waiting, and never holds up this thread. What GStreamer's threads use stays with the
// worker until the pipeline has stopped.
//
// An error of the pipeline (a microphone that cannot be opened, among others) fails the connection
// for good: it stays failed, and every later offer, answer or description ends with the reason.
// Every engine error is written to the log.
class GstPeerConnection final : public RTCPeerConnection {
public:
    // A connection that follows `session` (none: sound always flows).
    static std::shared_ptr<GstPeerConnection> create(const GstEngineOptions& options,
        std::shared_ptr<GstAudioSession> session, const RTCConfiguration& configuration,
        const RTCMediaConstraints& constraints, std::weak_ptr<RTCPeerConnectionDelegate> delegate);
    ~GstPeerConnection() override;
    // The elements a connection's pipeline is built from with `options`, every codec's among them, and
    // those webrtcbin builds inside itself for the transport.
    static QStringList elementNames(const GstEngineOptions& options);

    GstPeerConnection(const GstPeerConnection&) = delete;
    GstPeerConnection& operator=(const GstPeerConnection&) = delete;

    void setDelegate(std::weak_ptr<RTCPeerConnectionDelegate> delegate) override;
    std::shared_ptr<RTCPeerConnectionDelegate> delegate() const override;
    void offerForConstraints(
        const RTCMediaConstraints& constraints, SessionDescriptionHandler completionHandler) override;
    void answerForConstraints(
        const RTCMediaConstraints& constraints, SessionDescriptionHandler completionHandler) override;
    void setLocalDescription(
        const RTCSessionDescription& description, ErrorHandler completionHandler) override;
    void setRemoteDescription(
        const RTCSessionDescription& description, ErrorHandler completionHandler) override;
    std::optional<RTCSessionDescription> localDescription() const override;
    std::optional<RTCSessionDescription> remoteDescription() const override;
    void addIceCandidate(const RTCIceCandidate& candidate, ErrorHandler completionHandler) override;
    std::shared_ptr<RTCRtpSender> addTrack(
        std::shared_ptr<RTCMediaStreamTrack> track, const QStringList& streamIds) override;
    QList<std::shared_ptr<RTCRtpTransceiver>> transceivers() const override;
    RTCConfiguration configuration() const override;
    RTCSignalingState signalingState() const override;
    RTCIceConnectionState iceConnectionState() const override;
    RTCPeerConnectionState connectionState() const override;
    RTCIceGatheringState iceGatheringState() const override;
    void statisticsWithCompletionHandler(StatisticsHandler completionHandler) override;
    bool supportsIceRestart() const override { return false; }
    void resetAudioDevices() override;
    void close() override;

    struct Impl;

private:
    friend GstElement* pipelineOf(RTCPeerConnection& connection);
    GstPeerConnection();

    std::shared_ptr<Impl> d;
};

} // namespace halyard
