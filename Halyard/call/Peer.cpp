/*
 * Runs one audio-only WebRTC peer connection: it builds the connection with a local audio track,
 * creates and sets offers and answers, and hands the local description to a delegate. In trickle
 * mode that description goes out at once with its candidate lines stripped, and each local
 * candidate is sent over the signalling socket. In traditional mode it goes out only when
 * gathering settles. A single negotiation timer, restarted by each candidate, decides when that
 * settling happens: it fires finishNegotiation in traditional mode or sends end-of-candidates in
 * trickle mode. An ICE restart polls the local description until its candidates settle and passes
 * it to a stored completion that is taken once. Audio helpers configure the platform audio session
 * and run staged resets on timers, and timer and description callbacks capture only a weak
 * pointer, so a destroyed Peer ignores them.
 */
#include <Halyard/call/Peer.h>

#include <Halyard/call/NotificationCenter.h>
#include <Halyard/call/SdpUtils.h>
#include <Halyard/diagnostics/ZuzidaCallTimingRecorder.h>
#include <Halyard/log/BoolText.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCAudioSession.h>
#include <Halyard/rtc/RTCAudioTrack.h>
#include <Halyard/rtc/RTCDataChannel.h>
#include <Halyard/rtc/RTCMediaStream.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/rtc/RTCPeerConnectionFactory.h>
#include <Halyard/rtc/RTCRtpSender.h>
#include <Halyard/rtc/RTCRtpTransceiver.h>
#include <Halyard/rtc/RTCStateNames.h>
#include <Halyard/signalling/CandidateMessage.h>
#include <Halyard/signalling/EndOfCandidatesMessage.h>
#include <Halyard/signalling/SignalingIdentity.h>
#include <Halyard/signalling/Socket.h>

#include <chrono>
#include <cmath>

namespace halyard {

namespace {

// The prefix that counts, strips and detects candidate lines. Because it includes "a=", only SDP
// attribute lines match.
const QString kCandidateLinePrefix = QStringLiteral("a=candidate:");

Logger& log()
{
    return Logger::shared();
}

// Runs an installed closure on a copy, so that a closure which clears the Peer's closures (a
// dispose from inside an event) does not destroy itself while it runs.
template <typename Closure, typename... Args> void notify(const Closure& closure, Args&&... args)
{
    if (!closure)
        return;
    const Closure copy = closure;
    copy(std::forward<Args>(args)...);
}

QString midText(const std::optional<QString>& sdpMid)
{
    return sdpMid.value_or(QStringLiteral("nil"));
}

qsizetype candidateLineCount(const QString& sdp)
{
    // QString::count counts non-overlapping occurrences anywhere in the text, so an SDP holding
    // three "a=candidate:" lines gives 3.
    return sdp.count(kCandidateLinePrefix);
}

// The SDP without its "a=candidate:" lines; the line ends stay CR LF, a final one included.
QString removeCandidateLines(const QString& sdp)
{
    // A trailing CR LF yields a final empty element, and keeping it is what restores the last line
    // end: "v=0\r\na=candidate:1 x\r\n" splits into ["v=0", "a=candidate:1 x", ""], keeps ["v=0",
    // ""] and joins back to "v=0\r\n".
    const QStringList lines = sdp.split(QStringLiteral("\r\n"));
    QStringList kept;
    for (const QString& line : lines) {
        if (!line.startsWith(kCandidateLinePrefix))
            kept.append(line);
    }
    // The logged number is the lines dropped, because kept can only be shorter than lines.
    log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Removed %1 candidate lines from SDP")
                   .arg(lines.size() - kept.size()));
    return kept.join(QStringLiteral("\r\n"));
}

// A server URL up to its first "?": a TURN URL matches whatever transport parameter it carries.
QString withoutQuery(const QString& url)
{
    // For example, "turn:h:3478?transport=udp" becomes "turn:h:3478", and a URL with no "?" is
    // returned whole.
    const qsizetype question = url.indexOf(u'?');
    return question < 0 ? url : url.left(question);
}

} // namespace

std::shared_ptr<RTCPeerConnectionFactory> Peer::factory()
{
    // Used when the environment supplies no engine of its own.
    return defaultPeerConnectionFactory();
}

std::shared_ptr<Peer> Peer::create(const QList<RTCIceServer>& iceServers, bool isAttach,
    bool forceRelayCandidate, bool useTrickleIce, bool isAnswering,
    std::weak_ptr<ZuzidaCallTimingRecorder> timingRecorder, MediaEnvironment environment)
{
    // weak_from_this yields an empty pointer until a shared_ptr owns the object, so the delegate
    // is installed here rather than in the constructor.
    std::shared_ptr<Peer> peer(new Peer(iceServers, isAttach, forceRelayCandidate, useTrickleIce, isAnswering,
        std::move(timingRecorder), std::move(environment)));
    // With no connection no delegate is set; every later method checks m_connection before using
    // it.
    if (peer->m_connection)
        peer->m_connection->setDelegate(peer->weak_from_this());
    // Follows the peerCreated and mediaDevicesAcquired marks taken in the constructor, so the
    // three milestones are recorded in that order.
    peer->markTiming(CallTimingMilestone::peerSetupComplete);
    return peer;
}

// m_factory reads m_environment.engine, so it depends on m_environment being declared, and
// therefore initialised, before it. In the constraints, the first map asks to receive audio and
// not video; describe() copies it as the mandatory set, and the second map stays empty.
Peer::Peer(const QList<RTCIceServer>& iceServers, bool isAttach, bool forceRelayCandidate, bool useTrickleIce,
    bool isAnswering, std::weak_ptr<ZuzidaCallTimingRecorder> timingRecorder, MediaEnvironment environment)
    : m_environment(std::move(environment))
    , m_factory(m_environment.engine ? m_environment.engine : factory())
    , m_mediaConstrains {
          {
              {QString::fromLatin1(kRTCMediaConstraintsOfferToReceiveAudio),
                  QString::fromLatin1(kRTCMediaConstraintsValueTrue)},
              {QString::fromLatin1(kRTCMediaConstraintsOfferToReceiveVideo),
                  QString::fromLatin1(kRTCMediaConstraintsValueFalse)},
          },
          {},
      }
    , m_configuredIceServers(iceServers)
    , m_isAttach(isAttach)
    , m_isAnswering(isAnswering)
    , m_timingRecorder(std::move(timingRecorder))
{
    // Unified Plan is set so that each track gets its own transceiver; applyAudioCodecPreferences
    // and connectionAudioTracks walk those transceivers.
    RTCConfiguration configuration;
    configuration.iceServers = iceServers;
    configuration.sdpSemantics = RTCSdpSemantics::UnifiedPlan;
    configuration.bundlePolicy = RTCBundlePolicy::MaxCompat;
    // A relay-only policy limits the gathered candidates to those from TURN servers.
    if (forceRelayCandidate)
        configuration.iceTransportPolicy = RTCIceTransportPolicy::Relay;
    configuration.continualGatheringPolicy = RTCContinualGatheringPolicy::GatherContinually;

    RTCMediaConstraints constraints;
    // DTLS-SRTP key agreement is requested as an optional constraint on the connection itself,
    // separate from the offer and answer constraints.
    constraints.optional.insert(QString::fromLatin1(kRTCMediaConstraintsDtlsSrtpKeyAgreement),
        QString::fromLatin1(kRTCMediaConstraintsValueTrue));
    // The factory may return no connection. Everything below keeps working without one and skips
    // the connection steps.
    m_connection = m_factory->peerConnectionWithConfiguration(configuration, constraints, {});
    markTiming(CallTimingMilestone::peerCreated);

    // Set before any candidate can be produced, because handleLocalCandidate and every timer path
    // branch on it.
    m_useTrickleIce = useTrickleIce;
    log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Initialized with useTrickleIce = %1, isAnswering = %2")
                   .arg(boolText(useTrickleIce), boolText(isAnswering)));
    // Adding the track creates the audio transceiver that offer() later reorders codecs on, so
    // this has to run before any offer.
    createLocalAudioTrack();
    markTiming(CallTimingMilestone::mediaDevicesAcquired);
    // In attach mode the audio session is left as it is found.
    if (!m_isAttach)
        configureAudioSession();
}

Peer::~Peer() = default;

// Offer and answer.

void Peer::offer(
    const std::optional<QList<TxCodecCapability>>& preferredCodecs, DescriptionCompletion completion)
{
    // An absent or empty list leaves the engine's default codec order untouched.
    if (preferredCodecs && !preferredCodecs->isEmpty())
        applyAudioCodecPreferences(*preferredCodecs);
    describe(Side::offer, std::move(completion));
}

void Peer::answer(const QString& callLegID, DescriptionCompletion completion)
{
    // Stored for later use; trickle messages carry m_callId instead of this value.
    m_callLegID = callLegID;
    log().info(QStringLiteral(
        "[TRICKLE-ICE] Peer:: answer() - callLegID received: %1 (note: using callId for trickle ICE)")
                   .arg(callLegID));
    describe(Side::answer, std::move(completion));
}

// Clears the per-negotiation flags so that a new offer or answer can end its negotiation and send
// end-of-candidates again. m_answerSent and the candidate queue are reset only by dispose().
void Peer::resetNegotiation()
{
    m_negotiationEnded = false;
    m_endOfCandidatesSent = false;
    m_serverCandidateSeen = false;
    m_gatheringComplete = false;
}

// Flow: the constraints are built and the flags reset, then the offer or answer is created, set as
// the local description, and finished in localDescriptionSet, which runs the completion.
void Peer::describe(Side side, DescriptionCompletion completion)
{
    RTCMediaConstraints constraints;
    constraints.mandatory = m_mediaConstrains.mandatory;
    resetNegotiation();
    markTiming(CallTimingMilestone::sdpNegotiationStarted);
    if (!m_connection)
        return;

    // The completion is moved into the creation callback and copied into the inner callback, so it
    // outlives this call. If the Peer is gone when either callback runs, nothing happens.
    auto created = [weak = weak_from_this(), side, completion = std::move(completion)](
                       std::optional<RTCSessionDescription> description, std::optional<RTCError> error) {
        const std::shared_ptr<Peer> self = weak.lock();
        if (!self)
            return;
        if (error) {
            log().error((side == Side::offer ? QStringLiteral("Peer:: error creating offer ")
                                             : QStringLiteral("Peer:: error creating answer "))
                + errorText(*error));
            // On a creation error the caller receives whatever description came back, together
            // with the error.
            completion(description, error);
            return;
        }
        if (!description) {
            log().warning(QStringLiteral("Peer:: SDP is missing"));
            return;
        }
        self->markTiming(CallTimingMilestone::localSdpCreated);
        if (!self->m_connection)
            return;
        // The description is copied into the inner callback because the outer callback's optional
        // does not outlive it.
        self->m_connection->setLocalDescription(*description,
            [weak, side, description = *description, completion](std::optional<RTCError> setError) {
                const std::shared_ptr<Peer> self = weak.lock();
                if (!self)
                    return;
                // A failure to set is only logged: localDescriptionSet still runs, and the
                // completion receives the created description with no error.
                if (setError)
                    log().error(
                        QStringLiteral("Peer:: error setting local description ") + errorText(*setError));
                else
                    self->markTiming(CallTimingMilestone::localSdpSet);
                self->localDescriptionSet(side, description, completion);
            });
    };
    if (side == Side::offer)
        m_connection->offerForConstraints(constraints, std::move(created));
    else
        m_connection->answerForConstraints(constraints, std::move(created));
}

// Both modes end by handing the created description to the completion. Only trickle mode also
// informs the delegate here; in traditional mode the delegate hears later, from finishNegotiation.
void Peer::localDescriptionSet(
    Side side, const RTCSessionDescription& description, DescriptionCompletion completion)
{
    const QString operation = side == Side::offer ? QStringLiteral("offer()") : QStringLiteral("answer()");
    if (m_useTrickleIce) {
        log().info(
            QStringLiteral("[TRICKLE-ICE] Peer:: %1 completed - sending SDP immediately without candidates "
                           "(Trickle ICE mode)")
                .arg(operation));
        // The connection's current description is read back, and any candidate lines it already
        // holds are stripped, because in trickle mode every candidate goes out separately through
        // sendCandidate.
        std::optional<RTCSessionDescription> local
            = m_connection ? m_connection->localDescription() : std::nullopt;
        if (local)
            local->sdp = SdpUtils::addTrickleIceCapability(removeCandidateLines(local->sdp), m_useTrickleIce);
        // The delegate is held weakly: if it is gone, nothing is announced, and with no connection
        // it receives an empty description.
        if (const std::shared_ptr<PeerDelegate> delegate = m_delegate.lock())
            delegate->onNegotiationEnded(local);
    } else {
        log().info(QStringLiteral("Peer:: %1 completed - will wait for ICE candidates (traditional mode)")
                       .arg(operation));
    }
    completion(description, std::nullopt);
}

void Peer::applyAudioCodecPreferences(const QList<TxCodecCapability>& codecs)
{
    if (!m_connection) {
        log().warning(QStringLiteral("Peer:: applyAudioCodecPreferences() - No peer connection available"));
        return;
    }
    // Only the first audio transceiver is reordered; with the single track added in
    // createLocalAudioTrack there is one.
    std::shared_ptr<RTCRtpTransceiver> audio;
    for (const std::shared_ptr<RTCRtpTransceiver>& transceiver : m_connection->transceivers()) {
        if (transceiver->mediaType() == RTCRtpMediaType::Audio) {
            audio = transceiver;
            break;
        }
    }
    if (!audio) {
        log().warning(QStringLiteral("Peer:: applyAudioCodecPreferences() - No audio transceiver found"));
        return;
    }

    const QList<RTCRtpCodecCapability> capabilities = audioCodecs();
    QList<RTCRtpCodecCapability> preferred;
    QStringList mimeTypes;
    // Requested codecs are matched in the caller's order, and each one takes the first supported
    // capability that fits. The MIME type is compared case-insensitively and the clock rate must
    // be equal. Channels are compared only when requested, with a missing capability count taken
    // as 0. For example, {audio/opus, 48000, 2} matches "audio/OPUS" 48000 with 2 channels, and
    // without a channel count it matches any count. A requested codec that matches nothing is
    // dropped, though it still appears in the logged list.
    for (const TxCodecCapability& codec : codecs) {
        mimeTypes.append(codec.mimeType);
        for (const RTCRtpCodecCapability& capability : capabilities) {
            const bool matches = capability.mimeType.toLower() == codec.mimeType.toLower()
                && capability.clockRate == codec.clockRate
                && (!codec.channels || capability.numChannels.value_or(0) == *codec.channels);
            if (matches) {
                preferred.append(capability);
                break;
            }
        }
    }
    if (preferred.isEmpty()) {
        log().warning(QStringLiteral("Peer:: applyAudioCodecPreferences() - No matching codecs found"));
        return;
    }
    // Only the matched capabilities are passed, so codecs the caller did not name are left out of
    // the negotiation.
    audio->setCodecPreferences(preferred);
    log().info(QStringLiteral("Peer:: Applied codec preferences to audio transceiver: ")
        + mimeTypes.join(QStringLiteral(", ")));
}

QList<RTCRtpCodecCapability> Peer::audioCodecs() const
{
    // The send-side codec capabilities for audio, as reported by the factory this Peer was built
    // with.
    return m_factory->rtpSenderCapabilitiesForKind(QString::fromLatin1(kRTCMediaStreamTrackKindAudio)).codecs;
}

// The negotiation timer.

void Peer::startNegotiation()
{
    // After dispose() no timer is started, so no delegate call or end-of-candidates message can
    // follow disposal through this path.
    if (m_isDisposed) {
        log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Skipping negotiation timer - peer is disposed"));
        return;
    }
    log().info(QStringLiteral("[TRICKLE-ICE] Peer:: startNegotiation called (useTrickleIce: %1)")
                   .arg(boolText(m_useTrickleIce)));
    // Each call drops the pending timer and starts a fresh one, so the timer fires only after a
    // full quiet period with no new candidates.
    m_negotiationTimer.reset();
    if (m_useTrickleIce) {
        log().info(
            QStringLiteral("[TRICKLE-ICE] Peer:: Restarting negotiation timer for endOfCandidates detection "
                           "(timeout: 3.0s)"));
        // In trickle mode the quiet period ends by sending end-of-candidates; in traditional mode
        // it ends the negotiation and hands the description over.
        schedule(TRICKLE_ICE_TIMEOUT, &Peer::endOfCandidatesTimerFired);
    } else {
        log().info(QStringLiteral("Peer:: ICE negotiation updated (traditional mode)"));
        schedule(NEGOTIATION_TIMOUT, &Peer::finishNegotiation);
    }
}

void Peer::schedule(double seconds, void (Peer::*fired)())
{
    // The new handle replaces the previous one, so at most one negotiation timer is held. The
    // member-function pointer is called only if the Peer still exists.
    m_negotiationTimer = m_environment.timers->schedule(delayOf(seconds), [weak = weak_from_this(), fired]() {
        if (const std::shared_ptr<Peer> self = weak.lock())
            (self.get()->*fired)();
    });
}

void Peer::finishNegotiation()
{
    // The flag makes the hand-over happen once per negotiation. resetNegotiation and
    // createIceRestartOffer clear it again.
    if (m_negotiationEnded) {
        log().warning(QStringLiteral("ICE negotiation has ended:: For Peer"));
        return;
    }
    m_negotiationTimer.reset();
    m_negotiationEnded = true;
    // While a restart is waiting, the description goes to the restart's completion instead of the
    // delegate. Taking the completion empties it, which also stops the restart poll at its next
    // tick.
    if (m_isIceRestarting && m_iceRestartCompletion) {
        finishIceRestart(takeIceRestartCompletion());
    } else if (const std::shared_ptr<PeerDelegate> delegate = m_delegate.lock()) {
        delegate->onNegotiationEnded(m_connection ? m_connection->localDescription() : std::nullopt);
    }
    log().info(QStringLiteral("Peer:: ICE negotiation ended."));
}

void Peer::endOfCandidatesTimerFired()
{
    // The fired timer's handle is dropped before anything else, matching finishNegotiation.
    m_negotiationTimer.reset();
    if (m_isDisposed) {
        log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Skipping end of candidates - peer is disposed"));
        return;
    }
    log().info(QStringLiteral("[TRICKLE-ICE] Peer:: No more candidates for 3.0s - sending endOfCandidates"));
    sendEndOfCandidates();
}

// The description is delivered even without candidate lines, with only a warning. A missing
// description fails the restart with code -1 in the "Peer" domain.
void Peer::finishIceRestart(const DescriptionCompletion& completion)
{
    const std::optional<RTCSessionDescription> local
        = m_connection ? m_connection->localDescription() : std::nullopt;
    if (!local) {
        log().error(QStringLiteral("[ICE-RESTART] Peer:: No local description available for ICE restart"));
        completion(std::nullopt,
            RTCError {QStringLiteral("Peer"), -1, QStringLiteral("No local description available")});
        return;
    }
    if (!local->sdp.contains(kCandidateLinePrefix))
        log().warning(QStringLiteral("[ICE-RESTART] Peer:: No ICE candidates found in local description"));
    completion(local, std::nullopt);
}

// ICE restart.

void Peer::createIceRestartOffer(DescriptionCompletion completion)
{
    // The flags change before the connection check. Clearing the gathered server URLs makes
    // matchesConfiguredServer judge only candidates from this restart.
    m_isIceRestarting = true;
    m_negotiationEnded = false;
    m_gatheredICECandidates.clear();
    if (!m_connection)
        return;
    // Only the ICE-restart constraint is passed; the receive-audio constraints used by describe()
    // are not included.
    RTCMediaConstraints constraints;
    constraints.mandatory.insert(QString::fromLatin1(kRTCMediaConstraintsIceRestart),
        QString::fromLatin1(kRTCMediaConstraintsValueTrue));
    m_connection->offerForConstraints(constraints,
        [weak = weak_from_this(), completion = std::move(completion)](
            std::optional<RTCSessionDescription> offer, std::optional<RTCError> error) {
            const std::shared_ptr<Peer> self = weak.lock();
            if (!self)
                return;
            if (error) {
                log().error(QStringLiteral("[ICE-RESTART] Peer:: Error creating ICE restart offer: ")
                    + errorText(*error));
                // Every failure path clears m_isIceRestarting before reporting, so later
                // candidates and gathering events are handled as outside a restart.
                self->m_isIceRestarting = false;
                completion(std::nullopt, error);
                return;
            }
            if (!offer) {
                log().warning(QStringLiteral("[ICE-RESTART] Peer:: ICE restart SDP is missing"));
                self->m_isIceRestarting = false;
                completion(
                    std::nullopt, RTCError {QStringLiteral("Peer"), -1, QStringLiteral("SDP is missing")});
                return;
            }
            if (!self->m_connection)
                return;
            self->m_connection->setLocalDescription(
                *offer, [weak, completion](std::optional<RTCError> setError) {
                    const std::shared_ptr<Peer> self = weak.lock();
                    if (!self)
                        return;
                    if (setError) {
                        log().error(QStringLiteral("[ICE-RESTART] Peer:: Error setting ICE restart local "
                                                   "description: ")
                            + errorText(*setError));
                        self->m_isIceRestarting = false;
                        completion(std::nullopt, setError);
                        return;
                    }
                    self->iceRestartLocalDescriptionSet(completion);
                });
        });
}

void Peer::iceRestartLocalDescriptionSet(DescriptionCompletion completion)
{
    // A newer restart's completion replaces an older one: only the latest offer is handed over.
    m_iceRestartCompletion = std::move(completion);
    // Poll 0 only schedules the first check; nothing is inspected until one interval has passed.
    pollIceRestartCandidates(0, 0, 0);
}

// Polls the local description every 0.2 s until its candidates stop coming (the count unchanged for
// three polls), gathering completes, or 5.0 s have passed; then hands the description over once.
void Peer::pollIceRestartCandidates(int poll, qsizetype lastCount, int stablePolls)
{
    // Another path (the end of gathering, the negotiation timer) handed the offer over already.
    if (poll > 0 && !m_iceRestartCompletion)
        return;
    // Elapsed time is derived from the poll number rather than measured, so a late timer does not
    // shorten the wait.
    if (poll > 0) {
        const double elapsed = poll * ICE_RESTART_POLL_INTERVAL;
        if (!m_connection) {
            log().error(QStringLiteral("[ICE-RESTART] Peer:: Connection lost during ICE restart"));
            failIceRestart(RTCError {QStringLiteral("Peer"), -1, QStringLiteral("Connection lost")});
            return;
        }
        if (const std::optional<RTCSessionDescription> local = m_connection->localDescription()) {
            const qsizetype count = candidateLineCount(local->sdp);
            // A new highest count resets the stable run; an equal, non-zero count extends it; a
            // lower count changes neither. For example, counts 0, 2, 2, 2, 2 at polls 1 to 5 give
            // lastCount 0 then 2, with stablePolls 0, 0, 1, 2, 3, so the description is handed
            // over at poll 5.
            if (count > lastCount) {
                lastCount = count;
                stablePolls = 0;
            } else if (count == lastCount && count >= 1) {
                ++stablePolls;
            }
        }
        // Complete gathering is checked before the timeout, so when both hold, finishIceRestart
        // delivers the description.
        if (m_connection->iceGatheringState() == RTCIceGatheringState::Complete
            || (lastCount > 0 && stablePolls >= 3)) {
            if (const DescriptionCompletion completion = takeIceRestartCompletion())
                finishIceRestart(completion);
            return;
        }
        // The small tolerance lets a poll × interval product that lands a hair below the timeout
        // in floating point still count as reaching it.
        if (elapsed + 1e-9 >= ICE_RESTART_CANDIDATE_TIMEOUT) {
            log().warning(QStringLiteral("[ICE-RESTART] Peer:: Timeout waiting for ICE candidates"));
            const std::optional<RTCSessionDescription> local = m_connection->localDescription();
            if (!local) {
                log().error(
                    QStringLiteral("[ICE-RESTART] Peer:: No local description available after timeout"));
                failIceRestart(RTCError {QStringLiteral("Peer"), -1,
                    QStringLiteral("No local description available after timeout")});
            } else if (const DescriptionCompletion completion = takeIceRestartCompletion()) {
                completion(local, std::nullopt);
            }
            return;
        }
    }
    // The poll state travels in the callback instead of members, and each new handle replaces the
    // previous one, so only one poll is pending.
    m_iceRestartPollTimer = m_environment.timers->schedule(delayOf(ICE_RESTART_POLL_INTERVAL),
        [weak = weak_from_this(), next = poll + 1, lastCount, stablePolls]() {
            if (const std::shared_ptr<Peer> self = weak.lock())
                self->pollIceRestartCandidates(next, lastCount, stablePolls);
        });
}

void Peer::failIceRestart(const RTCError& error)
{
    // If the completion was already taken by another path, the error goes nowhere.
    if (const DescriptionCompletion completion = takeIceRestartCompletion())
        completion(std::nullopt, error);
}

// Local candidates.

void Peer::handleLocalCandidate(const RTCIceCandidate& candidate)
{
    log().info(QStringLiteral("[TRICKLE-ICE] Peer:: ICE candidate generated - sdpMid: %1, sdpMLineIndex: %2")
                   .arg(midText(candidate.sdpMid))
                   .arg(candidate.sdpMLineIndex));
    // Timing and the log closure see every candidate, including those that the traditional-mode
    // check below skips.
    noteLocalCandidateTiming(candidate);
    notify(events.onIceCandidateForLog, candidate);
    if (!m_useTrickleIce && skipsTraditionalCandidate())
        return;
    notify(events.onIceCandidate, candidate);

    // In trickle mode the offering side sends each candidate at once. The answering side queues
    // candidates until flushQueuedCandidates marks the answer as sent, so none reach the remote
    // before the answer does.
    if (m_useTrickleIce) {
        if (!m_isAnswering || m_answerSent) {
            log().info(
                QStringLiteral("[TRICKLE-ICE] Peer:: Trickle ICE enabled - sending candidate individually"));
            sendCandidate(candidate);
            log().info(QStringLiteral(
                "[TRICKLE-ICE] Peer:: Starting/restarting negotiation timer for endOfCandidates "
                "detection"));
            startNegotiation();
        } else {
            m_queuedCandidates.append(candidate);
            log().info(QStringLiteral(
                           "[TRICKLE-ICE] Peer:: ICE candidate queued for answering side (ANSWER not sent "
                           "yet): ")
                + midText(candidate.sdpMid));
        }
        return;
    }

    log().info(
        QStringLiteral("[TRICKLE-ICE] Peer:: Trickle ICE disabled - candidate will be included in SDP"));
    // A candidate with no server URL is recorded as an empty string, which matchesConfiguredServer
    // never counts as a match.
    m_gatheredICECandidates.append(candidate.serverUrl.value_or(QString()));
    // The whole list is scanned each time, so once one candidate from a configured server has
    // arrived, every later candidate also restarts the timer.
    if (matchesConfiguredServer()) {
        m_serverCandidateSeen = true;
        log().info(
            QStringLiteral("Peer:: Valid ICE candidate found from configured server - starting negotiation "
                           "(traditional mode)"));
        startNegotiation();
    }
}

bool Peer::skipsTraditionalCandidate() const
{
    // During a restart, candidates stop being forwarded once the local description already holds
    // three candidate lines; fewer than three lets the candidate through.
    if (m_isIceRestarting) {
        const std::optional<RTCSessionDescription> local
            = m_connection ? m_connection->localDescription() : std::nullopt;
        const qsizetype count = local ? candidateLineCount(local->sdp) : 0;
        if (count < 3)
            return false;
        log().info(
            QStringLiteral("[TRICKLE-ICE] Peer:: Skipping candidate - already have %1 candidates during ICE "
                           "restart")
                .arg(count));
        return true;
    }
    if (m_negotiationEnded) {
        log().info(
            QStringLiteral("[TRICKLE-ICE] Peer:: Skipping candidate - negotiation already ended (traditional "
                           "mode)"));
        return true;
    }
    // Skipping stops after the connection reaches Connected, since the description has already
    // done its work by then.
    if (m_connection && m_connection->connectionState() == RTCPeerConnectionState::Connected) {
        log().info(
            QStringLiteral("[TRICKLE-ICE] Peer:: Skipping candidate - connection already established"));
        return true;
    }
    return false;
}

bool Peer::matchesConfiguredServer() const
{
    QStringList configured;
    // Both sides are compared without their query, so a configured "turn:h:3478?transport=tcp"
    // matches a gathered "turn:h:3478?transport=udp".
    for (const RTCIceServer& server : m_configuredIceServers) {
        for (const QString& url : server.urlStrings)
            configured.append(withoutQuery(url));
    }
    for (const QString& gathered : m_gatheredICECandidates) {
        // A host candidate came from no server, whatever the configuration lists.
        if (!gathered.isEmpty() && configured.contains(withoutQuery(gathered)))
            return true;
    }
    return false;
}

bool Peer::hasSignallingIds(const QString& what) const
{
    // The session id is not sent, but a message without a session is for no one.
    const char* missing = !m_sessionId ? "sessionId" : !m_callId ? "callId" : nullptr;
    if (missing)
        log().warning(QStringLiteral("[TRICKLE-ICE] Peer:: Cannot send %1 - %2 is nil")
                          .arg(what, QLatin1String(missing)));
    return !missing;
}

void Peer::sendCandidate(const RTCIceCandidate& candidate)
{
    if (!m_socket) {
        log().warning(QStringLiteral("[TRICKLE-ICE] Peer:: Cannot send trickle candidate - socket is nil"));
        return;
    }
    if (!hasSignallingIds(QStringLiteral("trickle candidate")))
        return;
    log().info(QStringLiteral(
        "[TRICKLE-ICE] Peer:: Preparing to send candidate - callId: %1, sessionId: %2, sdpMid: "
        "%3, sdpMLineIndex: %4")
                   .arg(*m_callId, *m_sessionId, midText(candidate.sdpMid))
                   .arg(candidate.sdpMLineIndex));
    // The candidate line is cleaned before it is sent. The message carries the call id, and an
    // absent mid goes out as an empty string.
    const QString cleaned = SdpUtils::cleanCandidate(candidate.sdp);
    const CandidateMessage message(
        cleaned, candidate.sdpMid.value_or(QString()), candidate.sdpMLineIndex, *m_callId);
    const std::optional<QString> encoded = message.encode();
    if (!encoded) {
        log().error(QStringLiteral("[TRICKLE-ICE] Peer:: ❌ Failed to encode candidate message"));
        return;
    }
    // A refused send ends the call silently here; the success lines are logged only when the
    // socket accepted the frame.
    if (!m_socket->sendMessage(encoded))
        return;
    log().success(QStringLiteral("[TRICKLE-ICE] Peer:: ✅ Sent trickle candidate via socket"));
    log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Candidate details: ") + cleaned.left(100)
        + QStringLiteral("..."));
}

void Peer::flushQueuedCandidates()
{
    // Only the trickle answering side queues candidates, so any other Peer returns here and leaves
    // m_answerSent unchanged.
    if (!m_useTrickleIce || !m_isAnswering) {
        log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Not flushing - trickleIce: %1, isAnswering: %2")
                       .arg(boolText(m_useTrickleIce), boolText(m_isAnswering)));
        return;
    }
    // std::exchange takes the queue and leaves it empty, so a second flush cannot send the same
    // candidates twice.
    const QList<RTCIceCandidate> queued = std::exchange(m_queuedCandidates, {});
    log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Flushing %1 queued candidates after ANSWER sent")
                   .arg(queued.size()));
    for (const RTCIceCandidate& candidate : queued) {
        sendCandidate(candidate);
        log().info(
            QStringLiteral("[TRICKLE-ICE] Peer:: Flushed queued candidate: ") + midText(candidate.sdpMid));
    }
    // From here on, handleLocalCandidate sends new candidates straight away instead of queueing
    // them.
    m_answerSent = true;
    if (m_gatheringComplete) {
        // Gathering ended while the candidates waited: the end of them follows them, never precedes.
        log().info(
            QStringLiteral("[TRICKLE-ICE] Peer:: ICE gathering already complete - sending end of candidates "
                           "after the queued candidates"));
        sendEndOfCandidates();
    } else if (!queued.isEmpty() && m_connection) {
        startNegotiation();
    }
    log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Candidate flush completed, answerSent = true"));
}

void Peer::sendEndOfCandidates()
{
    if (m_isDisposed) {
        log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Skipping end of candidates - peer is disposed"));
        return;
    }
    // Traditional mode never signals the end of candidates, because those candidates travel inside
    // the SDP.
    if (!m_socket || !m_useTrickleIce) {
        log().info(
            QStringLiteral("[TRICKLE-ICE] Peer:: Skipping end of candidates - socket: %1, useTrickleIce: %2")
                .arg(boolText(bool(m_socket)), boolText(m_useTrickleIce)));
        return;
    }
    // Sent at most once per negotiation; resetNegotiation and dispose clear the flag.
    if (m_endOfCandidatesSent) {
        log().info(QStringLiteral(
            "[TRICKLE-ICE] Peer:: Skipping end of candidates - already sent for this session"));
        return;
    }
    if (!hasSignallingIds(QStringLiteral("end of candidates")))
        return;
    log().info(
        QStringLiteral("[TRICKLE-ICE] Peer:: Preparing to send END OF CANDIDATES signal for callId: %1, "
                       "sessionId: %2")
            .arg(*m_callId, *m_sessionId));
    const std::optional<QString> encoded = EndOfCandidatesMessage(*m_callId).encode();
    if (!encoded) {
        log().error(QStringLiteral("[TRICKLE-ICE] Peer:: ❌ Failed to encode end of candidates message"));
        return;
    }
    // Counted as sent only when the frame went out: a later trigger tries again.
    if (!m_socket->sendMessage(encoded))
        return;
    m_endOfCandidatesSent = true;
    log().success(QStringLiteral("[TRICKLE-ICE] Peer:: ✅ Sent END OF CANDIDATES signal via socket"));
    log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Message payload: ") + *encoded);
}

// Remote candidates.

void Peer::addRemoteCandidate(const QString& sdp, const std::optional<QString>& sdpMid, qint32 sdpMLineIndex)
{
    if (!m_connection) {
        log().warning(QStringLiteral("[TRICKLE-ICE] Peer:: Cannot add remote candidate - connection is nil"));
        return;
    }
    // In traditional mode remote candidates arrive inside the remote SDP, so separately sent ones
    // are dropped.
    if (!m_useTrickleIce) {
        log().warning(
            QStringLiteral("[TRICKLE-ICE] Peer:: Ignoring remote candidate - trickle ICE is disabled"));
        return;
    }
    log().info(
        QStringLiteral("[TRICKLE-ICE] Peer:: Received remote candidate - sdpMid: %1, sdpMLineIndex: %2")
            .arg(midText(sdpMid))
            .arg(sdpMLineIndex));
    log().info(QStringLiteral("[TRICKLE-ICE] Peer:: Candidate: ") + sdp.left(100) + QStringLiteral("..."));
    RTCIceCandidate candidate;
    candidate.sdp = sdp;
    candidate.sdpMLineIndex = sdpMLineIndex;
    candidate.sdpMid = sdpMid;
    // The callback touches no Peer state and only logs, so it captures nothing.
    m_connection->addIceCandidate(candidate, [](std::optional<RTCError> error) {
        if (error)
            log().error(QStringLiteral("[TRICKLE-ICE] Peer:: ❌ Failed to add remote candidate: ")
                + error->localizedDescription);
        else
            log().success(QStringLiteral("[TRICKLE-ICE] Peer:: ✅ Successfully added remote candidate"));
    });
}

// Disposal.

void Peer::dispose()
{
    log().info(QStringLiteral("Peer:: dispose()"));
    // Set first: the negotiation timer, end-of-candidates and startNegotiation all check this flag
    // and do nothing after disposal.
    m_isDisposed = true;
    m_negotiationTimer.reset();
    m_iceRestartPollTimer.reset();
    // A pending ICE-restart completion is dropped without being called, so its caller receives no
    // result.
    m_iceRestartCompletion = nullptr;
    // The connection is closed but the pointer is kept, so later m_connection checks still pass.
    if (m_connection)
        m_connection->close();
    m_delegate.reset();
    m_localAudioTrack.reset();
    // Clears every event closure. A closure that is running at that moment stays alive through
    // notify's copy.
    events = {};
    m_endOfCandidatesSent = false;
    m_queuedCandidates.clear();
    m_answerSent = false;
}

// Audio.

void Peer::createLocalAudioTrack()
{
    // The stream and the track registered on the connection share one fresh UUID as stream id.
    const QString streamId = newUuidText();
    m_localStream = m_factory->mediaStreamWithStreamId(streamId);
    m_localAudioTrack = m_factory->audioTrackWithSource(
        m_factory->audioSourceWithConstraints({}), QString::fromLatin1(AUDIO_TRACK_ID));
    m_localStream->addAudioTrack(m_localAudioTrack);
    if (m_connection)
        m_connection->addTrack(m_localAudioTrack, {streamId});
    // Must follow addTrack, because setTrackEnabled reaches the track only through the
    // connection's senders.
    muteUnmuteAudio(false);
}

std::shared_ptr<RTCAudioSession> Peer::audioSession() const
{
    return m_factory->audioSession();
}

bool Peer::isSpeakerActive() const
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    // Reports false when there is no audio session.
    return session && session->currentRoute().hasBuiltInSpeakerOutput();
}

// Right away, not queued: the voice client may enable audio the moment the call exists, and a set-up
// that ran after that would switch the call's sound off again.
void Peer::configureAudioSession()
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    if (!session)
        return;
    session->lockForConfiguration();
    log().info(QStringLiteral("Peer:: Configuring AVAudioSession"));
    // With manual audio and audio disabled, no sound flows until something sets the session's
    // audio enabled; the reset's finishing step does so.
    session->setUseManualAudio(true);
    session->setIsAudioEnabled(false);
    std::optional<RTCError> error
        = session->setCategory(AudioSessionCategory::playAndRecord, AudioSessionMode::voiceChat,
            AudioSessionCategoryOption::duckOthers | AudioSessionCategoryOption::allowBluetooth);
    // The 10 ms buffer duration is requested only if the category was accepted, and the first
    // error is logged. Unlocking happens on both paths.
    if (!error)
        error = session->setPreferredIOBufferDuration(0.01);
    if (error)
        log().error(
            QStringLiteral("Peer:: Error changing AVAudioSession category: ") + error->localizedDescription);
    else
        log().info(QStringLiteral("Peer:: AVAudioSession configured successfully"));
    session->unlockForConfiguration();
}

void Peer::scheduleAudioStep(double seconds, std::function<void(Peer&)> step)
{
    // Finished timers are pruned first so the list does not grow with each reset. Unlike the
    // single negotiation timer, several audio steps can be pending at once.
    std::erase_if(
        m_audioSteps, [](const std::unique_ptr<ScheduledTimer>& timer) { return !timer->isActive(); });
    m_audioSteps.push_back(
        m_environment.timers->schedule(delayOf(seconds), [weak = weak_from_this(), step = std::move(step)]() {
            if (const std::shared_ptr<Peer> self = weak.lock())
                step(*self);
        }));
}

void Peer::resetAudioDeviceModule(bool restoreSpeakerphone, std::optional<bool> forcedSpeakerState)
{
    if (!m_connection) {
        log().warning(QStringLiteral("[ACM_RESET] Peer:: resetAudioDeviceModule() - No active connection"));
        return;
    }
    log().info(
        QStringLiteral("[ACM_RESET] Peer:: Starting AudioDeviceModule reset by reopening the audio devices "
                       "(track states untouched)"));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kACMResetStartedNotification));
    // A forced state wins when the speaker is to be restored, detection is the fallback, and
    // without restoring the value stays false.
    bool wasSpeakerActive = false;
    if (restoreSpeakerphone && forcedSpeakerState) {
        wasSpeakerActive = *forcedSpeakerState;
        log().info(QStringLiteral("[ACM_RESET] Peer:: Using forced speaker state from network change: ")
            + boolText(wasSpeakerActive));
    } else if (restoreSpeakerphone) {
        wasSpeakerActive = isSpeakerActive();
        log().info(QStringLiteral("[ACM_RESET] Peer:: Detected current speaker state: ")
            + boolText(wasSpeakerActive));
    }
    log().info(
        QStringLiteral("[ACM_RESET] Peer:: AudioDeviceModule reset step 1/3 - reopening the capture and "
                       "playback devices"));
    m_connection->resetAudioDevices();
    // The session reset starts 0.6 s after the devices are reopened.
    scheduleAudioStep(0.6, [restoreSpeakerphone, wasSpeakerActive](Peer& peer) {
        log().info(
            QStringLiteral("[ACM_RESET] Peer:: AudioDeviceModule reset sequence completed - track states "
                           "untouched"));
        peer.resetAudioSession(restoreSpeakerphone, wasSpeakerActive);
    });
}

void Peer::resetAudioSession(bool preserveSpeaker, bool wasSpeakerActive)
{
    log().info(
        QStringLiteral("[ACM_RESET] Peer:: Starting 3-phase RTCAudioSession reset to clear accumulated "
                       "buffers (preserveSpeaker: %1, wasSpeakerActive: %2)")
            .arg(boolText(preserveSpeaker), boolText(wasSpeakerActive)));
    // Attempts start 0, 0.3 and 0.6 s after this call. Each reactivates 0.1 s after it starts, so
    // the attempts do not overlap, and the last one finishes 0.7 s after this call.
    for (int attempt = 1; attempt <= 3; ++attempt)
        scheduleAudioStep(0.3 * (attempt - 1), [attempt, preserveSpeaker, wasSpeakerActive](Peer& peer) {
            peer.resetAudioSessionAttempt(attempt, preserveSpeaker, wasSpeakerActive);
        });
}

// One attempt: the session goes inactive with sound off, takes the call's preferences and configuration,
// and 0.1 s later (two 50 ms pauses, run on a timer rather than blocking) comes back with sound on.
void Peer::resetAudioSessionAttempt(int attempt, bool preserveSpeaker, bool wasSpeakerActive)
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    if (!session)
        return;
    log().info(QStringLiteral("[ACM_RESET] Peer:: RTCAudioSession reset attempt %1/3").arg(attempt));
    session->lockForConfiguration();
    // When deactivating fails, the preference setters are skipped and the attempt ends there.
    std::optional<RTCError> error = session->setActive(false);
    if (!error) {
        session->setIsAudioEnabled(false);
        // The braced list runs all four setters in order, and the loop keeps only the first error
        // among them.
        for (const std::optional<RTCError>& step : {session->setPreferredIOBufferDuration(0.02),
                 session->setPreferredSampleRate(16000), session->setPreferredInputNumberOfChannels(1),
                 session->setPreferredOutputNumberOfChannels(1)}) {
            if (!error)
                error = step;
        }
    }
    // A failed attempt never schedules its reactivation; the later attempts were already scheduled
    // and still run.
    if (error)
        return failAudioSessionAttempt(*session, attempt, *error);
    RTCAudioSessionConfiguration configuration = RTCAudioSessionConfiguration::webRTCConfiguration();
    configuration.categoryOptions
        = AudioSessionCategoryOption::duckOthers | AudioSessionCategoryOption::allowBluetooth;
    // The speaker becomes the default output only when restoring was asked for and the speaker was
    // in use.
    if (preserveSpeaker && wasSpeakerActive) {
        log().info(
            QStringLiteral("[ACM_RESET] Peer:: Adding .defaultToSpeaker to audio session configuration "
                           "(wasSpeakerActive: true)"));
        configuration.categoryOptions |= AudioSessionCategoryOption::defaultToSpeaker;
    }
    configuration.ioBufferDuration = 0.02;
    configuration.sampleRate = 16000;
    // A refused configuration is only logged, and reactivation is still scheduled.
    if (const std::optional<RTCError> refused = session->setConfiguration(configuration))
        log().warning(
            QStringLiteral("[ACM_RESET] Peer:: Failed to set RTCAudioSession configuration on attempt %1: %2")
                .arg(attempt)
                .arg(refused->localizedDescription));
    else
        log().info(QStringLiteral("[ACM_RESET] Peer:: RTCAudioSession configured with options: %1")
                       .arg(configuration.categoryOptions));
    session->unlockForConfiguration();
    scheduleAudioStep(0.1, [attempt, preserveSpeaker, wasSpeakerActive](Peer& peer) {
        peer.finishAudioSessionAttempt(attempt, preserveSpeaker, wasSpeakerActive);
    });
}

// A failed attempt leaves the session as the failed step left it; the next attempt still runs.
void Peer::failAudioSessionAttempt(RTCAudioSession& session, int attempt, const RTCError& error)
{
    log().error(QStringLiteral("[ACM_RESET] Peer:: Failed to reset RTCAudioSession buffers on attempt %1: %2")
                    .arg(attempt)
                    .arg(error.localizedDescription));
    // Releases the lock taken by the caller; both callers return right after this call.
    session.unlockForConfiguration();
}

void Peer::finishAudioSessionAttempt(int attempt, bool preserveSpeaker, bool wasSpeakerActive)
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    if (!session)
        return;
    session->lockForConfiguration();
    // If reactivation fails, the attempt ends without turning audio on, and attempt 3 then posts
    // no completion.
    if (const std::optional<RTCError> error = session->setActive(true))
        return failAudioSessionAttempt(*session, attempt, *error);
    session->setIsAudioEnabled(true);
    log().info(
        QStringLiteral("[ACM_RESET] Peer:: RTCAudioSession reset attempt %1/3 completed - IOBufferDuration: "
                       "20ms, SampleRate: 16kHz, Channels: 1")
            .arg(attempt));
    session->unlockForConfiguration();
    // Only the third attempt reports completion, and only when the speaker was meant to be
    // preserved. Both keys carry wasSpeakerActive.
    if (attempt != 3 || !preserveSpeaker)
        return;
    log().info(
        QStringLiteral("[ACM_RESET] Peer:: ACM reset completed - notifying TxClient (wasSpeakerActive: %1)")
            .arg(boolText(wasSpeakerActive)));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kACMResetCompletedNotification),
        {{QStringLiteral("restoreSpeakerphone"), wasSpeakerActive},
            {QStringLiteral("wasSpeakerActive"), wasSpeakerActive}});
}

void Peer::muteUnmuteAudio(bool mute)
{
    log().info(QStringLiteral("Peer:: muteUnmuteAudio(mute: %1)").arg(boolText(mute)));
    // Muting disables the connection's audio sender tracks rather than removing them, so unmuting
    // needs no renegotiation.
    setTrackEnabled(!mute);
    log().info(QStringLiteral("[ACM_RESET] Peer:: Audio track ")
        + (mute ? QStringLiteral("muted") : QStringLiteral("unmuted")));
}

QList<std::shared_ptr<RTCAudioTrack>> Peer::connectionAudioTracks() const
{
    QList<std::shared_ptr<RTCAudioTrack>> tracks;
    if (!m_connection)
        return tracks;
    for (const std::shared_ptr<RTCRtpTransceiver>& transceiver : m_connection->transceivers()) {
        const std::shared_ptr<RTCRtpSender> sender = transceiver->sender();
        // The cast drops senders with no track or a non-audio track. The order follows the
        // transceivers.
        if (auto track = std::dynamic_pointer_cast<RTCAudioTrack>(sender ? sender->track() : nullptr))
            tracks.append(track);
    }
    return tracks;
}

void Peer::setTrackEnabled(bool enabled)
{
    log().info(QStringLiteral("setTrackEnabled: ") + boolText(enabled));
    if (!m_connection) {
        log().info(QStringLiteral("setTrackEnabled transeivers empty"));
        return;
    }
    QStringList kinds;
    // The transceiver kinds are collected only for the log line.
    for (const std::shared_ptr<RTCRtpTransceiver>& transceiver : m_connection->transceivers())
        kinds.append(transceiver->mediaType() == RTCRtpMediaType::Audio ? QStringLiteral("audio")
                                                                        : QStringLiteral("other"));
    log().info(QStringLiteral("setTrackEnabled: transeivers [") + kinds.join(QStringLiteral(", ")) + u']');
    // Every audio sender track is switched, not only m_localAudioTrack.
    for (const std::shared_ptr<RTCAudioTrack>& track : connectionAudioTracks()) {
        track->setEnabled(enabled);
        log().info(QStringLiteral("setTrackEnabled IsEnabled: ") + boolText(enabled));
    }
}

bool Peer::isAudioTrackEnabled() const
{
    const QList<std::shared_ptr<RTCAudioTrack>> tracks = connectionAudioTracks();
    // Judged by the first track alone, and false when the connection has no audio track.
    return !tracks.isEmpty() && tracks.first()->isEnabled();
}

// Connection events.

void Peer::didChangeSignalingState(RTCPeerConnection& connection, RTCSignalingState state)
{
    // The main closure runs before its log variant; the same order holds in the handlers below.
    notify(events.onSignalingStateChange, state, connection);
    notify(events.onSignalingStateChangeForLog, state);
    log().info(QStringLiteral("Peer:: connection didChange state: [%1]").arg(stateName(state)));
}

void Peer::didAddStream(RTCPeerConnection&, std::shared_ptr<RTCMediaStream> stream)
{
    // Closures run before the stream is stored, so a handler still sees the previous
    // m_remoteStream.
    notify(events.onAddStream, stream);
    m_remoteStream = stream;
    log().info(QStringLiteral("Peer:: connection didAdd: RTCMediaStream %1 (%2 audio tracks)")
                   .arg(stream ? stream->streamId() : QString())
                   .arg(stream ? stream->audioTracks().size() : 0));
}

void Peer::didRemoveStream(RTCPeerConnection&, std::shared_ptr<RTCMediaStream> stream)
{
    notify(events.onRemoveStream, stream);
    // The stored stream is cleared only when it is the one being removed.
    if (m_remoteStream == stream)
        m_remoteStream.reset();
    log().info(QStringLiteral("Peer:: connection didRemove RTCMediaStream ")
        + (stream ? stream->streamId() : QString()));
}

void Peer::shouldNegotiate(RTCPeerConnection&)
{
    notify(events.onNegotiationNeeded);
    notify(events.onNegotiationNeededForLog);
    log().info(QStringLiteral("Peer:: connection should negotiate"));
}

void Peer::didChangeIceConnectionState(RTCPeerConnection&, RTCIceConnectionState state)
{
    notify(events.onIceConnectionChange, state);
    notify(events.onIceConnectionStateChange, state);
    notify(events.onIceConnectionStateChangeForLog, state);
    noteIceConnectionTiming(state);
    log().info(QStringLiteral("Peer:: connection didChange ICE connection state: [%1]")
                   .arg(stateName(state).toUpper()));
}

void Peer::didChangeConnectionState(RTCPeerConnection&, RTCPeerConnectionState state)
{
    notify(events.onPeerConnectionStateChange, state);
    notify(events.onPeerConnectionStateChangeForLog, state);
    notePeerConnectionTiming(state);
    log().info(QStringLiteral("Peer:: connection didChange peer connection state: [%1]")
                   .arg(stateName(state).toUpper()));
}

void Peer::didChangeIceGatheringState(RTCPeerConnection&, RTCIceGatheringState state)
{
    notify(events.onIceGatheringChange, state);
    notify(events.onIceGatheringStateChangeForLog, state);
    noteIceGatheringTiming(state);
    log().success(
        QStringLiteral("[TRICKLE-ICE] Peer:: ICE gathering state changed to: [%1] (useTrickleIce: %2, "
                       "callId: %3)")
            .arg(stateName(state).toUpper(), boolText(m_useTrickleIce),
                m_callId.value_or(QStringLiteral("nil"))));
    const bool complete = state == RTCIceGatheringState::Complete;
    // Remembered so that flushQueuedCandidates can send end-of-candidates when gathering finished
    // while candidates were still queued.
    if (complete)
        m_gatheringComplete = true;

    if (complete && m_useTrickleIce) {
        // Before the answer is sent, end-of-candidates is left to flushQueuedCandidates, so it
        // cannot arrive ahead of the queued candidates.
        if (m_isAnswering && !m_answerSent) {
            log().info(
                QStringLiteral("[TRICKLE-ICE] Peer:: ICE gathering COMPLETE - end of candidates follows the "
                               "queued candidates"));
        } else {
            log().info(QStringLiteral(
                "[TRICKLE-ICE] Peer:: ICE gathering COMPLETE - sending end of candidates signal"));
            sendEndOfCandidates();
        }
    }

    // During a restart, complete gathering hands the description to the waiting completion. The
    // traditional fallback below is not checked then.
    if (m_isIceRestarting) {
        log().info(
            QStringLiteral("[TRICKLE-ICE] Peer:: ICE gathering state during restart: ") + stateName(state));
        if (complete) {
            if (const DescriptionCompletion completion = takeIceRestartCompletion())
                finishIceRestart(completion);
        }
    } else if (complete && !m_useTrickleIce && !m_negotiationEnded && !m_serverCandidateSeen) {
        // No configured server answered (none reachable, or none configured): waiting for one would
        // hold the call at connecting for good. The description goes with the candidates there are.
        log().warning(
            QStringLiteral("Peer:: ICE gathering complete without a candidate from a configured ICE server - "
                           "ending negotiation with the candidates gathered"));
        finishNegotiation();
    }
}

void Peer::didGenerateIceCandidate(RTCPeerConnection&, const RTCIceCandidate& candidate)
{
    // All candidate handling lives in handleLocalCandidate.
    handleLocalCandidate(candidate);
}

void Peer::didFailToGatherIceCandidate(RTCPeerConnection&, const RTCIceCandidateErrorEvent& event)
{
    notify(events.onIceCandidateErrorForLog, event);
    log().warning(QStringLiteral("Peer:: failed to gather ICE candidate (code: %1, url: %2)")
                      .arg(event.errorCode)
                      .arg(printableUrl(event.url)));
}

void Peer::didRemoveIceCandidates(RTCPeerConnection&, const QList<RTCIceCandidate>& candidates)
{
    notify(events.onRemoveIceCandidates, candidates);
    QStringList lines;
    for (const RTCIceCandidate& candidate : candidates)
        lines.append(candidate.sdp);
    log().info(QStringLiteral("Peer:: connection didRemove [RTCIceCandidate]: [")
        + lines.join(QStringLiteral(", ")) + u']');
}

void Peer::didOpenDataChannel(RTCPeerConnection&, std::shared_ptr<RTCDataChannel> channel)
{
    notify(events.onDataChannel, channel);
    log().info(QStringLiteral("Peer:: connection didOpen RTCDataChannel: ")
        + (channel ? channel->label() : QString()));
}

} // namespace halyard
