#pragma once

#include <Halyard/call/MediaEnvironment.h>
#include <Halyard/call/PeerDelegate.h>
#include <Halyard/call/PeerEvents.h>
#include <Halyard/diagnostics/ReportedPeer.h>
#include <Halyard/rtc/RTCError.h>
#include <Halyard/rtc/RTCIceCandidate.h>
#include <Halyard/rtc/RTCIceServer.h>
#include <Halyard/rtc/RTCMediaConstraints.h>
#include <Halyard/rtc/RTCPeerConnectionDelegate.h>
#include <Halyard/rtc/RTCRtpCodecCapability.h>
#include <Halyard/rtc/RTCSessionDescription.h>
#include <Halyard/signalling/TxCodecCapability.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace halyard {

class RTCAudioSession;
class RTCAudioTrack;
class RTCMediaStream;
class RTCPeerConnection;
class RTCPeerConnectionFactory;
class Socket;
class ZuzidaCallTimingRecorder;
enum class CallTimingMilestone;

// The WebRTC side of one call: one peer connection of the engine with the local audio track, the
// local offer or answer, and the decision when that description is complete enough to be signalled.
//
// Traditional ICE: the description goes to the delegate with its candidates, 0.3 s after the last
// local candidate once any candidate came from a configured ICE server, or at the end of gathering
// when none ever did. Trickle ICE: the description goes at once without candidates, each local
// candidate follows as its own CANDIDATE message (on the answering side only once the ANSWER is
// out), and END_OF_CANDIDATES closes them, at the end of gathering or 3.0 s after the last one.
//
// A Peer lives on the main thread, where the engine delivers its events and completions.
class Peer final : public RTCPeerConnectionDelegate,
                   public ReportedPeer,
                   public std::enable_shared_from_this<Peer> {
public:
    using DescriptionCompletion = std::function<void(
        std::optional<RTCSessionDescription> description, std::optional<RTCError> error)>;

    // Quiet period after the last server candidate that ends a traditional negotiation, in seconds.
    static constexpr double NEGOTIATION_TIMOUT = 0.3;
    // Quiet period after the last trickled candidate before END_OF_CANDIDATES, in seconds.
    static constexpr double TRICKLE_ICE_TIMEOUT = 3.0;
    static constexpr char AUDIO_TRACK_ID[] = "audio0";

    // `isAttach`: a re-attached call (its audio session is left as it is); `forceRelayCandidate`: relay
    // candidates only; `isAnswering`: the answering side of an incoming call. The timing recorder is
    // held weakly.
    static std::shared_ptr<Peer> create(const QList<RTCIceServer>& iceServers, bool isAttach,
        bool forceRelayCandidate, bool useTrickleIce, bool isAnswering,
        std::weak_ptr<ZuzidaCallTimingRecorder> timingRecorder = {}, MediaEnvironment environment = {});
    ~Peer() override;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The process's one engine, made on first use: webrtcbin on the desktop's microphone and speaker.
    static std::shared_ptr<RTCPeerConnectionFactory> factory();

    // Set by the call right after creation, before the first offer or answer.
    void setDelegate(std::weak_ptr<PeerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<Socket> socket() const { return m_socket; }
    void setSocket(std::shared_ptr<Socket> socket) { m_socket = std::move(socket); }
    std::optional<QString> sessionId() const { return m_sessionId; }
    void setSessionId(std::optional<QString> sessionId) { m_sessionId = std::move(sessionId); }
    // The call's signalling id in lower case; names the call in CANDIDATE and END_OF_CANDIDATES.
    std::optional<QString> callId() const { return m_callId; }
    void setCallId(std::optional<QString> callId) { m_callId = std::move(callId); }
    // The call leg id, for logs and statistics.
    std::optional<QString> callLegID() const override { return m_callLegID; }
    void setCallLegID(std::optional<QString> callLegID) { m_callLegID = std::move(callLegID); }

    // The local offer of an outgoing call, with the preferred codecs first. The completion comes once
    // the offer is set as the local description (also when that failed), or with the engine's error;
    // never without a connection, nor when the engine gives neither offer nor error.
    void offer(
        const std::optional<QList<TxCodecCapability>>& preferredCodecs, DescriptionCompletion completion);
    // The local answer of an incoming or re-attached call, once the call applied the remote offer.
    void answer(const QString& callLegID, DescriptionCompletion completion);
    // Restricts the audio transceiver to the engine's codecs that match `codecs`, in that order.
    void applyAudioCodecPreferences(const QList<TxCodecCapability>& codecs);
    // The audio codecs its engine sends and receives.
    QList<RTCRtpCodecCapability> audioCodecs() const;

    // (Re)starts the one pending timer: the 0.3 s negotiation timer, or with trickle ICE the 3.0 s
    // end-of-candidates timer.
    void startNegotiation();
    // Sends the candidates held back until the ANSWER was out (trickle ICE, answering side); from then
    // on candidates go at once. The call runs it right after sending the ANSWER.
    void flushQueuedCandidates();
    // A candidate of the far end (trickle ICE); ignored with traditional ICE.
    void addRemoteCandidate(const QString& sdp, const std::optional<QString>& sdpMid, qint32 sdpMLineIndex);
    // END_OF_CANDIDATES, at most once per negotiation.
    void sendEndOfCandidates();

    // Ends the connection for good: timers cancelled, connection closed, delegate and closures
    // dropped, queued candidates dropped unsent. Nothing reaches the call afterwards.
    void dispose();

    // Audio: the local track is enabled unless muted.
    void muteUnmuteAudio(bool mute);
    bool isAudioTrackEnabled() const;
    // Clears delay built up in the audio devices: "ACMResetStarted", the connection's devices reopened
    // (the tracks left as they are, so that a muted call stays silent), then three resets of the audio
    // session 0.6, 0.9 and 1.2 s later; after the third, when `restoreSpeakerphone`, "ACMResetCompleted"
    // with whether the loudspeaker was on (`forcedSpeakerState`, or the route's). Nothing without a
    // connection. The steps run while the Peer lives, disposed or not.
    void resetAudioDeviceModule(bool restoreSpeakerphone, std::optional<bool> forcedSpeakerState);
    // Whether the audio session's current route plays through the built-in speaker.
    bool isSpeakerActive() const;

    std::shared_ptr<RTCPeerConnection> connection() const override { return m_connection; }
    std::shared_ptr<RTCMediaStream> localStream() const { return m_localStream; }
    std::shared_ptr<RTCMediaStream> remoteStream() const { return m_remoteStream; }
    // A re-attached call's peer: the call's audio set-up is not repeated for it.
    bool isAttach() const { return m_isAttach; }
    bool useTrickleIce() const { return m_useTrickleIce; }
    bool isAnswering() const { return m_isAnswering; }
    bool isDisposed() const { return m_isDisposed; }
    bool negotiationEnded() const { return m_negotiationEnded; }
    void setNegotiationEnded(bool ended) { m_negotiationEnded = ended; }
    bool endOfCandidatesSent() const { return m_endOfCandidatesSent; }
    bool answerSent() const { return m_answerSent; }
    qsizetype queuedCandidateCount() const { return m_queuedCandidates.size(); }
    // The server URL of each local candidate of this negotiation (traditional ICE), "" for host ones.
    QStringList gatheredICECandidates() const { return m_gatheredICECandidates; }
    void clearGatheredICECandidates() { m_gatheredICECandidates.clear(); }
    QList<RTCIceServer> configuredIceServers() const { return m_configuredIceServers; }

    // Creates an offer that restarts ICE, sets it as the local description and waits for candidates:
    // the completion gets the local description once gathering completes, once the candidate count
    // stayed the same for three polls 0.2 s apart, or at the latest after 5.0 s; or the engine's or
    // the wait's error. Never without a connection. The engine may not support a restart
    // (RTCPeerConnection::supportsIceRestart): its offer then fails.
    void createIceRestartOffer(DescriptionCompletion completion);
    // How often the candidate wait looks at the local description, and how long it waits at most.
    static constexpr double ICE_RESTART_POLL_INTERVAL = 0.2;
    static constexpr double ICE_RESTART_CANDIDATE_TIMEOUT = 5.0;

    // An ICE restart in progress: its offer's gathering ends with the completion, in place of the
    // delegate. The restart itself is the call's.
    bool isIceRestarting() const { return m_isIceRestarting; }
    void setIceRestarting(bool restarting) { m_isIceRestarting = restarting; }
    void setIceRestartCompletion(DescriptionCompletion completion)
    {
        m_iceRestartCompletion = std::move(completion);
    }
    // The pending restart completion, leaving none: whoever takes it hands the restart's result over.
    DescriptionCompletion takeIceRestartCompletion()
    {
        return std::exchange(m_iceRestartCompletion, nullptr);
    }

    // Installed by the statistics reporter, the call's supervision and its report log.
    PeerEvents events;
    WebRTCEventHandler& webRTCEventHandler() override { return events; }

    // RTCPeerConnectionDelegate.
    void didChangeSignalingState(RTCPeerConnection& connection, RTCSignalingState state) override;
    void didAddStream(RTCPeerConnection& connection, std::shared_ptr<RTCMediaStream> stream) override;
    void didRemoveStream(RTCPeerConnection& connection, std::shared_ptr<RTCMediaStream> stream) override;
    void shouldNegotiate(RTCPeerConnection& connection) override;
    void didChangeIceConnectionState(RTCPeerConnection& connection, RTCIceConnectionState state) override;
    void didChangeConnectionState(RTCPeerConnection& connection, RTCPeerConnectionState state) override;
    void didChangeIceGatheringState(RTCPeerConnection& connection, RTCIceGatheringState state) override;
    void didGenerateIceCandidate(RTCPeerConnection& connection, const RTCIceCandidate& candidate) override;
    void didFailToGatherIceCandidate(
        RTCPeerConnection& connection, const RTCIceCandidateErrorEvent& event) override;
    void didRemoveIceCandidates(
        RTCPeerConnection& connection, const QList<RTCIceCandidate>& candidates) override;
    void didOpenDataChannel(RTCPeerConnection& connection, std::shared_ptr<RTCDataChannel> channel) override;

private:
    enum class Side { offer, answer };

    Peer(const QList<RTCIceServer>& iceServers, bool isAttach, bool forceRelayCandidate, bool useTrickleIce,
        bool isAnswering, std::weak_ptr<ZuzidaCallTimingRecorder> timingRecorder,
        MediaEnvironment environment);

    void createLocalAudioTrack();
    // Calls make sound only once the voice client enables audio: manual audio, off, for a call.
    void configureAudioSession();
    std::shared_ptr<RTCAudioSession> audioSession() const;
    void resetAudioSession(bool preserveSpeaker, bool wasSpeakerActive);
    void resetAudioSessionAttempt(int attempt, bool preserveSpeaker, bool wasSpeakerActive);
    void finishAudioSessionAttempt(int attempt, bool preserveSpeaker, bool wasSpeakerActive);
    static void failAudioSessionAttempt(RTCAudioSession& session, int attempt, const RTCError& error);
    // Runs `step` on the Peer after `seconds`, while it lives.
    void scheduleAudioStep(double seconds, std::function<void(Peer&)> step);
    void setTrackEnabled(bool enabled);
    QList<std::shared_ptr<RTCAudioTrack>> connectionAudioTracks() const;

    // offer and answer share everything but the engine call and their texts.
    void describe(Side side, DescriptionCompletion completion);
    void localDescriptionSet(
        Side side, const RTCSessionDescription& description, DescriptionCompletion completion);
    void resetNegotiation();

    void handleLocalCandidate(const RTCIceCandidate& candidate);
    bool skipsTraditionalCandidate() const;
    bool matchesConfiguredServer() const;
    // Whether the session and call ids are there for a CANDIDATE or END_OF_CANDIDATES (`what`).
    bool hasSignallingIds(const QString& what) const;
    void sendCandidate(const RTCIceCandidate& candidate);
    void schedule(double seconds, void (Peer::*fired)());
    void finishNegotiation();
    void endOfCandidatesTimerFired();
    void finishIceRestart(const DescriptionCompletion& completion);
    void iceRestartLocalDescriptionSet(DescriptionCompletion completion);
    // One poll of the candidate wait; `poll` counts from 1.
    void pollIceRestartCandidates(int poll, qsizetype lastCount, int stablePolls);
    // Hands `error` to the pending restart completion, if one is still pending.
    void failIceRestart(const RTCError& error);

    // Set-up timing: the call's recorder (skipped once it is gone) and the call-setup benchmark.
    void markTiming(CallTimingMilestone milestone) const;
    void noteLocalCandidateTiming(const RTCIceCandidate& candidate) const;
    void noteIceConnectionTiming(RTCIceConnectionState state) const;
    void notePeerConnectionTiming(RTCPeerConnectionState state) const;
    void noteIceGatheringTiming(RTCIceGatheringState state) const;

    MediaEnvironment m_environment;
    std::shared_ptr<RTCPeerConnectionFactory> m_factory;
    const RTCMediaConstraints m_mediaConstrains;
    QList<RTCIceServer> m_configuredIceServers;
    const bool m_isAttach;
    bool m_useTrickleIce = false;
    bool m_isAnswering = false;
    std::weak_ptr<ZuzidaCallTimingRecorder> m_timingRecorder;

    std::shared_ptr<RTCPeerConnection> m_connection;
    std::shared_ptr<RTCAudioTrack> m_localAudioTrack;
    std::shared_ptr<RTCMediaStream> m_localStream;
    std::shared_ptr<RTCMediaStream> m_remoteStream;

    std::weak_ptr<PeerDelegate> m_delegate;
    std::shared_ptr<Socket> m_socket;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_callId;
    std::optional<QString> m_callLegID;

    std::unique_ptr<ScheduledTimer> m_negotiationTimer;
    // The steps of audio resets under way.
    std::vector<std::unique_ptr<ScheduledTimer>> m_audioSteps;
    QStringList m_gatheredICECandidates;
    bool m_serverCandidateSeen = false;
    bool m_gatheringComplete = false;
    bool m_negotiationEnded = false;
    bool m_isIceRestarting = false;
    DescriptionCompletion m_iceRestartCompletion;
    std::unique_ptr<ScheduledTimer> m_iceRestartPollTimer;
    bool m_endOfCandidatesSent = false;
    bool m_isDisposed = false;
    QList<RTCIceCandidate> m_queuedCandidates;
    bool m_answerSent = false;
};

} // namespace halyard
