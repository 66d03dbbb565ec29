#include "FakeRTCEngine.h"

#include <QCoreApplication>

namespace halyard::test {

FakeAudioTrack::FakeAudioTrack(QString trackId, std::shared_ptr<RTCAudioSource> source)
    : m_trackId(std::move(trackId))
    , m_source(std::move(source))
{
}

void FakeAudioTrack::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Every call is recorded, including repeats of the current value.
    enabledHistory.append(enabled);
}

void FakeRtpTransceiver::setCodecPreferences(const QList<RTCRtpCodecCapability>& codecs)
{
    m_preferences = codecs;
    preferenceHistory.append(codecs);
}

FakePeerConnection::FakePeerConnection(RTCConfiguration configuration, RTCMediaConstraints constraints)
    : constraints(std::move(constraints))
    , m_configuration(std::move(configuration))
{
}

void FakePeerConnection::complete(std::function<void()> completion)
{
    // Immediate runs the callback before the calling method returns. Queued posts it to the
    // application object, so it runs only once the event loop processes events. Manual holds it in
    // first-in, first-out order.
    switch (this->completion) {
    case Completion::Immediate:
        completion();
        break;
    case Completion::Queued:
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(completion), Qt::QueuedConnection);
        break;
    case Completion::Manual:
        m_pending.push_back(std::move(completion));
        break;
    }
}

void FakePeerConnection::completeNext()
{
    if (m_pending.empty())
        return;
    // The callback is popped before it runs, so one that starts another call can queue a new
    // callback safely; completeAll then runs that one too.
    std::function<void()> next = std::move(m_pending.front());
    m_pending.pop_front();
    next();
}

void FakePeerConnection::completeAll()
{
    while (!m_pending.empty())
        completeNext();
}

RTCSessionDescription FakePeerConnection::generated(RTCSdpType type, bool restart)
{
    // Only a restart raises the generation, so the ufrag, pwd and origin version change just on
    // restart. %2 becomes actpass for offers and active for answers.
    if (restart)
        ++m_iceGeneration;
    const QString sdp
        = QStringLiteral("v=0\r\n"
                         "o=- 1 %1 IN IP4 0.0.0.0\r\n"
                         "s=-\r\n"
                         "t=0 0\r\n"
                         "m=audio 9 UDP/TLS/RTP/SAVPF 9 0\r\n"
                         "c=IN IP4 0.0.0.0\r\n"
                         "a=ice-ufrag:fake%1\r\n"
                         "a=ice-pwd:fakepassword%1\r\n"
                         "a=setup:%2\r\n"
                         "a=mid:audio0\r\n"
                         "a=sendrecv\r\n"
                         "a=rtpmap:9 G722/8000\r\n"
                         "a=rtpmap:0 PCMU/8000\r\n")
              .arg(m_iceGeneration)
              .arg(type == RTCSdpType::Offer ? QStringLiteral("actpass") : QStringLiteral("active"));
    return RTCSessionDescription {type, sdp};
}

void FakePeerConnection::offerForConstraints(
    const RTCMediaConstraints& constraints, SessionDescriptionHandler completionHandler)
{
    // Constraints are logged even when the offer then fails.
    offerConstraints.append(constraints);
    const bool restart = constraints.isTrue(QString::fromLatin1(kRTCMediaConstraintsIceRestart));
    std::optional<RTCSessionDescription> description;
    std::optional<RTCError> error = offerError;
    // An unsupported restart overrides offerError. Otherwise offerError or noDescription yields no
    // description, and a preset offerResult wins over generated SDP. Because of this order, a
    // failed restart or a preset result leaves the generation unchanged.
    if (restart && !iceRestartSupported)
        error = RTCError {
            QStringLiteral("RTCPeerConnection"), 2, QStringLiteral("ICE restart is not supported")};
    else if (!error && !noDescription)
        description = offerResult ? *offerResult : generated(RTCSdpType::Offer, restart);
    // Description and error are captured now, so changing the presets afterwards does not affect a
    // pending callback.
    complete([completionHandler = std::move(completionHandler), description, error]() {
        completionHandler(description, error);
    });
}

void FakePeerConnection::answerForConstraints(
    const RTCMediaConstraints& constraints, SessionDescriptionHandler completionHandler)
{
    answerConstraints.append(constraints);
    std::optional<RTCSessionDescription> description;
    if (!answerError && !noDescription)
        description = answerResult ? *answerResult : generated(RTCSdpType::Answer, false);
    complete([completionHandler = std::move(completionHandler), description, error = answerError]() {
        completionHandler(description, error);
    });
}

void FakePeerConnection::setLocalDescription(
    const RTCSessionDescription& description, ErrorHandler completionHandler)
{
    localDescriptionsSet.append(description);
    // The description is logged even on failure, but the stored local description is replaced only
    // on success; setRemoteDescription follows the same rule.
    if (!setLocalError)
        m_local = description;
    complete([completionHandler = std::move(completionHandler), error = setLocalError]() {
        completionHandler(error);
    });
}

void FakePeerConnection::setRemoteDescription(
    const RTCSessionDescription& description, ErrorHandler completionHandler)
{
    remoteDescriptionsSet.append(description);
    if (!setRemoteError)
        m_remote = description;
    complete([completionHandler = std::move(completionHandler), error = setRemoteError]() {
        completionHandler(error);
    });
}

void FakePeerConnection::addIceCandidate(const RTCIceCandidate& candidate, ErrorHandler completionHandler)
{
    candidatesAdded.append(candidate);
    complete([completionHandler = std::move(completionHandler), error = addCandidateError]() {
        completionHandler(error);
    });
}

std::shared_ptr<RTCRtpSender> FakePeerConnection::addTrack(
    std::shared_ptr<RTCMediaStreamTrack> track, const QStringList& streamIds)
{
    streamIdsOfTracks.append(streamIds);
    // A null track or any kind other than audio is treated as video.
    const RTCRtpMediaType type = track && track->kind() == QLatin1String(kRTCMediaStreamTrackKindAudio)
        ? RTCRtpMediaType::Audio
        : RTCRtpMediaType::Video;
    auto sender = std::make_shared<FakeRtpSender>(std::move(track));
    // Each addTrack adds a new transceiver, in call order.
    fakeTransceivers.append(std::make_shared<FakeRtpTransceiver>(type, sender));
    return sender;
}

QList<std::shared_ptr<RTCRtpTransceiver>> FakePeerConnection::transceivers() const
{
    QList<std::shared_ptr<RTCRtpTransceiver>> list;
    for (const std::shared_ptr<FakeRtpTransceiver>& transceiver : fakeTransceivers)
        list.append(transceiver);
    return list;
}

void FakePeerConnection::statisticsWithCompletionHandler(StatisticsHandler completionHandler)
{
    ++statisticsRequests;
    // The report is copied at call time, like the other preset results.
    complete([completionHandler = std::move(completionHandler), report = statisticsReport]() {
        completionHandler(report);
    });
}

void FakePeerConnection::close()
{
    ++closeCount;
    // Gathering state is left alone and the delegate gets no events; closeCount also counts
    // repeated closes.
    m_signalingState = RTCSignalingState::Closed;
    m_iceConnectionState = RTCIceConnectionState::Closed;
    m_connectionState = RTCPeerConnectionState::Closed;
}

template <typename Event> void FakePeerConnection::raise(Event event)
{
    // If the delegate is gone, the event is dropped, but the emit methods have still updated the
    // state.
    if (const std::shared_ptr<RTCPeerConnectionDelegate> target = m_delegate.lock())
        event(*target);
}

void FakePeerConnection::emitSignalingState(RTCSignalingState state)
{
    // The state is set before the event is raised, so a delegate that reads the connection sees
    // the new value.
    m_signalingState = state;
    raise([this, state](RTCPeerConnectionDelegate& target) { target.didChangeSignalingState(*this, state); });
}

void FakePeerConnection::emitIceConnectionState(RTCIceConnectionState state)
{
    m_iceConnectionState = state;
    raise([this, state](
              RTCPeerConnectionDelegate& target) { target.didChangeIceConnectionState(*this, state); });
}

void FakePeerConnection::emitConnectionState(RTCPeerConnectionState state)
{
    m_connectionState = state;
    raise(
        [this, state](RTCPeerConnectionDelegate& target) { target.didChangeConnectionState(*this, state); });
}

void FakePeerConnection::emitIceGatheringState(RTCIceGatheringState state)
{
    m_iceGatheringState = state;
    raise([this, state](
              RTCPeerConnectionDelegate& target) { target.didChangeIceGatheringState(*this, state); });
}

void FakePeerConnection::emitCandidate(const RTCIceCandidate& candidate)
{
    // With a local description present, the candidate is appended as an a= line, so a later read
    // returns SDP that includes it; without one, only the event goes out.
    if (m_local)
        m_local->sdp += QStringLiteral("a=") + candidate.sdp + QStringLiteral("\r\n");
    // Capturing by reference is fine because raise calls the delegate synchronously.
    raise([this, &candidate](
              RTCPeerConnectionDelegate& target) { target.didGenerateIceCandidate(*this, candidate); });
}

void FakePeerConnection::emitCandidateError(const RTCIceCandidateErrorEvent& event)
{
    raise([this, &event](
              RTCPeerConnectionDelegate& target) { target.didFailToGatherIceCandidate(*this, event); });
}

void FakePeerConnection::emitCandidatesRemoved(const QList<RTCIceCandidate>& candidates)
{
    raise([this, &candidates](
              RTCPeerConnectionDelegate& target) { target.didRemoveIceCandidates(*this, candidates); });
}

void FakePeerConnection::emitAddStream(std::shared_ptr<RTCMediaStream> stream)
{
    raise([this, &stream](RTCPeerConnectionDelegate& target) { target.didAddStream(*this, stream); });
}

void FakePeerConnection::emitRemoveStream(std::shared_ptr<RTCMediaStream> stream)
{
    raise([this, &stream](RTCPeerConnectionDelegate& target) { target.didRemoveStream(*this, stream); });
}

void FakePeerConnection::emitNegotiationNeeded()
{
    raise([this](RTCPeerConnectionDelegate& target) { target.shouldNegotiate(*this); });
}

void FakePeerConnection::emitDataChannel(std::shared_ptr<RTCDataChannel> channel)
{
    raise([this, &channel](RTCPeerConnectionDelegate& target) { target.didOpenDataChannel(*this, channel); });
}

void FakePeerConnection::setLocalDescriptionText(const QString& sdp)
{
    // The current type is kept; with no local description yet, the text is stored as an offer.
    m_local = RTCSessionDescription {m_local ? m_local->type : RTCSdpType::Offer, sdp};
}

FakePeerConnectionFactory::FakePeerConnectionFactory()
{
    auto watcher = std::make_unique<FakeAudioDeviceWatcher>();
    // A raw pointer is kept so tests can still drive the devices after the watcher has been moved
    // into the session.
    devices = watcher.get();
    session = std::make_shared<GstAudioSession>(std::move(watcher));
    // The numbers 9 and 0 given to G722 and PCMU match the rtpmap numbers in the generated SDP,
    // which lists no Opus.
    RTCRtpCodecCapability g722 {QStringLiteral("audio/G722"), 8000, 1, 9, std::nullopt};
    RTCRtpCodecCapability pcmu {QStringLiteral("audio/PCMU"), 8000, 1, 0, std::nullopt};
    RTCRtpCodecCapability opus {QStringLiteral("audio/OPUS"), 48000, 2, 111, std::nullopt};
    audioCapabilities.codecs = {g722, pcmu, opus};
}

std::shared_ptr<RTCPeerConnection> FakePeerConnectionFactory::peerConnectionWithConfiguration(
    const RTCConfiguration& configuration, const RTCMediaConstraints& constraints,
    std::weak_ptr<RTCPeerConnectionDelegate> delegate)
{
    auto connection = std::make_shared<FakePeerConnection>(configuration, constraints);
    connection->setDelegate(std::move(delegate));
    connections.append(connection);
    // The hook runs before the connection is returned, so a test can set its completion mode or
    // presets before anything uses it.
    if (onConnectionCreated)
        onConnectionCreated(*connection);
    return connection;
}

std::shared_ptr<RTCMediaStream> FakePeerConnectionFactory::mediaStreamWithStreamId(const QString& streamId)
{
    return std::make_shared<RTCMediaStream>(streamId);
}

std::shared_ptr<RTCAudioSource> FakePeerConnectionFactory::audioSourceWithConstraints(
    const RTCMediaConstraints&)
{
    return std::make_shared<FakeAudioSource>();
}

std::shared_ptr<RTCAudioTrack> FakePeerConnectionFactory::audioTrackWithSource(
    std::shared_ptr<RTCAudioSource> source, const QString& trackId)
{
    auto track = std::make_shared<FakeAudioTrack>(trackId, std::move(source));
    tracks.append(track);
    return track;
}

RTCRtpCapabilities FakePeerConnectionFactory::rtpSenderCapabilitiesForKind(const QString& kind) const
{
    // Any kind other than audio gets empty capabilities.
    return kind == QLatin1String(kRTCMediaStreamTrackKindAudio) ? audioCapabilities : RTCRtpCapabilities {};
}

} // namespace halyard::test
