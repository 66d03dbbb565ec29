// The voice client's reports, as the phone takes them: the line's status, the incoming call and what
// happens to the call the screens show.
#include "Corvane/phone/PhoneRelay.h"

#include "Corvane/phone/CallAudioSeam.h"

#include <Halyard/call/Call.h>

namespace corvane {

Phone::Relay::Relay(Phone* phone)
    : m_phone(phone)
{
}

void Phone::Relay::post(std::function<void(Phone&)> handler)
{
    Phone* phone = m_phone.data();
    if (!phone)
        return;
    // Queued with the phone as context: dropped, not run, when the phone is gone before its turn.
    QMetaObject::invokeMethod(
        phone, [phone, handler = std::move(handler)]() { handler(*phone); }, Qt::QueuedConnection);
}

void Phone::Relay::socketClosed()
{
    post([](Phone& phone) { phone.socketClosed(); });
}

void Phone::Relay::clientFailed(const halyard::TxError&)
{
    post([](Phone& phone) { phone.clientFailed(); });
}

void Phone::Relay::clientReady()
{
    post([](Phone& phone) { phone.clientReady(); });
}

void Phone::Relay::callStateChanged(const halyard::CallState& state, const QUuid& callId)
{
    post([state, callId](Phone& phone) { phone.callStateChanged(state, callId); });
}

void Phone::Relay::incomingCall(const std::shared_ptr<halyard::Call>& call)
{
    post([call](Phone& phone) { phone.incoming(call); });
}

void Phone::Relay::callEndedRemotely(
    const QUuid& callId, const std::optional<halyard::CallTerminationReason>& reason)
{
    post([callId, reason](Phone& phone) { phone.callEndedRemotely(callId, reason); });
}

void Phone::clientReady()
{
    setStatus(Status::ready());
    if (m_retry)
        m_retry->cancel();
    reportPresence(true);
}

void Phone::socketClosed()
{
    if (!m_wanted)
        return;
    setStatus(Status::connecting());
    scheduleRetry(retryAfterClose);
    reportPresence(false);
}

void Phone::clientFailed()
{
    if (!m_wanted)
        return;
    setStatus(Status::failed(notConnectingText));
    scheduleRetry(retryAfterFailure);
}

void Phone::incoming(const std::shared_ptr<halyard::Call>& call)
{
    // One call at a time: a call that rings in while another is going or shown is turned away as busy.
    if (m_current || m_call) {
        call->hangup();
        return;
    }
    setCurrent(call);
    setNote(std::nullopt);

    const std::optional<halyard::TxCallInfo> info = call->callInfo();
    setCall(CallInfo {info ? info->callId : QUuid::createUuid(), true,
        info ? info->callerName.value_or(QString()) : QString(),
        info ? info->callerNumber.value_or(QString()) : QString(), CallInfo::State::ringing, false,
        std::nullopt});

    const bool answerAtOnce = m_expecting && *m_expecting > m_environment.clock->wallNow();
    m_expecting.reset();
    if (answerAtOnce)
        answer();
    else
        m_alerts.incomingCall();
}

void Phone::callStateChanged(const halyard::CallState& state, const QUuid& id)
{
    if (!m_call || m_call->id != id)
        return;
    CallInfo call = *m_call;
    using Case = halyard::CallState::Case;
    switch (state.kind()) {
    case Case::NEW:
    case Case::CONNECTING:
        if (!(call.incoming && call.state == CallInfo::State::ringing))
            call.state = CallInfo::State::connecting;
        break;
    case Case::RINGING:
        call.state = CallInfo::State::ringing;
        break;
    case Case::ACTIVE:
        call.state = CallInfo::State::active;
        if (!call.since)
            call.since = m_environment.clock->wallNow();
        watchServerCall();
        if (!seam::isAudioDeviceEnabled(*m_client))
            seam::enableAudioSession(*m_client);
        break;
    case Case::HELD:
        call.state = CallInfo::State::held;
        break;
    case Case::RECONNECTING:
        call.state = CallInfo::State::reconnecting;
        break;
    case Case::DROPPED:
        finish(std::nullopt);
        setNote(callLostText);
        return;
    case Case::DONE:
        finish(state.terminationReason());
        return;
    }
    setCall(call);
}

void Phone::callEndedRemotely(const QUuid& id, const std::optional<halyard::CallTerminationReason>& reason)
{
    if (m_call && m_call->id == id)
        finish(reason);
}

} // namespace corvane
