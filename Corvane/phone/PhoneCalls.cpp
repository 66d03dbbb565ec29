// The phone's voice calls: placing, answering, ending and controlling the one call, and the clean-up
// that every ending goes through.
#include "Corvane/phone/Phone.h"

#include "Corvane/phone/CallAudioSeam.h"
#include "Corvane/phone/DialDigits.h"

#include <Halyard/call/Call.h>

namespace corvane {

namespace {

// What the dial screen shows after a call that the far end or the network refused.
std::optional<QString> sipFailureText(const std::optional<halyard::CallTerminationReason>& reason)
{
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
    placeCall(digits, name);
}

void Phone::placeCall(const QString& number, const QString& name)
{
    if (!microphoneAllowed())
        return;
    if (m_current || m_call)
        return;
    const QUuid id = QUuid::createUuid();
    std::shared_ptr<halyard::Call> call;
    try {
        const QList<halyard::TxCodecCapability> codecs {
            {QStringLiteral("audio/G722"), 8000}, {QStringLiteral("audio/PCMU"), 8000}};
        call = m_client->newCall(m_myName, m_sipUser, number, id, std::nullopt, {}, codecs, false);
    } catch (...) {
        setNote(callNotPlacedText);
        return;
    }
    setCurrent(call);
    const std::optional<halyard::TxCallInfo> info = call->callInfo();
    setCall(CallInfo {
        info ? info->callId : id, false, name, number, CallInfo::State::connecting, false, std::nullopt});
    seam::enableAudioSession(*m_client);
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
    // Hanging up ends the call at once; its end report, when it comes, finds nothing to do.
    if (const std::shared_ptr<halyard::Call> call = m_current)
        call->hangup();
    finish(std::nullopt);
}

void Phone::toggleMute()
{
    if (!m_current || !m_call)
        return;
    CallInfo call = *m_call;
    call.muted = !call.muted;
    seam::setMuted(*m_current, call.muted);
    setCall(call);
}

void Phone::sendDigits(const QString& digits)
{
    if (m_call && m_call->state == CallInfo::State::active && m_current)
        seam::sendDtmf(*m_current, digits);
}

void Phone::finish(const std::optional<halyard::CallTerminationReason>& reason)
{
    if (!m_current && !m_call)
        return;
    setCurrent(nullptr);
    setCall(std::nullopt);
    endWatch();
    setServer(std::nullopt);
    setCallProblem(std::nullopt);
    setNote(m_parting);
    m_parting.reset();
    m_alerts.withdrawIncomingCall();
    seam::disableAudioSession(*m_client);
    if (const std::optional<QString> failure = sipFailureText(reason))
        setNote(failure);
}

} // namespace corvane
