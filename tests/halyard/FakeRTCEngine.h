/*
 * Fakes of the engine's interfaces let peer and call tests run without GStreamer networking.
 * FakePeerConnectionFactory hands out FakePeerConnection objects and audio tracks, and keeps each
 * one in its record lists. On a connection, every request is appended to a public record list, and
 * its completion handler is fed from the public script fields under the chosen Completion mode.
 * Manual completions wait in a queue until the test drains it. Delegate callbacks and the states
 * the connection reports move only through the emit methods, so a test fixes the order of engine
 * events itself.
 */
#pragma once

#include "FakeAudioDeviceWatcher.h"

#include <Halyard/gst/GstAudioSession.h>
#include <Halyard/rtc/RTCAudioSource.h>
#include <Halyard/rtc/RTCAudioTrack.h>
#include <Halyard/rtc/RTCDataChannel.h>
#include <Halyard/rtc/RTCIceCandidateErrorEvent.h>
#include <Halyard/rtc/RTCMediaStream.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/rtc/RTCPeerConnectionDelegate.h>
#include <Halyard/rtc/RTCPeerConnectionFactory.h>
#include <Halyard/rtc/RTCRtpSender.h>
#include <Halyard/rtc/RTCRtpTransceiver.h>

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace halyard::test {

// The least a far end's offer holds for a call to answer it: G.722 audio.
inline const QString kAudioOffer
    = QStringLiteral("v=0\r\no=- 7 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 RTP/AVP 9\r\n");

// A scriptable WebRTC engine for unit tests of the peer and the call: it records what it is asked,
// answers with scripted results (at once, queued on the event loop, or when the test says), and
// raises delegate events only when the test emits them.

class FakeAudioSource final : public RTCAudioSource { };

// A track whose enabled flag is the only state that changes; the source and id stay as
// constructed.
class FakeAudioTrack final : public RTCAudioTrack {
public:
    FakeAudioTrack(QString trackId, std::shared_ptr<RTCAudioSource> source);

    QString trackId() const override { return m_trackId; }
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;
    // Reported Live whatever isEnabled says, so muting never looks like an ended track.
    RTCMediaStreamTrackState readyState() const override { return RTCMediaStreamTrackState::Live; }
    std::shared_ptr<RTCAudioSource> source() const override { return m_source; }

    QList<bool> enabledHistory; // every value set, in order

private:
    QString m_trackId;
    std::shared_ptr<RTCAudioSource> m_source;
    bool m_enabled = true;
};

// Only hands back the track it was built with.
class FakeRtpSender final : public RTCRtpSender {
public:
    explicit FakeRtpSender(std::shared_ptr<RTCMediaStreamTrack> track)
        : m_track(std::move(track))
    {
    }
    std::shared_ptr<RTCMediaStreamTrack> track() const override { return m_track; }

private:
    std::shared_ptr<RTCMediaStreamTrack> m_track;
};

// Keeps the media type and sender it was built with; codec preferences read back as they were last
// stored.
class FakeRtpTransceiver final : public RTCRtpTransceiver {
public:
    FakeRtpTransceiver(RTCRtpMediaType mediaType, std::shared_ptr<RTCRtpSender> sender)
        : m_mediaType(mediaType)
        , m_sender(std::move(sender))
    {
    }

    RTCRtpMediaType mediaType() const override { return m_mediaType; }
    std::shared_ptr<RTCRtpSender> sender() const override { return m_sender; }
    void setCodecPreferences(const QList<RTCRtpCodecCapability>& codecs) override;
    QList<RTCRtpCodecCapability> codecPreferences() const override { return m_preferences; }

    QList<QList<RTCRtpCodecCapability>> preferenceHistory;

private:
    RTCRtpMediaType m_mediaType;
    std::shared_ptr<RTCRtpSender> m_sender;
    QList<RTCRtpCodecCapability> m_preferences;
};

// A channel with only a label, for tests that emit one through emitDataChannel.
class FakeDataChannel final : public RTCDataChannel {
public:
    explicit FakeDataChannel(QString label)
        : m_label(std::move(label))
    {
    }
    QString label() const override { return m_label; }

private:
    QString m_label;
};

class FakePeerConnection final : public RTCPeerConnection {
public:
    // Manual lets a test look at the caller's state between a request and its result: in the
    // tests, an offer and a setLocalDescription made under Manual leave two completions pending
    // and no handler run yet.
    enum class Completion {
        Immediate, // inside the call
        Queued, // on the event loop, as the real engine does
        Manual, // when the test calls completeNext() or completeAll()
    };

    FakePeerConnection(RTCConfiguration configuration, RTCMediaConstraints constraints);

    // Script.
    Completion completion = Completion::Immediate;
    std::optional<RTCSessionDescription> offerResult; // none: a generated offer
    std::optional<RTCSessionDescription> answerResult; // none: a generated answer
    std::optional<RTCError> offerError;
    std::optional<RTCError> answerError;
    bool noDescription = false; // offer and answer return neither a description nor an error
    // When set, the handler receives this error and the description is not kept, so
    // localDescription() stays as it was.
    std::optional<RTCError> setLocalError;
    std::optional<RTCError> setRemoteError;
    std::optional<RTCError> addCandidateError;
    // While false, an offer whose mandatory constraints ask for an ICE restart fails with "ICE
    // restart is not supported". Once true, a restart offer carries an sdp different from the
    // offer before it.
    bool iceRestartSupported = false;
    RTCStatisticsReport statisticsReport;

    // Record.
    const RTCMediaConstraints constraints;
    // One entry per offerForConstraints call, the refused ones included: three offers, the first
    // refused, leave three entries.
    QList<RTCMediaConstraints> offerConstraints;
    QList<RTCMediaConstraints> answerConstraints;
    QList<RTCSessionDescription> localDescriptionsSet;
    QList<RTCSessionDescription> remoteDescriptionsSet;
    QList<RTCIceCandidate> candidatesAdded;
    QList<QStringList> streamIdsOfTracks;
    int statisticsRequests = 0;
    int audioDeviceResets = 0;
    int closeCount = 0;

    // Counts the completions queued in m_pending; under Manual, two requests leave 2 here until
    // they are completed.
    int pendingCompletions() const { return int(m_pending.size()); }
    void completeNext();
    // Runs the queued completions in the order the requests were made, so an offer's handler runs
    // before that of a setLocalDescription made after it.
    void completeAll();

    // Events, raised on the delegate at once; each also updates the state the connection reports.
    void emitSignalingState(RTCSignalingState state);
    void emitIceConnectionState(RTCIceConnectionState state);
    void emitConnectionState(RTCPeerConnectionState state);
    void emitIceGatheringState(RTCIceGatheringState state);
    // Also appends the candidate's line to the local description, as the engine does.
    void emitCandidate(const RTCIceCandidate& candidate);
    void emitCandidateError(const RTCIceCandidateErrorEvent& event);
    void emitCandidatesRemoved(const QList<RTCIceCandidate>& candidates);
    void emitAddStream(std::shared_ptr<RTCMediaStream> stream);
    void emitRemoveStream(std::shared_ptr<RTCMediaStream> stream);
    void emitNegotiationNeeded();
    void emitDataChannel(std::shared_ptr<RTCDataChannel> channel);
    void setLocalDescriptionText(const QString& sdp);

    // True after the first close(); closeCount keeps counting any further calls.
    bool isClosed() const { return closeCount > 0; }

    // Held weakly so the fake never keeps a delegate alive. After the test drops its delegate,
    // emitting an event finds nothing to call instead of touching a destroyed object.
    void setDelegate(std::weak_ptr<RTCPeerConnectionDelegate> delegate) override
    {
        m_delegate = std::move(delegate);
    }
    // Empty once the delegate has been destroyed, since locking an expired weak_ptr yields a null
    // shared_ptr.
    std::shared_ptr<RTCPeerConnectionDelegate> delegate() const override { return m_delegate.lock(); }
    void offerForConstraints(
        const RTCMediaConstraints& constraints, SessionDescriptionHandler completionHandler) override;
    void answerForConstraints(
        const RTCMediaConstraints& constraints, SessionDescriptionHandler completionHandler) override;
    void setLocalDescription(
        const RTCSessionDescription& description, ErrorHandler completionHandler) override;
    void setRemoteDescription(
        const RTCSessionDescription& description, ErrorHandler completionHandler) override;
    // Empty on a new connection and after a refused setLocalDescription.
    std::optional<RTCSessionDescription> localDescription() const override { return m_local; }
    std::optional<RTCSessionDescription> remoteDescription() const override { return m_remote; }
    void addIceCandidate(const RTCIceCandidate& candidate, ErrorHandler completionHandler) override;
    std::shared_ptr<RTCRtpSender> addTrack(
        std::shared_ptr<RTCMediaStreamTrack> track, const QStringList& streamIds) override;
    QList<std::shared_ptr<RTCRtpTransceiver>> transceivers() const override;
    RTCConfiguration configuration() const override { return m_configuration; }
    RTCSignalingState signalingState() const override { return m_signalingState; }
    RTCIceConnectionState iceConnectionState() const override { return m_iceConnectionState; }
    RTCPeerConnectionState connectionState() const override { return m_connectionState; }
    RTCIceGatheringState iceGatheringState() const override { return m_iceGatheringState; }
    void statisticsWithCompletionHandler(StatisticsHandler completionHandler) override;
    bool supportsIceRestart() const override { return iceRestartSupported; }
    // Only counted; there are no devices behind a fake connection.
    void resetAudioDevices() override { ++audioDeviceResets; }
    void close() override;

    QList<std::shared_ptr<FakeRtpTransceiver>> fakeTransceivers;

private:
    void complete(std::function<void()> completion);
    template <typename Event> void raise(Event event);
    RTCSessionDescription generated(RTCSdpType type, bool restart);

    RTCConfiguration m_configuration;
    // Set by setDelegate; the factory's delegate argument is also weak, so a test that passes an
    // empty weak_ptr gets a connection with nobody to notify.
    std::weak_ptr<RTCPeerConnectionDelegate> m_delegate;
    std::optional<RTCSessionDescription> m_local;
    std::optional<RTCSessionDescription> m_remote;
    RTCSignalingState m_signalingState = RTCSignalingState::Stable;
    RTCIceConnectionState m_iceConnectionState = RTCIceConnectionState::New;
    RTCPeerConnectionState m_connectionState = RTCPeerConnectionState::New;
    RTCIceGatheringState m_iceGatheringState = RTCIceGatheringState::New;
    // The queue read by pendingCompletions and drained by completeNext and completeAll.
    std::deque<std::function<void()>> m_pending;
    int m_iceGeneration = 1;
};

// Makes the fake connections and tracks and keeps each for later inspection; the audio session it
// returns is a real GstAudioSession.
class FakePeerConnectionFactory final : public RTCPeerConnectionFactory {
public:
    FakePeerConnectionFactory();

    // Script: the codecs the engine offers, and a hook run on every new connection before it is returned.
    RTCRtpCapabilities audioCapabilities;
    std::function<void(FakePeerConnection&)> onConnectionCreated;

    // Record.
    QList<std::shared_ptr<FakePeerConnection>> connections;
    QList<std::shared_ptr<FakeAudioTrack>> tracks;
    // Null while no connection has been made, so a test can check that nothing was created.
    std::shared_ptr<FakePeerConnection> lastConnection() const
    {
        return connections.isEmpty() ? nullptr : connections.last();
    }

    // Tests reach the script and record of the result by downcasting it with static_pointer_cast
    // to FakePeerConnection.
    std::shared_ptr<RTCPeerConnection> peerConnectionWithConfiguration(const RTCConfiguration& configuration,
        const RTCMediaConstraints& constraints, std::weak_ptr<RTCPeerConnectionDelegate> delegate) override;
    std::shared_ptr<RTCMediaStream> mediaStreamWithStreamId(const QString& streamId) override;
    std::shared_ptr<RTCAudioSource> audioSourceWithConstraints(
        const RTCMediaConstraints& constraints) override;
    std::shared_ptr<RTCAudioTrack> audioTrackWithSource(
        std::shared_ptr<RTCAudioSource> source, const QString& trackId) override;
    RTCRtpCapabilities rtpSenderCapabilitiesForKind(const QString& kind) const override;
    // The same session object for every caller, so switches set on it are seen by all connections
    // of this factory.
    std::shared_ptr<RTCAudioSession> audioSession() const override { return session; }

    // The engine's audio session is the real one, over devices the test sets.
    FakeAudioDeviceWatcher* devices = nullptr;
    std::shared_ptr<GstAudioSession> session;
};

} // namespace halyard::test
