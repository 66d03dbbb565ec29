#pragma once

#include <Halyard/call/CallDirection.h>
#include <Halyard/call/CallState.h>
#include <Halyard/call/MediaEnvironment.h>
#include <Halyard/call/PeerDelegate.h>
#include <Halyard/diagnostics/ReportedCall.h>
#include <Halyard/diagnostics/ZuzidaCallTimingRecorder.h>
#include <Halyard/gst/AudioPlayer.h>
#include <Halyard/rtc/RTCError.h>
#include <Halyard/rtc/RTCIceServer.h>
#include <Halyard/rtc/RTCSessionDescription.h>
#include <Halyard/rtc/RTCTypes.h>
#include <Halyard/signalling/CauseCode.h>
#include <Halyard/signalling/CustomHeaderData.h>
#include <Halyard/signalling/ModifyAction.h>
#include <Halyard/signalling/TxCallInfo.h>
#include <Halyard/signalling/TxCallOptions.h>
#include <Halyard/signalling/TxCodecCapability.h>

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace halyard {

class CallProtocol;
class CallRecoveryMonitor;
class Message;
class Peer;
class RTCMediaStream;
class ScheduledTimer;
class Socket;
class WebRTCStatsReporter;
class ZuzidaCallReportCollector;
class ZuzidaCallTimingRecorder;
struct CallReportSummary;
struct CallQualityMetrics;

// One voice call: its identity on the signalling wire, its options and direction, its state, its
// peer connection and its ringtone and ringback tone.
//
// The voice client makes every call through create(), for an outgoing call, for an INVITE and for a
// call re-attached after a reconnection or a push, and keeps it in its call table; the call owns its
// Peer and its players and holds the socket and the client weakly. A call lives on the main thread.
class Call final : public PeerDelegate, public ReportedCall, public std::enable_shared_from_this<Call> {
public:
    // What the voice client knows of a call when it makes one.
    struct Parameters {
        QUuid callId;
        // The far end's SDP: the INVITE's, or empty for an outgoing call.
        QString remoteSdp;
        // The signalling session id.
        QString sessionId;
        std::weak_ptr<Socket> socket;
        std::weak_ptr<CallProtocol> delegate;
        std::optional<QUuid> zuzidaSessionId;
        std::optional<QUuid> zuzidaLegId;
        // Sound file names of the bundled sounds (see SoundResources.h).
        std::optional<QString> ringtone;
        std::optional<QString> ringbackTone;
        QList<RTCIceServer> iceServers;
        // A call the gateway still holds, re-attached: it gets no tones and its NEW state goes unreported.
        bool isAttach = false;
        // A re-attached call whose predecessor was muted: its microphone is muted from its peer's start.
        bool muted = false;
        // The call's id on the wire; the call id when none.
        std::optional<QUuid> signalingCallId;
        bool debug = false;
        bool forceRelayCandidate = false;
        bool sendWebRTCStatsViaSocket = false;
        bool useTrickleIce = false;
        bool enableMissedCallNotifications = false;
        bool enableCallReports = true;
        double callReportInterval = 5.0; // seconds
        QString callReportLogLevel = QStringLiteral("debug");
        int callReportMaxLogEntries = 1000;
        bool pushWhenActive = false;
        std::optional<QString> pushDeviceToken;
        MediaEnvironment environment;
    };

    // Which tone a player is for; it names the player in its error line.
    enum class ToneKind { ringtone, ringback };

    // Whether a local answer or re-attachment was made.
    using AnswerCompletion = std::function<void(bool success)>;

    // A new call in state NEW. Unless it is an attach call, its ringtone starts looping at once (when
    // one is configured and found) and the delegate hears of the NEW state. Cannot fail.
    static std::shared_ptr<Call> create(Parameters parameters);
    ~Call() override;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Identity.
    CallDirection direction() const { return m_direction; }
    QUuid signalingCallId() const { return m_signalingCallId; }
    // Who the call is with: the call id from creation; the caller's name and number once known.
    std::optional<TxCallInfo> callInfo() const { return m_callInfo; }
    void setCallInfo(std::optional<TxCallInfo> callInfo) { m_callInfo = std::move(callInfo); }
    // The call info under the signalling call id: what INVITE, ANSWER, ATTACH and INFO carry.
    TxCallInfo signalingCallInfo() const;
    std::optional<QString> sessionId() const { return m_sessionId; }
    std::optional<QUuid> zuzidaSessionId() const { return m_zuzidaSessionId; }
    void setZuzidaSessionId(std::optional<QUuid> id) { m_zuzidaSessionId = id; }
    std::optional<QUuid> zuzidaLegId() const { return m_zuzidaLegId; }
    void setZuzidaLegId(std::optional<QUuid> id) { m_zuzidaLegId = id; }
    std::optional<QString> zuzidaCallControlId() const { return m_zuzidaCallControlId; }

    // Signalling.
    std::shared_ptr<Socket> socket() const { return m_socket.lock(); }
    std::shared_ptr<CallProtocol> delegate() const { return m_delegate.lock(); }
    QList<RTCIceServer> iceServers() const { return m_iceServers; }
    std::optional<QString> remoteSdp() const { return m_remoteSdp; }
    void setRemoteSdp(std::optional<QString> sdp) { m_remoteSdp = std::move(sdp); }
    std::optional<TxCallOptions> callOptions() const { return m_callOptions; }
    void setCallOptions(std::optional<TxCallOptions> options) { m_callOptions = std::move(options); }
    std::optional<CustomHeaders> inviteCustomHeaders() const { return m_inviteCustomHeaders; }
    void setInviteCustomHeaders(std::optional<CustomHeaders> headers)
    {
        m_inviteCustomHeaders = std::move(headers);
    }
    std::optional<CustomHeaders> answerCustomHeaders() const { return m_answerCustomHeaders; }

    // Configuration.
    bool debug() const override { return m_debug; }
    bool enableQualityMetrics() const override { return m_enableQualityMetrics; }
    bool sendWebRTCStatsViaSocket() const override { return m_sendWebRTCStatsViaSocket; }
    bool useTrickleIce() const { return m_useTrickleIce; }
    bool forceRelayCandidate() const { return m_forceRelayCandidate; }
    bool enableCallReports() const { return m_enableCallReports; }
    double callReportInterval() const { return m_callReportInterval; }
    QString callReportLogLevel() const { return m_callReportLogLevel; }
    int callReportMaxLogEntries() const { return m_callReportMaxLogEntries; }
    bool enableMissedCallNotifications() const { return m_enableMissedCallNotifications; }
    bool pushWhenActive() const { return m_pushWhenActive; }
    std::optional<QString> pushDeviceToken() const { return m_pushDeviceToken; }
    const MediaEnvironment& environment() const { return m_environment; }

    // State. Every change goes through updateCallState, which stores the state and then tells the
    // delegate; it refuses no transition.
    CallState callState() const { return m_callState; }
    void updateCallState(CallState state);
    // A local hang-up sent its BYE.
    bool endedLocally() const { return m_endedLocally; }

    // Media.
    std::shared_ptr<Peer> peer() const { return m_peer; }
    // True without a peer.
    bool isMuted() const;
    std::shared_ptr<RTCMediaStream> localStream() const;
    std::shared_ptr<RTCMediaStream> remoteStream() const;

    // Tones. A missing player makes starting and stopping it do nothing.
    AudioPlayer* ringTonePlayer() const { return m_ringTonePlayer.get(); }
    AudioPlayer* ringbackPlayer() const { return m_ringbackPlayer.get(); }
    void playRingtone();
    void stopRingtone();
    void playRingbackTone();
    void stopRingbackTone();
    // A player for the bundled sound `fileName`; none, with a log line, when there is no name, no
    // such sound, or it cannot be played.
    std::unique_ptr<AudioPlayer> buildAudioPlayer(
        const std::optional<QString>& fileName, ToneKind kind) const;

    // Operations.
    //
    // Makes a new call an outgoing one to `destinationNumber`: its peer offers `preferredCodecs` first,
    // and the INVITE goes out once the offer is complete.
    void newCall(const QString& callerName, const QString& callerNumber, const QString& destinationNumber,
        const std::optional<QString>& clientState, const CustomHeaders& customHeaders,
        const std::optional<QList<TxCodecCapability>>& preferredCodecs, bool enableQualityMetrics);
    // Answers an inbound call once: without a remote SDP, while an answer is being made, or when the call
    // is ACTIVE, the answer is refused (logged) and the completion gets false. The call turns ACTIVE
    // when the local answer is made; the ANSWER goes out once it is complete. An answer the engine
    // cannot make, or one without audio, ends the call (BYE with INCOMPATIBLE_DESTINATION).
    void answer(
        const CustomHeaders& customHeaders, bool enableQualityMetrics, AnswerCompletion completion = {});
    // Re-attaches a call the gateway still holds, built from an ATTACH: a fresh peer (after disposing
    // `peerToDispose`) answers the offered SDP; the ATTACH goes out once the answer is complete.
    void acceptReAttach(const std::shared_ptr<Peer>& peerToDispose, const CustomHeaders& customHeaders,
        bool enableQualityMetrics, AnswerCompletion completion = {});
    // Ends the call here: a BYE with USER_BUSY (17) while NEW, CONNECTING or RINGING, else
    // NORMAL_CLEARING (16), then endCall with that cause. Nothing without a session id. The call is
    // ended locally even when the BYE cannot go out.
    void hangup();
    // Ends the call without a word to the gateway: tones stopped, peer disposed (and kept), DONE with
    // `reason`.
    void endCall(std::optional<CallTerminationReason> reason);
    // Applies the far end's offer (incoming and re-attached calls); a rejection is logged.
    void setRemoteOffer(const QString& sdp);
    // Applies the far end's answer; once applied, the call keeps `customHeaders` and turns ACTIVE. An
    // answer the engine rejects is logged; when no answer was applied before, it also ends the call
    // (BYE with INCOMPATIBLE_DESTINATION), for the call would have no media. So does an applied answer
    // that rejected the audio.
    void answered(const QString& sdp, const CustomHeaders& customHeaders);
    // Applies the far end's provisional answer (early media); the state stays.
    void earlyMedia(const QString& sdp);

    // DTMF digits, sent unchanged in an INFO.
    void dtmf(const QString& digits);
    // The microphone, through the peer's track; no message goes out.
    void muteAudio();
    void unmuteAudio();
    // A MODIFY to the gateway, then HELD (hold), ACTIVE (unhold), or the other of the two (toggleHold,
    // which leaves any other state). The state changes even when the MODIFY cannot go out.
    void hold();
    void unhold();
    void toggleHold();
    // Reopens the call's audio devices to clear delay built up in them, then resets the audio session.
    void resetAudioDevice();
    // Whether the media runs over a VPN interface without a relay: true when the selected candidate
    // pair's local candidate is on a network of type "vpn" and is not a relay candidate. False without
    // a peer connection, and for any missing or ill-typed link.
    void getStats(std::function<void(bool)> completion);

    // ICE restart.
    //
    // Whether a restart was accepted, or why not.
    using IceRestartCompletion = std::function<void(bool success, std::optional<RTCError> error)>;
    // Renegotiates ICE on the call's peer connection: the peer's restart offer goes to the gateway in a
    // MODIFY "updateMedia", whose reply carries the answer. Refused at once (completion on this turn)
    // without a peer or session id ("Call" -1), without a connected socket (-5), outside ACTIVE and
    // CONNECTING (-2); otherwise the completion says whether the MODIFY went out. The answer, or its
    // failure, reaches the client's recovery monitor. The call's state does not change.
    void iceRestart(IceRestartCompletion completion);
    // Set from an accepted restart until it fails or its answer is applied.
    bool isIceRestarting() const { return m_isIceRestarting; }
    bool shouldResetAudioAfterIceRestart() const { return m_shouldResetAudioAfterIceRestart; }

    // Supervision, from each entry into ACTIVE until the next HELD, DONE or DROPPED.
    //
    // One audio reset that prefers the speaker state saved at the last ICE disconnect (and forgets it).
    void resetAudioDeviceWithNetworkState();
    // A round-trip time in seconds, from a quality sample: a value of 0.5 s or more starts a 5 s watch,
    // which resets the audio when the latest value at its end is 1.0 s or more; a lower value stops
    // the watch. Invalid values (not finite, negative) are logged and ignored.
    void monitorRtt(double rtt);
    bool isRttMonitoringActive() const { return m_isRttMonitoringActive; }
    bool hasBeenConnectedBefore() const { return m_hasBeenConnectedBefore; }
    std::optional<bool> speakerStateAtNetworkChange() const { return m_speakerStateAtNetworkChange; }

    // Handles one received message that names this call, with its raw text; `client` is the voice
    // client that received it.
    void handleVertoMessage(const Message& message, const QString& text, CallProtocol& client);

    // PeerDelegate: sends the INVITE, ANSWER or ATTACH that carries the local description.
    void onNegotiationEnded(const std::optional<RTCSessionDescription>& sdp) override;

    // Diagnostics: created only when the configuration asks for them. Each hook does nothing without
    // its object; only a final report that cannot go out says why, in the log.
    std::shared_ptr<WebRTCStatsReporter> statsReporter() const { return m_statsReporter; }
    std::shared_ptr<ZuzidaCallReportCollector> callReportCollector() const { return m_callReportCollector; }
    std::shared_ptr<ZuzidaCallTimingRecorder> timingRecorder() const { return m_timingRecorder; }
    // With call reports on: a collector, capturing the call's log lines from now on.
    void setupCallReportCollector();
    // The peer's connection events go to the report log as they happen.
    void installPeerLogHooks();
    // On ACTIVE: statistics sampling on the peer's connection, with intermediate segments on demand.
    void startCallReportCollector();
    // On DONE and DROPPED: stops the collector and posts the final report.
    void stopAndPostCallReport();
    // When the collector asks: the next segment goes out at once.
    void flushIntermediateCallReport();
    // The call's report summary as it stands; `finalReport` adds the end time and duration.
    CallReportSummary callReportSummary(bool finalReport) const;
    // Set by the voice client: each inbound audio packet count the report collector samples.
    std::function<void(Call&, int)> onInboundRtpSample;
    // The user's hook for the call-quality samples.
    std::function<void(const CallQualityMetrics&)> onCallQualityChange;

    // Timing of the call's set-up: with call reports on, a recorder made once (a new outgoing call makes
    // it before its peer, the client for an INVITE with an SDP); a milestone is marked on it when there
    // is one.
    void setupTimingRecorder(ZuzidaCallTimingRecorder::Direction direction);
    void markTiming(CallTimingMilestone milestone);
    // Ends the debug report, when the call has one; the client does it before it reconnects.
    void disposeStatsReporter();

    // ReportedCall: what the statistics reporter reads of the call.
    QString callStateName() const override { return m_callState.name(); }
    std::shared_ptr<ReportedPeer> reportedPeer() const override;
    void callQualityChanged(const CallQualityMetrics& metrics) override;

private:
    explicit Call(const Parameters& parameters);
    void playTone(AudioPlayer* player);
    // The state's entry in the report log, and what the state starts or ends of the call report.
    void reportCallState();
    // A new peer for this call, wired to it: its delegate, socket, session id and call id.
    void createPeer(bool isAttach, bool isAnswering, const QString& purpose);
    // The call leg id as the peer's answer takes it: upper-case UUID text, or empty.
    QString callLegIdText() const;

    // The statistics reporter, with `debug` or `enableQualityMetrics` on: set up (an earlier one
    // disposed) once the call has a socket, started once it has a peer and call info.
    void setupStatsReporter(std::optional<QUuid> reportId);
    void startStatsReporter();
    // What a new state means to the reporter and the recorder.
    void noteStateForDiagnostics();
    // The shared set-up benchmark restarted for an answer, and the answer's milestone.
    void noteAnswerTiming();

    // ICE restart.
    void iceRestartOfferReady(const std::optional<RTCSessionDescription>& offer,
        const std::optional<RTCError>& error, const QString& sessionId, const std::shared_ptr<Socket>& socket,
        const IceRestartCompletion& completion);
    void iceRestartAnswerSet(const std::optional<RTCError>& error);
    void reportIceRestartFailure(const RTCError& error);
    void clearIceRestartFlags();
    // An entry of the call report's log (when the call has one) with the call's ids added.
    void logIceRestartEntry(const QString& level, const QString& message, QVariantMap data = {}) const;

    // Supervision.
    void superviseCallState();
    // A call resumed from hold takes up the state its path reached while unwatched.
    void superviseCurrentPath();
    void logSupervisionEntry(const QString& message, const QVariantMap& data) const;
    std::shared_ptr<CallRecoveryMonitor> recoveryMonitor() const;
    void setupIceConnectionStateMonitoring();
    void iceConnectionStateChanged(RTCIceConnectionState state);
    void applyIceTransition(RTCIceConnectionState previous, RTCIceConnectionState state);
    void scheduleAudioReset(const QString& line);
    // Whether the built-in speaker plays the audio now.
    bool isSpeakerTheCurrentOutput() const;
    void setupPeerConnectionStateMonitoring();
    void peerConnectionStateChanged(RTCPeerConnectionState state);
    void setupRttMonitoring();
    void removeRttMonitoring();
    // Quality frames go to the call's user and, while the round trip is watched, to the watch.
    void routeQualityFrames();
    void rttWatchEnded();

    // Seconds between an ICE transition and the audio reset it asks for.
    static constexpr double kAudioResetDelay = 0.2;
    // A round trip that starts the watch, one that resets the audio when the watch ends, and the
    // watch's length.
    static constexpr double kHighRttMs = 500;
    static constexpr double kAudioResetRttMs = 1000;
    static constexpr double kRttWatchSeconds = 5.0;

    // The gateway's messages for this call, by method.
    void handleIceRestartResponse(const Message& message);
    void handleAnswer(const Message& message, const QString& text);
    void handleRinging(const Message& message);
    void handleBye(const Message& message, CallProtocol& client);
    // These two end handling early (no speaker restoration) when what they need is missing.
    bool handleMedia(const Message& message);
    bool handleCandidate(const Message& message);
    void handleEndOfCandidates(const Message& message);

    void scheduleSpeakerRestoration();
    void applyRemoteAnswer(RTCSdpType type, const QString& sdp, std::function<void(Call&)> applied);
    // Ends the call on a local failure: a BYE with `cause` (when there is a session id), then DONE with
    // that cause and `reason` as its text.
    void failCall(CauseCode cause, const QString& reason);
    // A local answer (to an INVITE or an ATTACH) that could not be made, or that leaves no audio of the
    // offer that the engine sends and receives, would leave the call up without media: the call is ended
    // instead, with a BYE of INCOMPATIBLE_DESTINATION.
    // Whether the answer can go out; a good one is logged after `completedLine`.
    bool acceptLocalAnswer(const std::optional<RTCSessionDescription>& description,
        const std::optional<RTCError>& error, const QString& completedLine);
    // Why a call whose INVITE or ANSWER could not go out ended.
    static CallTerminationReason unsentReason();
    void changeHold(ModifyAction action);

    // Sending the local description.
    void sendAttach(const QString& sdp);
    void sendInvite(const QString& sdp);
    void sendAnswer(const QString& sdp);

    bool m_isAnswerInProgress = false;
    bool m_startsMuted = false;
    // A remote answer, provisional or final, has been applied.
    bool m_remoteAnswerApplied = false;
    std::unique_ptr<ScheduledTimer> m_speakerRestoreTimer;
    CallDirection m_direction = CallDirection::OUTBOUND;
    std::shared_ptr<Peer> m_peer;
    std::weak_ptr<Socket> m_socket;
    std::weak_ptr<CallProtocol> m_delegate;
    QList<RTCIceServer> m_iceServers;
    std::optional<QString> m_remoteSdp;
    std::optional<TxCallOptions> m_callOptions;
    std::shared_ptr<WebRTCStatsReporter> m_statsReporter;
    std::shared_ptr<ZuzidaCallReportCollector> m_callReportCollector;
    std::shared_ptr<ZuzidaCallTimingRecorder> m_timingRecorder;

    // Supervision of a connected call.
    bool m_isIceRestarting = false;
    bool m_shouldResetAudioAfterIceRestart = false;
    std::optional<bool> m_speakerStateAtNetworkChange;
    RTCIceConnectionState m_previousIceConnectionState = RTCIceConnectionState::New;
    RTCPeerConnectionState m_previousPeerConnectionState = RTCPeerConnectionState::New;
    QString m_previousPeerConnectionStateForCallReport = QStringLiteral("new");
    bool m_hasBeenConnectedBefore = false;
    bool m_isRttMonitoringActive = false;
    std::unique_ptr<ScheduledTimer> m_rttResetTimer;
    double m_currentRttMs = 0;
    std::vector<std::unique_ptr<ScheduledTimer>> m_pendingAudioResets;

    std::optional<CustomHeaders> m_inviteCustomHeaders;
    std::optional<CustomHeaders> m_answerCustomHeaders;
    std::optional<QString> m_sessionId;
    std::optional<QUuid> m_zuzidaSessionId;
    std::optional<QUuid> m_zuzidaLegId;
    std::optional<QString> m_zuzidaCallControlId;

    bool m_debug = false;
    bool m_enableQualityMetrics = false;
    bool m_sendWebRTCStatsViaSocket = false;
    bool m_useTrickleIce = false;
    bool m_forceRelayCandidate = false;
    bool m_enableCallReports = true;
    double m_callReportInterval = 5.0;
    QString m_callReportLogLevel = QStringLiteral("debug");
    int m_callReportMaxLogEntries = 1000;
    bool m_enableMissedCallNotifications = false;
    bool m_pushWhenActive = false;
    std::optional<QString> m_pushDeviceToken;

    std::optional<TxCallInfo> m_callInfo;
    QUuid m_signalingCallId;
    bool m_endedLocally = false;
    CallState m_callState = CallState::NEW();
    std::unique_ptr<AudioPlayer> m_ringTonePlayer;
    std::unique_ptr<AudioPlayer> m_ringbackPlayer;
    MediaEnvironment m_environment;
};

} // namespace halyard
