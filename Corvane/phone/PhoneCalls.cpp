// The phone's voice calls: placing, answering, ending and controlling the one call, and the clean-up
// that every ending goes through.
#include "Corvane/phone/Phone.h"

#include "Corvane/phone/DialDigits.h"
#include "Corvane/phone/SystemCalls.h"

#include <Halyard/call/Call.h>

namespace corvane {

namespace {

// A call that could not be put through, by this side or the gateway, ends with one of these causes and
// no SIP code: its INVITE could not be sent, or no answer with audio could be made or applied.
bool wasNotPutThrough(const halyard::CallTerminationReason& reason)
{
    using halyard::CauseCode;
    return !reason.sipCode
        && (reason.causeCode == static_cast<int>(CauseCode::NORMAL_TEMPORARY_FAILURE)
            || reason.causeCode == static_cast<int>(CauseCode::INCOMPATIBLE_DESTINATION));
}

// What the dial screen shows after a call that the far end or the network refused.
std::optional<QString> sipFailureText(const std::optional<halyard::CallTerminationReason>& reason)
{
    if (reason && wasNotPutThrough(*reason))
        return Phone::callNotPlacedText;
    if (!reason || !reason->sipCode || *reason->sipCode < 400)
        return std::nullopt;
    switch (*reason->sipCode) {
    case 403:
        return QStringLiteral("That call isn't allowed.");
    case 404:
        return QStringLiteral("That number doesn't exist.");
    case 408:
    case 480:
        return QStringLiteral("No answer.");
    case 486:
    case 600:
        return QStringLiteral("Busy.");
    default:
        return QStringLiteral("The call failed (%1).").arg(*reason->sipCode);
    }
}

} // namespace

void Phone::dial(const QString& number, const QString& name)
{
    const QString digits = dialDigits(number, dialSigns);
    if (digits.isEmpty())
        return;
    if (m_current || m_call || m_status != Status::ready())
        return;
    setNote(std::nullopt);
    // The call is placed on a later turn of the event loop, as a task would place it: the screen that
    // asked finishes its own handling before the call screen takes its place. A phone stopped or no
    // longer ready by then places nothing.
    QMetaObject::invokeMethod(
        this,
        [this, digits, name, stops = m_stops]() {
            if (stops == m_stops && m_status == Status::ready())
                placeCall(digits, name);
        },
        Qt::QueuedConnection);
}

QList<halyard::TxCodecCapability> Phone::preferredCodecs()
{
    return {{QStringLiteral("audio/G722"), 8000}, {QStringLiteral("audio/PCMU"), 8000}};
}

void Phone::placeCall(const QString& number, const QString& name)
{
    if (!microphoneAllowed())
        return;
    if (m_current || m_call)
        return;
    const QUuid id = QUuid::createUuid();
    // The system places the call: its start action comes back to performStart.
    if (m_system) {
        setCall(CallInfo {id, false, name, number, CallInfo::State::connecting, false, std::nullopt});
        m_systemID = id;
        m_system->startCall(id, number, [phone = QPointer<Phone>(this), id](bool ok) {
            if (ok || !phone || phone->m_systemID != id || phone->m_current)
                return;
            phone->m_systemID.reset();
            phone->setCall(std::nullopt);
            phone->setNote(callNotPlacedText);
        });
        return;
    }
    std::shared_ptr<halyard::Call> call;
    try {
        call = m_client->newCall(m_myName, m_sipUser, number, id, std::nullopt, {}, preferredCodecs(), false);
    } catch (...) {
        setNote(callNotPlacedText);
        return;
    }
    setCurrent(call);
    const std::optional<halyard::TxCallInfo> info = call->callInfo();
    setCall(CallInfo {
        info ? info->callId : id, false, name, number, CallInfo::State::connecting, false, std::nullopt});
    m_client->enableAudioSession();
}

bool Phone::microphoneAllowed()
{
    if (m_microphone->isGranted())
        return true;
    setNote(microphoneText);
    return false;
}

void Phone::answer()
{
    if (!m_call || m_call->state != CallInfo::State::ringing || !m_call->incoming)
        return;
    // The system's answer action does the rest.
    if (m_system && m_systemID) {
        m_system->answer(*m_systemID, [](bool) {});
        return;
    }
    if (!m_current)
        return;
    if (!microphoneAllowed())
        return;
    m_current->answer({}, false);
    changeCall([](CallInfo& call) { call.state = CallInfo::State::connecting; });
    m_alerts.withdrawIncomingCall();
}

void Phone::hangUp()
{
    if (m_system && m_systemID) {
        m_system->end(*m_systemID, [phone = QPointer<Phone>(this), id = *m_systemID](bool ok) {
            if (!ok && phone && phone->m_systemID == id)
                phone->performEnd(id);
        });
        return;
    }
    // Hanging up ends the call at once; its end report, when it comes, finds nothing to do.
    if (const std::shared_ptr<halyard::Call> call = m_current)
        call->hangup();
    finish(std::nullopt);
}

void Phone::toggleMute()
{
    if (!m_current || !m_call)
        return;
    // The system's mute action updates the call.
    if (m_system && m_systemID) {
        m_system->setMuted(*m_systemID, !m_call->muted);
        return;
    }
    CallInfo call = *m_call;
    call.muted = !call.muted;
    muteCurrent(call.muted);
    setCall(call);
}

void Phone::muteCurrent(bool muted)
{
    if (muted)
        m_current->muteAudio();
    else
        m_current->unmuteAudio();
}

void Phone::sendDigits(const QString& digits)
{
    if (m_call && m_call->state == CallInfo::State::active && m_current)
        m_current->dtmf(digits);
}

void Phone::finish(const std::optional<halyard::CallTerminationReason>& reason)
{
    if (!m_current && !m_call)
        return;
    if (const std::optional<QUuid> id = std::exchange(m_systemID, std::nullopt); id && m_system) {
        const bool failed = reason && reason->sipCode && *reason->sipCode >= 400;
        m_system->provider().reportCallEnded(
            *id, failed ? SystemCallEndReason::failed : SystemCallEndReason::remoteEnded);
    }
    if (const std::optional<Pending> pending = std::exchange(m_pending, std::nullopt);
        pending && pending->answer)
        pending->answer(false);
    setCurrent(nullptr);
    setCall(std::nullopt);
    endWatch();
    setServer(std::nullopt);
    setCallProblem(std::nullopt);
    setNote(m_parting);
    m_parting.reset();
    m_alerts.withdrawIncomingCall();
    // With a bridge the system switches the call audio off.
    if (!m_system)
        m_client->disableAudioSession();
    if (const std::optional<QString> failure = sipFailureText(reason))
        setNote(failure);
    sleepIfIdle();
    retryAfterCall();
}

void Phone::performEnd(const QUuid& id)
{
    if (m_systemID != id)
        return;
    m_systemID.reset();
    if (!m_pending) {
        if (m_current)
            m_current->hangup();
        finish(std::nullopt);
        return;
    }
    // Declined before its INVITE came: the server hears it, and the INVITE is refused if it comes anyway.
    m_declinedUntil = m_environment.clock->wallNow().addSecs(declinedWindow.count());
    declineOnServer();
    dropPending(std::nullopt);
}

} // namespace corvane
