// The voice client's reports, as the phone takes them: the line's status, the incoming call and what
// happens to the call the screens show.
#include "Corvane/phone/PhoneRelay.h"

#include "Corvane/phone/SystemCalls.h"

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

void Phone::Relay::clientFailed(const halyard::TxError& error)
{
    // The failure of a reconnect that did not come back in time: the calls it was to bring back are over.
    const bool callLost
        = error == halyard::TxError::callFailed(halyard::TxError::CallFailureReason::reconnectFailed);
    post([callLost](Phone& phone) { phone.clientFailed(callLost); });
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
    reportPresence(!m_asleep);
}

void Phone::socketClosed()
{
    if (!m_wanted)
        return;
    setStatus(Status::connecting());
    scheduleRetry(retryAfterClose);
    reportPresence(false);
}

void Phone::clientFailed(bool callLost)
{
    if (!m_wanted)
        return;
    setStatus(Status::failed(notConnectingText));
    if (callLost)
        setNote(callLostText);
    scheduleRetry(retryAfterFailure);
}

void Phone::incoming(const std::shared_ptr<halyard::Call>& call)
{
    const QDateTime now = m_environment.clock->wallNow();
    // The INVITE of a pushed call the user declined a moment ago is refused.
    if (!m_pending && m_declinedUntil && *m_declinedUntil > now) {
        m_declinedUntil.reset();
        call->hangup();
        return;
    }
    // One call at a time: a call that rings in while another is going or shown is turned away as busy.
    if (m_current || (m_call && !m_pending)) {
        call->hangup();
        return;
    }
    setCurrent(call);
    setNote(std::nullopt);

    const std::optional<halyard::TxCallInfo> info = call->callInfo();
    const QUuid id = info ? info->callId : QUuid::createUuid();
    const QString name = info ? info->callerName.value_or(QString()) : QString();
    const QString number = info ? info->callerNumber.value_or(QString()) : QString();
    if (m_pending) {
        bindPending(call, id, name, number);
        return;
    }
    setCall(CallInfo {id, true, name, number, CallInfo::State::ringing, false, std::nullopt});

    const bool answerAtOnce = m_expecting && *m_expecting > now;
    m_expecting.reset();
    if (m_system) {
        m_systemID = id;
        m_system->provider().reportNewIncomingCall(id, SystemCalls::callUpdate(name, number),
            SystemCalls::completeOnMain([phone = QPointer<Phone>(this), id, answerAtOnce](
                                            bool ok) { incomingReported(ok, phone, id, answerAtOnce); }));
        return;
    }
    if (answerAtOnce)
        answer();
    else
        m_alerts.incomingCall();
}

void Phone::callStateChanged(const halyard::CallState& state, const QUuid& id)
{
    if (!m_call || m_call->id != id)
        return;
    // A call the gateway re-attached after a reconnection is a new voice call under the same id: mute,
    // hold and hang-up act on it from now on, never on the one it replaced.
    if (const std::shared_ptr<halyard::Call> live = m_client ? m_client->getCall(id) : nullptr;
        live && live != m_current)
        setCurrent(live);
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
        if (!m_systemID) {
            // With a bridge the system switches the call audio on.
            if (!m_system && !m_client->isAudioDeviceEnabled())
                m_client->enableAudioSession();
            break;
        }
        if (!call.incoming && m_system)
            m_system->provider().reportOutgoingCallConnected(*m_systemID);
        if (m_audioOn && !m_client->isAudioDeviceEnabled())
            m_client->enableAudioSession();
        break;
    case Case::HELD:
        call.state = CallInfo::State::held;
        break;
    case Case::RECONNECTING:
        call.state = CallInfo::State::reconnecting;
        break;
    case Case::DROPPED:
        // The voice client would bring the call back once the network returns, unseen and unheard
        // here: the lost call is ended, and the gateway hears of it then.
        if (const std::shared_ptr<halyard::Call> lost = m_current)
            lost->hangup();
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
