// A call's ICE restart: when the media path breaks while the signalling still works, the peer offers a
// restart over the existing connection in a MODIFY "updateMedia", and the gateway's reply carries the
// answer the call applies. The voice client's recovery asks for it and hears how it ended.
#include <Halyard/call/Call.h>

#include <Halyard/call/CallProtocol.h>
#include <Halyard/call/CallRecoveryMonitor.h>
#include <Halyard/call/Peer.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/signalling/ICERestartMessage.h>
#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/SignalingIdentity.h>
#include <Halyard/signalling/Socket.h>

namespace halyard {

namespace {

Logger& log()
{
    return Logger::shared();
}

// Every ICE restart error uses the domain "Call", and the code tells the cause apart. -3 is used
// both for a call freed while the offer was made and for a reply lacking SDP. -5 is used both for
// an unconnected socket and for an unsent MODIFY.
RTCError callError(int code, const QString& description)
{
    return RTCError {QStringLiteral("Call"), code, description};
}

} // namespace

// Checks, in order, for a peer and a non-empty session id, a connected socket, and an ACTIVE or
// CONNECTING state. Each refusal logs, writes a report entry and calls the completion with false,
// setting no flags. Otherwise it sets the call's restart flags and asks the peer for an offer,
// whose callback continues in iceRestartOfferReady.
void Call::iceRestart(IceRestartCompletion completion)
{
    // Holds the completion by reference, so it is only valid before the completion is moved into
    // the offer callback below.
    const auto refuse = [&completion](const RTCError& error) {
        if (completion)
            completion(false, error);
    };
    if (!m_peer || !m_sessionId || m_sessionId->isEmpty()) {
        log().error(
            QStringLiteral("[ICE-RESTART] Call:: ICE restart failed - missing peer, callId, or sessionId"));
        logIceRestartEntry(
            QStringLiteral("error"), QStringLiteral("ICE restart failed - missing required parameters"));
        refuse(callError(-1, QStringLiteral("Missing required parameters for ICE restart")));
        return;
    }
    const std::shared_ptr<Socket> socket = m_socket.lock();
    if (!socket || !socket->isConnected()) {
        log().warning(
            QStringLiteral("[ICE-RESTART] Call:: ICE restart skipped - signaling socket is not connected"));
        logIceRestartEntry(QStringLiteral("warn"),
            QStringLiteral("ICE restart skipped - signaling socket is not connected"));
        refuse(callError(-5, QStringLiteral("Signaling socket is not connected")));
        return;
    }
    if (m_callState.kind() != CallState::Case::ACTIVE && m_callState.kind() != CallState::Case::CONNECTING) {
        log().warning(QStringLiteral("[ICE-RESTART] Call:: ICE restart skipped - call not in active state: ")
            + m_callState.name());
        logIceRestartEntry(QStringLiteral("warn"),
            QStringLiteral("ICE restart skipped - call not in active state"),
            {{QStringLiteral("callState"), m_callState.name()}});
        refuse(callError(-2, QStringLiteral("Call not in active state")));
        return;
    }

    // The call's state does not change: it stays ACTIVE (or CONNECTING) throughout.
    m_isIceRestarting = true;
    logIceRestartEntry(QStringLiteral("info"), QStringLiteral("ICE restart: initiated"));
    // Read in iceRestartAnswerSet to decide whether the audio is reset once the answer is applied.
    m_shouldResetAudioAfterIceRestart = true;
    // The session id is copied and the socket captured now, so the MODIFY uses the values checked
    // above. If the call is freed before the offer arrives, the completion gets error -3 and
    // nothing else happens.
    m_peer->createIceRestartOffer(
        [weak = weak_from_this(), completion = std::move(completion), sessionId = *m_sessionId, socket](
            std::optional<RTCSessionDescription> offer, std::optional<RTCError> error) {
            const auto complete = [&completion](bool success, std::optional<RTCError> error) {
                if (completion)
                    completion(success, std::move(error));
            };
            const std::shared_ptr<Call> self = weak.lock();
            if (!self) {
                complete(false, callError(-3, QStringLiteral("Call instance deallocated")));
                return;
            }
            self->iceRestartOfferReady(offer, error, sessionId, socket, complete);
        });
}

// An offer error or a missing offer clears the call's flags and fails the completion. Otherwise
// the offer is encoded with the session id and signalling call id and sent on the socket captured
// at the request. Success means only that the MODIFY went out; how the restart ends is reported
// later to the recovery monitor, not through this completion.
void Call::iceRestartOfferReady(const std::optional<RTCSessionDescription>& offer,
    const std::optional<RTCError>& error, const QString& sessionId, const std::shared_ptr<Socket>& socket,
    const IceRestartCompletion& completion)
{
    if (error) {
        log().error(QStringLiteral("[ICE-RESTART] Call:: ICE restart failed: ") + errorText(*error));
        logIceRestartEntry(QStringLiteral("error"), QStringLiteral("ICE restart offer creation failed"),
            {{QStringLiteral("error"), error->localizedDescription}});
        clearIceRestartFlags();
        completion(false, error);
        return;
    }
    if (!offer) {
        log().error(QStringLiteral("[ICE-RESTART] Call:: ICE restart failed - no SDP generated"));
        logIceRestartEntry(QStringLiteral("error"), QStringLiteral("ICE restart failed - no SDP generated"));
        clearIceRestartFlags();
        completion(false, callError(-4, QStringLiteral("No SDP generated")));
        return;
    }

    const std::optional<QString> text
        = ICERestartMessage(sessionId, uuidText(m_signalingCallId), offer->sdp).encode();
    const bool sent = socket->sendMessage(text);
    // The sending entry is written before the send result is checked, so it appears even when the
    // MODIFY did not go out.
    logIceRestartEntry(QStringLiteral("info"),
        QStringLiteral("ICE restart: sending ") + (m_useTrickleIce ? QStringLiteral("trickle ") : QString())
            + QStringLiteral("Modify with new offer SDP"),
        {{QStringLiteral("trickle"), m_useTrickleIce}});
    // The peer's own restart state is wound down, and its completion cleared, whether or not the
    // send succeeded. From here on the answer is handled by handleIceRestartResponse.
    if (m_peer) {
        m_peer->setNegotiationEnded(true);
        m_peer->setIceRestartCompletion(nullptr);
        m_peer->setIceRestarting(false);
    }
    // A MODIFY that never left is no request: the recovery hears of it at once rather than waiting for
    // an answer that cannot come.
    if (!sent) {
        log().error(QStringLiteral("[ICE-RESTART] Call:: ICE restart failed - Modify not sent"));
        clearIceRestartFlags();
        completion(false, callError(-5, QStringLiteral("Signaling socket is not connected")));
        return;
    }
    // The call's own flags stay set until the answer.
    completion(true, std::nullopt);
}

// Accepts any message, and silently ignores any without a non-empty result whose action is
// updateMedia. The SDP check comes before the in-progress check, so a reply without SDP reports a
// failure even when no restart is waiting.
void Call::handleIceRestartResponse(const Message& message)
{
    const std::optional<QJsonObject> result = message.result();
    if (!result || result->isEmpty()
        || json::stringOrNone(*result, QStringLiteral("action")) != QLatin1String("updateMedia"))
        return;

    const std::optional<QString> sdp = json::stringOrNone(*result, QStringLiteral("sdp"));
    if (!sdp) {
        const RTCError error = callError(-3, QStringLiteral("ICE restart Modify response missing SDP"));
        log().error(QStringLiteral("[ICE-RESTART] Call:: ICE restart Modify response missing SDP"));
        logIceRestartEntry(
            QStringLiteral("error"), QStringLiteral("ICE restart Modify response missing SDP"));
        clearIceRestartFlags();
        reportIceRestartFailure(error);
        return;
    }
    // The peer's own flag clears once the MODIFY is out; the call's holds until the answer. An answer
    // with no restart of ours waiting (a late or repeated reply) would renegotiate a working path.
    if (!m_isIceRestarting) {
        log().warning(QStringLiteral(
            "[ICE-RESTART] Call:: Ignoring ICE restart response - no ICE restart in progress"));
        return;
    }
    log().info(QStringLiteral("[ICE-RESTART] Call:: Processing ICE restart response"));
    logIceRestartEntry(QStringLiteral("info"), QStringLiteral("ICE restart Modify response received"));
    // Without a peer connection it returns here, leaving the call's restart flags as they are.
    const std::shared_ptr<RTCPeerConnection> connection = m_peer ? m_peer->connection() : nullptr;
    if (!connection)
        return;
    // The answer is applied asynchronously; the result goes to iceRestartAnswerSet only if the
    // call still exists.
    connection->setRemoteDescription(RTCSessionDescription {RTCSdpType::Answer, *sdp},
        [weak = weak_from_this()](std::optional<RTCError> error) {
            if (const std::shared_ptr<Call> self = weak.lock())
                self->iceRestartAnswerSet(error);
        });
}

// On failure, the flags are cleared and the monitor is told. On success, the audio-reset flag is
// read before clearIceRestartFlags wipes it, so this order must hold; only then is the monitor
// told the answer was applied.
void Call::iceRestartAnswerSet(const std::optional<RTCError>& error)
{
    if (error) {
        log().error(QStringLiteral("[ICE-RESTART] Call:: Error setting ICE restart remote description: ")
            + errorText(*error));
        logIceRestartEntry(QStringLiteral("error"), QStringLiteral("ICE restart remote SDP apply failed"),
            {{QStringLiteral("error"), error->localizedDescription}});
        clearIceRestartFlags();
        reportIceRestartFailure(*error);
        return;
    }
    if (m_shouldResetAudioAfterIceRestart) {
        log().info(
            QStringLiteral("[ICE-RESTART] Call:: Resetting audio to clear jitter buffers after ICE restart "
                           "with preserved speaker state"));
        resetAudioDeviceWithNetworkState();
    }
    clearIceRestartFlags();
    log().info(QStringLiteral(
        "[ICE-RESTART] Call:: ICE restart completed successfully - connection should be stable"));
    logIceRestartEntry(QStringLiteral("info"), QStringLiteral("ICE restart remote SDP applied"));
    if (const std::shared_ptr<CallProtocol> delegate = m_delegate.lock()) {
        if (const std::shared_ptr<CallRecoveryMonitor> monitor = delegate->recoveryMonitor())
            monitor->iceRestartAnswerApplied(shared_from_this());
    }
}

// If the delegate is gone or has no recovery monitor, the failure is dropped without a log.
void Call::reportIceRestartFailure(const RTCError& error)
{
    if (const std::shared_ptr<CallProtocol> delegate = m_delegate.lock()) {
        if (const std::shared_ptr<CallRecoveryMonitor> monitor = delegate->recoveryMonitor())
            monitor->iceRestartFailed(shared_from_this(), error);
    }
}

void Call::clearIceRestartFlags()
{
    m_isIceRestarting = false;
    m_shouldResetAudioAfterIceRestart = false;
}

// Takes the data by value so the call id, upper-cased, and the session id, when present, can be
// added. Nothing is logged without a collector, so every ICE restart entry depends on call reports
// being set up.
void Call::logIceRestartEntry(const QString& level, const QString& message, QVariantMap data) const
{
    if (!m_callReportCollector)
        return;
    data.insert(QStringLiteral("callId"), uuidText(m_signalingCallId).toUpper());
    if (m_sessionId)
        data.insert(QStringLiteral("sessionId"), *m_sessionId);
    m_callReportCollector->log(level, message, data);
}

} // namespace halyard
