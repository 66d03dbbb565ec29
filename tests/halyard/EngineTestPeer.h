#pragma once

#include <Halyard/gst/GstPeerConnectionFactory.h>
#include <Halyard/rtc/RTCAudioTrack.h>
#include <Halyard/rtc/RTCMediaStream.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/rtc/RTCPeerConnectionDelegate.h>

#include <QList>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace halyard::test {

// Linear audio levels: a test tone is well above the first, silence well under the second.
inline constexpr double kMinus30Dbfs = 0.0316;
inline constexpr double kMinus60Dbfs = 0.001;
// What a muted line may still carry: the codec's tail of the sound before the mute can end near the
// second; a tone that gets through (−20 dBFS) is ten times above this.
inline constexpr double kMinus40Dbfs = 0.01;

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

// What a completion handed over, in a state it shares with the test: when a wait gives up first, a
// late completion writes there, never into the stack frame of a function that has returned.
template <typename T> class Completion {
public:
    // The function to hand to the engine: it stores the value and marks the completion done.
    std::function<void(T)> deliver() const
    {
        return [state = m_state](T value) {
            state->value = std::move(value);
            state->done = true;
        };
    }
    bool wait(int timeoutMs = 5000) const
    {
        return QTest::qWaitFor([state = m_state] { return state->done; }, timeoutMs);
    }
    bool done() const { return m_state->done; }
    const T& value() const { return m_state->value; }

private:
    struct State {
        bool done = false;
        T value {};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A description completion's two arguments.
using DescriptionResult = std::pair<std::optional<RTCSessionDescription>, std::optional<RTCError>>;

// A session description handler that delivers into `completion`.
RTCPeerConnection::SessionDescriptionHandler descriptionHandler(
    const Completion<DescriptionResult>& completion);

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
    // Polls the statistics until the received level passes `level` (or falls under it, when `rising`
    // is false), so that a slow start does not fail the test.
    bool waitForReceivedLevel(double level, bool rising, int timeoutMs = 4000);
    // The received RTP packets so far; -1 before there is a received stream.
    qint64 packetsReceived();
};

// Offer, answer and candidates the traditional way (each description waits for its gathering),
// then waits until both ends are connected.
bool connectPeers(EngineTestPeer& caller, EngineTestPeer& callee, QString* offerSdp = nullptr,
    QString* answerSdp = nullptr);

// The codec capability of the engine for a mime type ("audio/G722").
RTCRtpCodecCapability codec(const QString& mimeType, int clockRate);

} // namespace halyard::test
