/*
 * Builds calls and runs their state changes and ring tones. For a call that is not an attach,
 * create builds both tone players, starts the ringtone and reports NEW. Only after that does it
 * copy the remaining options and set up the report collector. updateCallState stores a new state,
 * then feeds the report log, diagnostics and supervision before telling the delegate. Tone players
 * come from bundled sounds and configure the engine's audio session; when a player is missing,
 * play and stop do nothing.
 */
#include <Halyard/call/Call.h>

#include <Halyard/call/CallProtocol.h>
#include <Halyard/call/Peer.h>
#include <Halyard/gst/SoundResources.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCAudioSession.h>
#include <Halyard/rtc/RTCPeerConnectionFactory.h>
#include <Halyard/time/TimerFactory.h>

namespace halyard {

namespace {

Logger& log()
{
    return Logger::shared();
}

QString toneName(Call::ToneKind kind)
{
    return kind == Call::ToneKind::ringtone ? QStringLiteral("ringtone") : QStringLiteral("ringback");
}

} // namespace

std::shared_ptr<Call> Call::create(Parameters parameters)
{
    // The constructor is private, so make_shared cannot reach it; the shared_ptr is built
    // directly, which also lets shared_from_this work later.
    std::shared_ptr<Call> call(new Call(parameters));
    if (!parameters.isAttach) {
        call->m_ringTonePlayer = call->buildAudioPlayer(parameters.ringtone, ToneKind::ringtone);
        call->m_ringbackPlayer = call->buildAudioPlayer(parameters.ringbackTone, ToneKind::ringback);
        call->playRingtone();
        // The client hears of the call before its configuration is stored, and before it has the call.
        call->updateCallState(CallState::NEW());
    }
    call->m_startsMuted = parameters.muted;
    call->m_debug = parameters.debug;
    call->m_forceRelayCandidate = parameters.forceRelayCandidate;
    call->m_enableQualityMetrics = false;
    call->m_sendWebRTCStatsViaSocket = parameters.sendWebRTCStatsViaSocket;
    call->m_useTrickleIce = parameters.useTrickleIce;
    call->m_enableMissedCallNotifications = parameters.enableMissedCallNotifications;
    call->m_enableCallReports = parameters.enableCallReports;
    call->m_callReportInterval = parameters.callReportInterval;
    call->m_callReportLogLevel = parameters.callReportLogLevel;
    call->m_callReportMaxLogEntries = parameters.callReportMaxLogEntries;
    call->m_pushWhenActive = parameters.pushWhenActive;
    call->m_pushDeviceToken = parameters.pushDeviceToken;
    call->setupCallReportCollector();
    return call;
}

// The direction comes only from isAttach: ATTACH for an attach, INBOUND for every other call made
// here.
Call::Call(const Parameters& parameters)
    : m_direction(parameters.isAttach ? CallDirection::ATTACH : CallDirection::INBOUND)
    , m_socket(parameters.socket)
    , m_delegate(parameters.delegate)
    , m_iceServers(parameters.iceServers)
    , m_remoteSdp(parameters.remoteSdp)
    , m_sessionId(parameters.sessionId)
    , m_zuzidaSessionId(parameters.zuzidaSessionId)
    , m_zuzidaLegId(parameters.zuzidaLegId)
    , m_callInfo(TxCallInfo {parameters.callId})
    , m_signalingCallId(parameters.signalingCallId.value_or(parameters.callId))
    , m_environment(parameters.environment)
{
}

// Releasing a call releases what it holds and nothing more: no BYE goes out, its peer is not disposed.
Call::~Call() = default;

TxCallInfo Call::signalingCallInfo() const
{
    // Keeps the caller name and number of the stored call info but puts in the signalling id;
    // without stored info, both are absent.
    return TxCallInfo {m_signalingCallId, m_callInfo ? m_callInfo->callerName : std::nullopt,
        m_callInfo ? m_callInfo->callerNumber : std::nullopt};
}

void Call::updateCallState(CallState state)
{
    log().info(QStringLiteral("Call state updated: ") + state.name());
    // Worked out before the new state overwrites the old one; only a move from HELD to ACTIVE
    // counts as a resume.
    const bool resumed
        = m_callState.kind() == CallState::Case::HELD && state.kind() == CallState::Case::ACTIVE;
    m_callState = std::move(state);
    reportCallState();
    noteStateForDiagnostics();
    superviseCallState();
    // The delegate is held weakly; when it is gone, the state is still stored and reported, but no
    // one is told.
    if (const std::shared_ptr<CallProtocol> delegate = m_delegate.lock())
        delegate->callStateUpdated(shared_from_this());
    // Once the client knows the call is active again, so that its recovery takes it up.
    if (resumed)
        superviseCurrentPath();
}

bool Call::isMuted() const
{
    // Without a peer there is no audio track, so the call counts as muted.
    return !m_peer || !m_peer->isAudioTrackEnabled();
}

std::shared_ptr<RTCMediaStream> Call::localStream() const
{
    return m_peer ? m_peer->localStream() : nullptr;
}

std::shared_ptr<RTCMediaStream> Call::remoteStream() const
{
    return m_peer ? m_peer->remoteStream() : nullptr;
}

// Tones.

std::unique_ptr<AudioPlayer> Call::buildAudioPlayer(
    const std::optional<QString>& fileName, ToneKind kind) const
{
    // An absent name and a name with no bundled sound both end here with no player; for an absent
    // name, the warning prints "Unknown".
    const std::optional<QString> path = fileName ? bundledSoundPath(*fileName) : std::nullopt;
    if (!path) {
        log().warning(QStringLiteral("Call:: buildAudioPlayer() file not found: %1.")
                          .arg(fileName.value_or(QStringLiteral("Unknown"))));
        return nullptr;
    }
    QString error;
    // If creation fails, the player is null and the reason is left in error, which the error line
    // below prints.
    std::unique_ptr<AudioPlayer> player = AudioPlayer::create(*path, m_environment.toneOutput, &error);
    // Tones mix with other sounds: the ambient category, with the session active.
    const std::shared_ptr<RTCPeerConnectionFactory> engine
        = m_environment.engine ? m_environment.engine : Peer::factory();
    // The session is touched only when there is both a player and an engine; the environment's
    // engine takes precedence over Peer's shared factory.
    if (const std::shared_ptr<RTCAudioSession> session
        = player && engine ? engine->audioSession() : nullptr) {
        std::optional<RTCError> refused
            = session->setCategory(AudioSessionCategory::ambient, AudioSessionMode::defaultMode, 0);
        // setActive is tried only after the category was accepted, and the text of whichever
        // refusal came first replaces error.
        if (!refused)
            refused = session->setActive(true);
        if (refused) {
            error = refused->localizedDescription;
            // A player whose audio session could not be set up is dropped, so the caller gets
            // null, just as for a missing file.
            player.reset();
        }
    }
    if (!player)
        log().error(QStringLiteral("Call:: buildAudioPlayer() %1 error: %2").arg(toneName(kind), error));
    return player;
}

void Call::playTone(AudioPlayer* player)
{
    if (!player)
        return;
    // Looping is set on every play, so a tone repeats until its stop method is called.
    player->setLoopsForever(true);
    player->play();
}

void Call::playRingtone()
{
    log().info(QStringLiteral("Call:: playRingtone()"));
    playTone(m_ringTonePlayer.get());
}

void Call::stopRingtone()
{
    log().info(QStringLiteral("Call:: stopRingtone()"));
    if (m_ringTonePlayer)
        m_ringTonePlayer->stop();
}

void Call::playRingbackTone()
{
    log().info(QStringLiteral("Call:: playRingbackTone()"));
    playTone(m_ringbackPlayer.get());
}

void Call::stopRingbackTone()
{
    log().info(QStringLiteral("Call:: stopRingbackTone()"));
    if (m_ringbackPlayer)
        m_ringbackPlayer->stop();
}

} // namespace halyard
