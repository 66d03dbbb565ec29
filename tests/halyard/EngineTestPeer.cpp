/*
 * Builds real engine peer connections for tests and drives them as blocking calls. Each
 * asynchronous engine call gets its callback from a Completion, and the Qt event loop then runs
 * until that callback fires or the wait times out. RecordingDelegate appends every delegate event
 * to its lists and clears allOnMainThread if any event arrives off the application thread. make
 * wires one factory, delegate, connection and audio track together, and connectPeers runs offer,
 * local description, gathering, remote description and answer in that order on two such peers. The
 * statistics helpers read levels and packet counts from fresh reports.
 */
#include "EngineTestPeer.h"

#include <Halyard/rtc/RTCRtpTransceiver.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

namespace halyard::test {

void RecordingDelegate::noteThread()
{
    // The flag only ever goes from true to false, so one event on another thread leaves it false
    // for the rest of the test. This needs a QCoreApplication to exist.
    allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void RecordingDelegate::didChangeSignalingState(RTCPeerConnection&, RTCSignalingState state)
{
    noteThread();
    signalingStates.append(state);
}

void RecordingDelegate::didAddStream(RTCPeerConnection&, std::shared_ptr<RTCMediaStream> stream)
{
    noteThread();
    streams.append(std::move(stream));
}

void RecordingDelegate::shouldNegotiate(RTCPeerConnection&)
{
    noteThread();
    ++negotiationNeeded;
}

void RecordingDelegate::didChangeIceConnectionState(RTCPeerConnection&, RTCIceConnectionState state)
{
    noteThread();
    iceConnectionStates.append(state);
}

void RecordingDelegate::didChangeConnectionState(RTCPeerConnection&, RTCPeerConnectionState state)
{
    noteThread();
    connectionStates.append(state);
}

void RecordingDelegate::didChangeIceGatheringState(RTCPeerConnection&, RTCIceGatheringState state)
{
    noteThread();
    gatheringStates.append(state);
}

void RecordingDelegate::didGenerateIceCandidate(RTCPeerConnection&, const RTCIceCandidate& candidate)
{
    noteThread();
    candidates.append(candidate);
}

GstEngineOptions EngineTestPeer::loopbackOptions(GstEngineOptions::AudioInput input)
{
    GstEngineOptions options;
    options.audioInput = input;
    options.audioOutput = GstEngineOptions::AudioOutput::Discard;
    options.loopbackOnly = true;
    return options;
}

EngineTestPeer EngineTestPeer::make(GstEngineOptions options, RTCConfiguration configuration)
{
    EngineTestPeer peer;
    // Each peer gets its own factory, so options such as the audio input can differ between caller
    // and callee.
    peer.factory = std::make_shared<GstPeerConnectionFactory>(options);
    peer.delegate = std::make_shared<RecordingDelegate>();
    RTCMediaConstraints constraints;
    constraints.optional.insert(QString::fromLatin1(kRTCMediaConstraintsDtlsSrtpKeyAgreement),
        QString::fromLatin1(kRTCMediaConstraintsValueTrue));
    peer.connection
        = peer.factory->peerConnectionWithConfiguration(configuration, constraints, peer.delegate);
    // The stream serves only to hold the track and supply its id; the connection learns of it
    // through the id list passed to addTrack.
    auto stream = peer.factory->mediaStreamWithStreamId(QStringLiteral("test-stream"));
    peer.track = peer.factory->audioTrackWithSource(
        peer.factory->audioSourceWithConstraints({}), QStringLiteral("audio0"));
    stream->addAudioTrack(peer.track);
    peer.connection->addTrack(peer.track, {stream->streamId()});
    return peer;
}

void EngineTestPeer::preferCodecs(const QList<RTCRtpCodecCapability>& codecs)
{
    // Only the first audio transceiver gets the preferences, and with no audio transceiver the
    // call does nothing. Codec preferences shape later offers and answers, so call this before
    // offer().
    for (const auto& transceiver : connection->transceivers()) {
        if (transceiver->mediaType() == RTCRtpMediaType::Audio) {
            transceiver->setCodecPreferences(codecs);
            return;
        }
    }
}

RTCPeerConnection::SessionDescriptionHandler descriptionHandler(
    const Completion<DescriptionResult>& completion)
{
    // The two handler arguments are packed into one pair because a Completion carries a single
    // value.
    return [deliver = completion.deliver()](
               std::optional<RTCSessionDescription> description, std::optional<RTCError> error) {
        deliver({std::move(description), std::move(error)});
    };
}

namespace {

RTCMediaConstraints audioOnly()
{
    RTCMediaConstraints constraints;
    constraints.mandatory.insert(QString::fromLatin1(kRTCMediaConstraintsOfferToReceiveAudio),
        QString::fromLatin1(kRTCMediaConstraintsValueTrue));
    constraints.mandatory.insert(QString::fromLatin1(kRTCMediaConstraintsOfferToReceiveVideo),
        QString::fromLatin1(kRTCMediaConstraintsValueFalse));
    return constraints;
}

template <typename Start> std::optional<RTCSessionDescription> waitForDescription(Start start)
{
    const Completion<DescriptionResult> completion;
    start(descriptionHandler(completion));
    (void)completion.wait();
    return completion.value().first;
}

template <typename Start> std::optional<RTCError> waitForError(Start start)
{
    const Completion<std::optional<RTCError>> completion;
    start(completion.deliver());
    // Here nullopt means success, so a timeout must become an explicit error (code -1); otherwise
    // it would pass as a successful set.
    if (!completion.wait())
        return RTCError {QStringLiteral("test"), -1, QStringLiteral("timed out")};
    return completion.value();
}

} // namespace

std::optional<RTCSessionDescription> EngineTestPeer::offer(const RTCMediaConstraints& constraints)
{
    // A set with an empty mandatory map is replaced whole by audioOnly, so any optional entries it
    // had are dropped. offer() with no argument asks to receive audio but not video.
    const RTCMediaConstraints used = constraints.mandatory.isEmpty() ? audioOnly() : constraints;
    // Capturing `used` by reference is fine because waitForDescription calls the lambda before it
    // returns.
    return waitForDescription([this, &used](RTCPeerConnection::SessionDescriptionHandler handler) {
        connection->offerForConstraints(used, std::move(handler));
    });
}

std::optional<RTCSessionDescription> EngineTestPeer::answer()
{
    return waitForDescription([this](RTCPeerConnection::SessionDescriptionHandler handler) {
        connection->answerForConstraints(audioOnly(), std::move(handler));
    });
}

std::optional<RTCError> EngineTestPeer::setLocal(const RTCSessionDescription& description)
{
    return waitForError([this, &description](RTCPeerConnection::ErrorHandler handler) {
        connection->setLocalDescription(description, std::move(handler));
    });
}

std::optional<RTCError> EngineTestPeer::setRemote(const RTCSessionDescription& description)
{
    return waitForError([this, &description](RTCPeerConnection::ErrorHandler handler) {
        connection->setRemoteDescription(description, std::move(handler));
    });
}

bool EngineTestPeer::waitForGatheringComplete(int timeoutMs)
{
    // qWaitFor keeps processing events until the state matches, and returns false after timeoutMs.
    return QTest::qWaitFor(
        [this] { return connection->iceGatheringState() == RTCIceGatheringState::Complete; }, timeoutMs);
}

bool EngineTestPeer::waitForConnected(int timeoutMs)
{
    return QTest::qWaitFor(
        [this] { return connection->connectionState() == RTCPeerConnectionState::Connected; }, timeoutMs);
}

RTCStatisticsReport EngineTestPeer::statistics()
{
    const Completion<RTCStatisticsReport> completion;
    connection->statisticsWithCompletionHandler(completion.deliver());
    (void)completion.wait();
    return completion.value();
}

std::optional<double> EngineTestPeer::audioLevel(const QString& type)
{
    // Every call fetches a new report; only the first entry of the type that has an audioLevel key
    // counts.
    for (const RTCStatistics& entry : statistics().statistics) {
        if (entry.type == type && entry.values.contains(QStringLiteral("audioLevel")))
            return entry.values.value(QStringLiteral("audioLevel")).toDouble();
    }
    return std::nullopt;
}

bool EngineTestPeer::waitForReceivedLevel(double level, bool rising, int timeoutMs)
{
    return QTest::qWaitFor(
        [this, level, rising] {
            const std::optional<double> current = audioLevel(QStringLiteral("inbound-rtp"));
            // No reading counts as not yet passed in either direction, so a falling wait on a peer
            // without an inbound stream runs to its timeout.
            return current && (rising ? *current > level : *current < level);
        },
        timeoutMs);
}

qint64 EngineTestPeer::packetsReceived()
{
    for (const RTCStatistics& entry : statistics().statistics) {
        // If the first inbound-rtp entry lacks packetsReceived, the empty value converts to 0
        // rather than -1.
        if (entry.type == QLatin1String("inbound-rtp"))
            return entry.values.value(QStringLiteral("packetsReceived")).toLongLong();
    }
    return -1;
}

bool connectPeers(EngineTestPeer& caller, EngineTestPeer& callee, QString* offerSdp, QString* answerSdp)
{
    const std::optional<RTCSessionDescription> offer = caller.offer();
    // setLocal returns an error on failure, so a present optional means the step failed.
    if (!offer || caller.setLocal(*offer) || !caller.waitForGatheringComplete())
        return false;
    // The connection's current local description is read instead of `offer`, because it is taken
    // after gathering and so includes the candidates.
    const std::optional<RTCSessionDescription> gatheredOffer = caller.connection->localDescription();
    if (!gatheredOffer || callee.setRemote(*gatheredOffer))
        return false;
    // The SDP outputs are written only once their stage succeeds; an early false leaves them
    // untouched.
    if (offerSdp)
        *offerSdp = gatheredOffer->sdp;
    const std::optional<RTCSessionDescription> answer = callee.answer();
    if (!answer || callee.setLocal(*answer) || !callee.waitForGatheringComplete())
        return false;
    const std::optional<RTCSessionDescription> gatheredAnswer = callee.connection->localDescription();
    if (!gatheredAnswer || caller.setRemote(*gatheredAnswer))
        return false;
    if (answerSdp)
        *answerSdp = gatheredAnswer->sdp;
    // The callee is checked only after the caller connects, and each wait gets its own 5000 ms, so
    // this can take up to 10 s.
    return caller.waitForConnected() && callee.waitForConnected();
}

RTCRtpCodecCapability codec(const QString& mimeType, int clockRate)
{
    RTCRtpCodecCapability capability;
    capability.mimeType = mimeType;
    capability.clockRate = clockRate;
    return capability;
}

} // namespace halyard::test
