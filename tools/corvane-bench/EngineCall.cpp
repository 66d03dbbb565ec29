/*
 * Places a call between two engine peers in one process through a full offer and answer, running
 * the event loop at each step. Each peer gets a factory, a connection asking for DTLS-SRTP key
 * agreement, and one audio track. place limits the caller to G.722, then creates and applies the
 * offer and waits for ICE gathering so the description carries every candidate. It does the same
 * for the answer, then waits for both ends to be connected. Any step that fails or exceeds its
 * time yields no call.
 */
#include "EngineCall.h"

#include "EventLoop.h"

#include <Halyard/rtc/RTCMediaStream.h>
#include <Halyard/rtc/RTCRtpTransceiver.h>

#include <QElapsedTimer>

using namespace halyard;

namespace {

// The limit applies to each step separately, not to the whole setup.
constexpr int kStepTimeoutMs = 5000;

RTCMediaConstraints audioOnly()
{
    RTCMediaConstraints constraints;
    constraints.mandatory.insert(QString::fromLatin1(kRTCMediaConstraintsOfferToReceiveAudio),
        QString::fromLatin1(kRTCMediaConstraintsValueTrue));
    return constraints;
}

// Each completion writes into state it shares: a late one never writes into a finished frame.
std::optional<RTCSessionDescription> describe(RTCPeerConnection& connection, bool offer)
{
    // done is kept apart from result because an error delivers no description; the wait ends
    // either way, and the result stays empty on failure.
    auto result = std::make_shared<std::optional<RTCSessionDescription>>();
    auto done = std::make_shared<bool>(false);
    auto completion
        = [result, done](std::optional<RTCSessionDescription> description, std::optional<RTCError>) {
              *result = description;
              *done = true;
          };
    if (offer)
        connection.offerForConstraints(audioOnly(), completion);
    else
        connection.answerForConstraints(audioOnly(), completion);
    runUntil([done]() { return *done; }, kStepTimeoutMs);
    return *result;
}

bool apply(RTCPeerConnection& connection, const RTCSessionDescription& description, bool local)
{
    auto failed = std::make_shared<std::optional<bool>>();
    // failed stays empty until the completion runs, so the wait can tell a step not yet finished
    // from one that succeeded.
    auto completion = [failed](std::optional<RTCError> error) { *failed = error.has_value(); };
    if (local)
        connection.setLocalDescription(description, completion);
    else
        connection.setRemoteDescription(description, completion);
    // True only when the completion came within the limit and reported no error.
    return runUntil([failed]() { return failed->has_value(); }, kStepTimeoutMs) && !**failed;
}

// The local description once gathering is complete: with every candidate in it.
std::optional<RTCSessionDescription> gathered(RTCPeerConnection& connection)
{
    // Candidates are not sent separately, so the description is read only once gathering is
    // complete, with all of them included.
    if (!runUntil(
            [&connection]() { return connection.iceGatheringState() == RTCIceGatheringState::Complete; },
            kStepTimeoutMs))
        return std::nullopt;
    return connection.localDescription();
}

} // namespace

EnginePeer EnginePeer::make(const GstEngineOptions& options)
{
    EnginePeer peer;
    peer.factory = std::make_shared<GstPeerConnectionFactory>(options);
    RTCMediaConstraints constraints;
    constraints.optional.insert(QString::fromLatin1(kRTCMediaConstraintsDtlsSrtpKeyAgreement),
        QString::fromLatin1(kRTCMediaConstraintsValueTrue));
    peer.connection = peer.factory->peerConnectionWithConfiguration({}, constraints, {});
    auto stream = peer.factory->mediaStreamWithStreamId(QStringLiteral("bench"));
    peer.track = peer.factory->audioTrackWithSource(
        peer.factory->audioSourceWithConstraints({}), QStringLiteral("audio0"));
    stream->addAudioTrack(peer.track);
    peer.connection->addTrack(peer.track, {stream->streamId()});
    return peer;
}

std::optional<EngineCall> EngineCall::place(
    const GstEngineOptions& callerOptions, const GstEngineOptions& calleeOptions)
{
    EngineCall call;
    call.caller = EnginePeer::make(callerOptions);
    call.callee = EnginePeer::make(calleeOptions);
    // The preference is set before the offer is created, so the offer lists only G.722 with its
    // 8000 RTP clock rate.
    for (const std::shared_ptr<RTCRtpTransceiver>& transceiver : call.caller.connection->transceivers()) {
        RTCRtpCodecCapability g722;
        g722.mimeType = QStringLiteral("audio/G722");
        g722.clockRate = 8000;
        transceiver->setCodecPreferences({g722});
    }
    // The timer starts after both peers are built, so setupMs leaves out factory and connection
    // construction.
    QElapsedTimer clock;
    clock.start();
    RTCPeerConnection& caller = *call.caller.connection;
    RTCPeerConnection& callee = *call.callee.connection;
    const std::optional<RTCSessionDescription> offer = describe(caller, true);
    if (!offer || !apply(caller, *offer, true))
        return std::nullopt;
    const std::optional<RTCSessionDescription> fullOffer = gathered(caller);
    // The callee gets the gathered description rather than the first offer, since that offer may
    // lack candidates.
    if (!fullOffer || !apply(callee, *fullOffer, false))
        return std::nullopt;
    const std::optional<RTCSessionDescription> answer = describe(callee, false);
    if (!answer || !apply(callee, *answer, true))
        return std::nullopt;
    const std::optional<RTCSessionDescription> fullAnswer = gathered(callee);
    if (!fullAnswer || !apply(caller, *fullAnswer, false))
        return std::nullopt;
    const auto connected = [](RTCPeerConnection& connection) {
        return connection.connectionState() == RTCPeerConnectionState::Connected;
    };
    // Both ends must report connected; one side alone does not complete the call.
    if (!runUntil([&caller, &callee, connected]() { return connected(caller) && connected(callee); },
            kStepTimeoutMs))
        return std::nullopt;
    // Example: 123,400,000 ns elapsed gives a setupMs of 123.4.
    call.setupMs = double(clock.nsecsElapsed()) / 1e6;
    return call;
}

void EngineCall::close()
{
    caller.connection->close();
    callee.connection->close();
}

GstEngineOptions loopbackOptions(GstEngineOptions::AudioInput input)
{
    GstEngineOptions options;
    options.audioInput = input;
    // Only the input comes from the caller; received audio is discarded, and every option not set
    // here keeps its default.
    options.audioOutput = GstEngineOptions::AudioOutput::Discard;
    options.loopbackOnly = true;
    return options;
}
