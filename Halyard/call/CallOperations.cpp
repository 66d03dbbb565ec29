// What the voice client and the app do to a call: start it as an outgoing call, answer it, re-attach
// it, hang it up and end it, send DTMF, mute it, hold it, reset its audio and ask how its media runs.
#include <Halyard/call/Call.h>

#include <Halyard/call/Peer.h>
#include <Halyard/call/SdpUtils.h>
#include <Halyard/diagnostics/CallTimingBenchmark.h>
#include <Halyard/diagnostics/WebRTCStatsReporter.h>
#include <Halyard/log/BoolText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/signalling/ByeMessage.h>
#include <Halyard/signalling/InfoMessage.h>
#include <Halyard/signalling/ModifyMessage.h>
#include <Halyard/signalling/SignalingIdentity.h>
#include <Halyard/signalling/Socket.h>

namespace halyard {

namespace {

// Every log line in this file goes to the one shared logger.
Logger& log()
{
    return Logger::shared();
}

// The clearing cause of a local hang-up: busy while the call was never up, normal clearing after.
CauseCode hangupCause(const CallState& state)
{
    // A hang-up while the call is NEW, CONNECTING or RINGING sends USER_BUSY. ACTIVE, HELD and
    // every other state fall to the default and send NORMAL_CLEARING.
    switch (state.kind()) {
    case CallState::Case::NEW:
    case CallState::Case::CONNECTING:
    case CallState::Case::RINGING:
        return CauseCode::USER_BUSY;
    default:
        return CauseCode::NORMAL_CLEARING;
    }
}

// The id without braces, in upper case: the form the answer's leg id and the MODIFY's call id
// carry.
QString upperCaseId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Replaces m_peer with a fresh Peer and wires it to this call, its socket, session and signalling
// call id. An ATTACH gets an empty timing recorder, so a re-attachment adds no milestones to the
// call's set-up timing.
void Call::createPeer(bool isAttach, bool isAnswering, const QString& purpose)
{
    // A peer already there is released, not disposed.
    m_peer = Peer::create(m_iceServers, isAttach, m_forceRelayCandidate, m_useTrickleIce, isAnswering,
        isAttach ? std::weak_ptr<ZuzidaCallTimingRecorder>() : m_timingRecorder, m_environment);
    // The call is the peer's delegate, so the call must already be owned by a shared_ptr for
    // shared_from_this to work.
    m_peer->setDelegate(std::static_pointer_cast<PeerDelegate>(shared_from_this()));
    // If the socket is already gone, the lock gives the peer a null socket.
    m_peer->setSocket(m_socket.lock());
    m_peer->setSessionId(m_sessionId);
    const QString callId = uuidText(m_signalingCallId);
    m_peer->setCallId(callId);
    log().info(QStringLiteral("[TRICKLE-ICE] Call:: Peer callId set to ") + callId + purpose);
    // The log hooks are installed last, on a peer that already has its socket, session and call
    // id.
    installPeerLogHooks();
}

// Empty until a RINGING or ANSWER has carried zuzida_leg_id.
QString Call::callLegIdText() const
{
    return m_zuzidaLegId ? upperCaseId(*m_zuzidaLegId) : QString();
}

// Records everything the INVITE will need, then starts the offer. The INVITE itself goes out
// later, from onNegotiationEnded, once the peer hands back its local description.
void Call::newCall(const QString& callerName, const QString& callerNumber, const QString& destinationNumber,
    const std::optional<QString>& clientState, const CustomHeaders& customHeaders,
    const std::optional<QList<TxCodecCapability>>& preferredCodecs, bool enableQualityMetrics)
{
    m_direction = CallDirection::OUTBOUND;
    setupTimingRecorder(ZuzidaCallTimingRecorder::Direction::outbound);
    m_inviteCustomHeaders = customHeaders;
    // Without call info, the caller's name and number are not kept anywhere.
    if (m_callInfo) {
        m_callInfo->callerName = callerName;
        m_callInfo->callerNumber = callerNumber;
    }
    TxCallOptions options;
    options.destinationNumber = destinationNumber;
    options.clientState = clientState;
    options.preferredCodecs = preferredCodecs;
    // onNegotiationEnded refuses to send anything while m_callOptions is empty, so this must be
    // set before the offer starts.
    m_callOptions = options;
    // Set before setupStatsReporter, which creates no reporter unless debug or quality metrics are
    // on.
    m_enableQualityMetrics = enableQualityMetrics;
    setupStatsReporter(std::nullopt);

    log().info(QStringLiteral("[TRICKLE-ICE] Call:: Creating Peer for outbound call with useTrickleIce = ")
        + boolText(m_useTrickleIce));
    // Not an attach and not answering, so this peer gets the timing recorder made above.
    createPeer(false, false, QStringLiteral(" for trickle ICE"));
    startStatsReporter();
    // The completion only logs. A failed offer does not end the call here.
    m_peer->offer(
        preferredCodecs, [](std::optional<RTCSessionDescription> description, std::optional<RTCError> error) {
            if (description)
                log().info(QStringLiteral("Call:: Offer completed >> SDP: ") + description->sdp);
            else if (error)
                log().info(QStringLiteral("Call:: Error creating the offer: ") + errorText(*error));
        });
}

// Answers the stored remote offer with a new answering peer. completion reports whether a usable
// local answer came out.
void Call::answer(const CustomHeaders& customHeaders, bool enableQualityMetrics, AnswerCompletion completion)
{
    // Captures completion by reference, so it may only be used before completion is moved into the
    // answer's callback below.
    const auto complete = [&completion](bool answered) {
        if (completion)
            completion(answered);
    };
    // Refuses the answer if there is no offer yet, an answer is already running, or the call is
    // already ACTIVE. The call's state is left untouched.
    if (!m_remoteSdp || m_isAnswerInProgress || m_callState == CallState::ACTIVE()) {
        log().info(QStringLiteral("Call:: Ignoring duplicate answer for callId: ")
            + (m_callInfo ? upperCaseId(m_callInfo->callId) : QStringLiteral("unknown")));
        complete(false);
        return;
    }
    // Set before any asynchronous step, so a second tap during the answer is refused. It is
    // cleared only when the answer fails.
    m_isAnswerInProgress = true;
    noteAnswerTiming();
    stopRingtone();
    stopRingbackTone();

    m_answerCustomHeaders = customHeaders;
    setupStatsReporter(std::nullopt);
    log().info(
        QStringLiteral("[TRICKLE-ICE] Call:: Creating Peer for inbound call answer with useTrickleIce = ")
        + boolText(m_useTrickleIce));
    // answering is true and attach is false, so this peer gets the timing recorder.
    createPeer(false, true, QStringLiteral(" for trickle ICE"));
    m_enableQualityMetrics = enableQualityMetrics;
    startStatsReporter();
    // The far end's offer is applied to the new peer before the peer builds its answer.
    setRemoteOffer(*m_remoteSdp);

    // The callback holds the call weakly. If the call is released before the answer completes,
    // completion is never called.
    m_peer->answer(callLegIdText(),
        [weak = weak_from_this(), completion = std::move(completion)](
            std::optional<RTCSessionDescription> description, std::optional<RTCError> error) {
            const std::shared_ptr<Call> self = weak.lock();
            if (!self)
                return;
            CallTimingBenchmark::shared().mark(QString::fromLatin1(CallBenchmarkMilestone::answerSdpSent));
            // On success the call goes ACTIVE. On failure, acceptLocalAnswer has already ended the
            // call, unless it was DONE.
            const bool answered = self->acceptLocalAnswer(
                description, error, QStringLiteral("Call:: Answer completed >> SDP: "));
            if (answered)
                self->updateCallState(CallState::ACTIVE());
            else
                self->m_isAnswerInProgress = false;
            if (completion)
                completion(answered);
        });
}

// True only when there is a description, a peer and a stored offer, and the answer keeps audio the
// peer's codecs carry. Otherwise the call is failed with INCOMPATIBLE_DESTINATION.
bool Call::acceptLocalAnswer(const std::optional<RTCSessionDescription>& description,
    const std::optional<RTCError>& error, const QString& completedLine)
{
    // The offer is the far end's, as the call holds it: the answer alone may list audio that the offer
    // rejected.
    if (description && m_peer && m_remoteSdp
        && SdpUtils::hasUsableAudio(*m_remoteSdp, description->sdp, m_peer->audioCodecs())) {
        log().info(completedLine + description->sdp);
        return true;
    }
    if (error)
        log().error(QStringLiteral("Call:: Error creating the answering: ") + errorText(*error));
    // A call already DONE is not failed a second time, so no second BYE is sent.
    if (m_callState.kind() == CallState::Case::DONE)
        return false;
    // A description that got this far failed the audio check. Without one, the answer could not be
    // created at all, and the engine's error text is appended when there is one.
    if (description)
        failCall(CauseCode::INCOMPATIBLE_DESTINATION,
            QStringLiteral("The far end's offer has no audio to answer"));
    else
        failCall(CauseCode::INCOMPATIBLE_DESTINATION,
            QStringLiteral("The far end's offer could not be answered")
                + (error ? QStringLiteral(": ") + error->localizedDescription : QString()));
    return false;
}

// Rebuilds the media of a call that goes on: it disposes the old peer, keeps the debug report's id
// and answers the stored offer with an ATTACH peer. The ACTIVE state comes later, from sendAttach.
void Call::acceptReAttach(const std::shared_ptr<Peer>& peerToDispose, const CustomHeaders& customHeaders,
    bool enableQualityMetrics, AnswerCompletion completion)
{
    // Without a stored offer there is nothing to attach to, so completion reports false.
    if (!m_remoteSdp) {
        if (completion)
            completion(false);
        return;
    }
    if (peerToDispose)
        peerToDispose->dispose();
    // The debug report goes on under the same id.
    const std::optional<QUuid> reportId
        = m_statsReporter ? std::optional(m_statsReporter->reportId()) : std::nullopt;
    disposeStatsReporter();
    m_enableQualityMetrics = enableQualityMetrics;
    m_answerCustomHeaders = customHeaders;
    // The reporter is rebuilt under the earlier report id, or with none if there was no reporter.
    setupStatsReporter(reportId);

    log().info(QStringLiteral("[TRICKLE-ICE] Call:: Creating Peer for ATTACH with useTrickleIce = ")
        + boolText(m_useTrickleIce));
    // An ATTACH peer gets no timing recorder.
    createPeer(true, false, QStringLiteral(" for ATTACH"));
    // The call goes on as it was: a muted one stays muted, before any of its audio can leave.
    if (m_startsMuted)
        m_peer->muteUnmuteAudio(true);
    startStatsReporter();
    setRemoteOffer(*m_remoteSdp);

    // Unlike answer, completion is called even when the call is gone, with false.
    m_peer->answer(callLegIdText(),
        [weak = weak_from_this(), completion = std::move(completion)](
            std::optional<RTCSessionDescription> description, std::optional<RTCError> error) {
            const std::shared_ptr<Call> self = weak.lock();
            // A released call counts as not attached, and acceptLocalAnswer is not reached.
            const bool attached = self
                && self->acceptLocalAnswer(
                    description, error, QStringLiteral("Call:: Attach completed >> SDP: "));
            if (completion)
                completion(attached);
        });
}

// Sends a BYE whose cause comes from the current state, then ends the call locally.
void Call::hangup()
{
    log().info(QStringLiteral("Call:: hangup()"));
    // With no session the call is neither signalled nor ended; its state stays as it is.
    if (!m_sessionId)
        return;
    const CauseCode cause = hangupCause(m_callState);
    const std::optional<QString> text = ByeMessage(*m_sessionId, cause, m_signalingCallId).encode();
    // Marked as ended here before the BYE goes out and before the call reaches DONE.
    m_endedLocally = true;
    // If the socket is gone, the BYE is skipped but the call still ends.
    if (const std::shared_ptr<Socket> socket = m_socket.lock())
        socket->sendMessage(text);
    // The reason carries the cause's name and numeric code, for example NORMAL_CLEARING for an
    // ACTIVE call.
    endCall(CallTerminationReason {name(cause), static_cast<int>(cause)});
}

// Tears down tones, the reporter and the peer before the state becomes DONE, so anything reacting
// to DONE finds the media already disposed.
void Call::endCall(std::optional<CallTerminationReason> reason)
{
    CallTimingBenchmark::shared().reset();
    stopRingtone();
    stopRingbackTone();
    disposeStatsReporter();
    if (m_peer)
        m_peer->dispose();
    updateCallState(CallState::DONE(std::move(reason)));
}

// Ends the call with a cause and a readable reason. A BYE is sent only when there is a session and
// the socket is live.
void Call::failCall(CauseCode cause, const QString& reason)
{
    log().error(QStringLiteral("Call:: ending the call: ") + reason);
    if (m_sessionId) {
        m_endedLocally = true;
        if (const std::shared_ptr<Socket> socket = m_socket.lock())
            socket->sendMessage(ByeMessage(*m_sessionId, cause, m_signalingCallId).encode());
    }
    // Unlike hangup, the reason text travels in the termination reason.
    endCall(CallTerminationReason {name(cause), static_cast<int>(cause), std::nullopt, reason});
}

// Sends the digits as an INFO message. The peer's media is not used.
void Call::dtmf(const QString& digits)
{
    log().info(QStringLiteral("Call:: dtmf() ") + digits);
    // Without a session, call info or call options nothing is sent, and nothing is logged beyond
    // the first line.
    if (!m_sessionId || !m_callInfo || !m_callOptions)
        return;
    const std::optional<QString> text
        = InfoMessage(*m_sessionId, digits, signalingCallInfo(), *m_callOptions).encode();
    const std::shared_ptr<Socket> socket = m_socket.lock();
    // Success is logged only when the message encoded and the socket accepted it.
    if (text && socket && socket->sendMessage(text))
        log().success(QStringLiteral("Call:: dtmf() ") + digits);
}

void Call::muteAudio()
{
    log().info(QStringLiteral("Call:: muteAudio()"));
    // Without a peer, muting does nothing and nothing is recorded for a later peer.
    if (m_peer)
        m_peer->muteUnmuteAudio(true);
}

void Call::unmuteAudio()
{
    log().info(QStringLiteral("Call:: unmuteAudio()"));
    if (m_peer)
        m_peer->muteUnmuteAudio(false);
}

void Call::hold()
{
    // hold, unhold and toggleHold share changeHold and differ only in the action sent.
    changeHold(ModifyAction::hold);
}

void Call::unhold()
{
    changeHold(ModifyAction::unhold);
}

void Call::toggleHold()
{
    changeHold(ModifyAction::toggleHold);
}

// A MODIFY to the gateway, written when the socket is there, and the state the action leads to.
void Call::changeHold(ModifyAction action)
{
    // The log line names the action by its raw value, and the same line is logged again as a
    // success at the end.
    const QString line = QStringLiteral("Call:: %1()").arg(rawValue(action));
    log().info(line);
    if (!m_sessionId)
        return;
    // The MODIFY carries the signalling call id in upper case. A gone socket skips the send, but
    // the state below still changes.
    if (const std::shared_ptr<Socket> socket = m_socket.lock())
        socket->sendMessage(ModifyMessage(*m_sessionId, upperCaseId(m_signalingCallId), action).encode());
    // toggleHold on an ACTIVE call gives HELD, and on a HELD call gives ACTIVE. On a RINGING call
    // it gives neither, so the state stays although the MODIFY went out.
    const bool held = action == ModifyAction::hold
        || (action == ModifyAction::toggleHold && m_callState == CallState::ACTIVE());
    const bool resumed = action == ModifyAction::unhold
        || (action == ModifyAction::toggleHold && m_callState == CallState::HELD());
    if (held || resumed)
        updateCallState(held ? CallState::HELD() : CallState::ACTIVE());
    log().success(line);
}

void Call::resetAudioDevice()
{
    log().info(
        QStringLiteral("[ACM_RESET] Call:: resetAudioDevice() - Manually resetting audio device to clear "
                       "delay"));
    // Without a peer, nothing is reset.
    if (m_peer)
        m_peer->resetAudioDeviceModule(true, std::nullopt);
}

// Tells completion whether the selected path's local candidate is a non-relay candidate on a
// network of type vpn.
void Call::getStats(std::function<void(bool)> completion)
{
    const std::shared_ptr<RTCPeerConnection> connection = m_peer ? m_peer->connection() : nullptr;
    // With no peer or connection, completion gets false at once, before any statistics are asked
    // for.
    if (!connection)
        return completion(false);
    connection->statisticsWithCompletionHandler([completion = std::move(completion)](
                                                    RTCStatisticsReport report) {
        // Looks up a statistic by an id value, only when that value is a string.
        const auto entry = [&report](const QVariant& id) -> const RTCStatistics* {
            if (id.typeId() != QMetaType::QString)
                return nullptr;
            const auto found = report.statistics.constFind(id.toString());
            return found == report.statistics.cend() ? nullptr : &*found;
        };
        const RTCStatistics* transport = nullptr;
        // The first statistic of type transport is the one used.
        for (const RTCStatistics& statistic : std::as_const(report.statistics)) {
            if (statistic.type == QLatin1String("transport")) {
                transport = &statistic;
                break;
            }
        }
        // Follows transport, then its selected pair, then the pair's local candidate. Any missing
        // link gives null, and the answer is false.
        const RTCStatistics* pair
            = transport ? entry(transport->values.value(QStringLiteral("selectedCandidatePairId"))) : nullptr;
        const RTCStatistics* local
            = pair ? entry(pair->values.value(QStringLiteral("localCandidateId"))) : nullptr;
        // Called only once local is known to be non-null, which the && below ensures. It gives a
        // lower-cased string, or empty for a missing or non-string value.
        const auto text = [local](const char* key) {
            const QVariant value = local->values.value(QString::fromLatin1(key));
            return value.typeId() == QMetaType::QString ? value.toString().toLower() : QString();
        };
        // A direct path over a VPN is what a recovery replaces with a relay; a relay over it already is one.
        completion(local && text("networkType") == QLatin1String("vpn")
            && text("candidateType") != QLatin1String("relay") && !text("candidateType").isEmpty());
    });
}

} // namespace halyard
