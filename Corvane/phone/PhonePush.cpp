// Calls announced by push and the system call bridge's actions, as the phone takes them. Only a phone
// made with a bridge comes here: the app's phone has none, and these paths stay idle on Linux.
#include "Corvane/phone/Phone.h"

#include "Corvane/phone/CallAudioSeam.h"
#include "Corvane/phone/SystemCalls.h"

#include <Halyard/call/Call.h>
#include <Halyard/client/SystemCallAction.h>

#include <QCoreApplication>

namespace corvane {

namespace {

// Asks the server to decline its incoming call `callId`; false when that failed.
QCoro::Task<bool> declineIncomingCall(std::shared_ptr<kit::CorvaneClient> api, QString callId)
{
    // Any exception counts as failure; declineOnServer then tries once more.
    try {
        co_await api->deleteIncomingCall(callId);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

} // namespace

// One pushed call's watch: when it began, since when the line has been ready (and whether presence
// "ready" went out since), and whether the caller is known.
struct Phone::PushWatch {
    QUuid id;
    QDateTime start;
    // Set by the first poll that finds the line ready and awake, and never cleared if the line
    // drops later.
    std::optional<QDateTime> readySince;
    bool readyReported = false;
    bool named = false;
};

std::optional<QString> Phone::pendingCall() const
{
    // Gives the server's id of the pushed call, not the local UUID.
    return m_pending ? std::optional(m_pending->call) : std::nullopt;
}

// The push.

Phone::Pushed Phone::pushed(const std::optional<QString>& callId)
{
    // A push without a call id is turned away as busy.
    if (!callId)
        return Pushed::busy();
    // The same call pushed again returns its existing local id instead of ringing a second time.
    if (m_pending && m_pending->call == *callId)
        return Pushed::again(m_pending->id);
    // Any call going, shown or pending turns a different pushed call away.
    if (m_current || m_call || m_pending)
        return Pushed::busy();

    const QUuid id = QUuid::createUuid();
    // The answer stays empty until the system answers before the INVITE arrives.
    m_pending = Pending {id, *callId, {}};
    // The local id is also the system's call id, so system actions for it pass the m_systemID
    // checks.
    m_systemID = id;
    // An earlier decline's window must not make incoming refuse this call's INVITE.
    m_declinedUntil.reset();
    setNote(std::nullopt);
    // The background flag decides whether wakeForPush reconnects and whether sleepIfIdle may sleep
    // afterwards.
    m_backgrounded = !m_alerts.appIsActive();
    // The call shows placeholder text and no number until a poll names the caller.
    setCall(CallInfo {id, true, incomingCallText, QString(), CallInfo::State::ringing, false, std::nullopt});
    // The watch's first pass runs on a later turn, as the starter does: the system hears of the call
    // before anything the watch learns can end it.
    QMetaObject::invokeMethod(
        this,
        [this,
            watch = std::make_shared<PushWatch>(PushWatch {id, m_environment.clock->wallNow(), std::nullopt,
                false, false})]() { pollPushedCall(watch); },
        Qt::QueuedConnection);
    wakeForPush();
    return Pushed::ring(id);
}

void Phone::wakeForPush()
{
    // Once awake, heartbeats and the watch may report ready again.
    m_asleep = false;
    if (!m_wanted) {
        // On a later turn: the system hears of the call before anything ends it.
        QMetaObject::invokeMethod(
            this, [this]() { runStarter(); }, Qt::QueuedConnection);
        return;
    }
    // A foreground connect already under way will bring the INVITE.
    if (!m_backgrounded && m_status == Status::connecting())
        return;
    if (!m_backgrounded && m_status == Status::ready()) {
        // In the foreground with a ready line, the server hears at once that the device can take
        // the call.
        reportPresence(true);
        return;
    }
    // The line may be stale after a while in the background: a fresh connection brings the INVITE.
    m_client->disconnect();
    connect();
}

QCoro::Task<> Phone::runStarter()
{
    const QPointer<Phone> self(this);
    // The starter is copied so the awaited function stays alive even if m_starter is reassigned
    // meanwhile.
    if (m_starter) {
        const Starter starter = m_starter;
        co_await starter();
    }
    // If the phone is still not wanted, whether there is no starter or it did not start the phone,
    // the pushed call cannot be taken: the system hears it failed.
    if (self && !m_wanted)
        self->dropPending(SystemCallEndReason::failed);
}

QCoro::Task<> Phone::pollPushedCall(std::shared_ptr<PushWatch> watch)
{
    const QPointer<Phone> self(this);
    // A pushed call that was dropped or bound to its INVITE ends this watch's poll chain.
    if (!m_pending || m_pending->id != watch->id)
        co_return;
    const QDateTime now = m_environment.clock->wallNow();
    // The limit counts from the push itself; a call still pending past it ends as unanswered.
    if (watch->start.msecsTo(now) > std::chrono::milliseconds(pushedCallLimit).count()) {
        dropPending(SystemCallEndReason::unanswered);
        co_return;
    }
    // Once the line has been ready a while, the server hears that this device can take the call.
    if (m_status == Status::ready() && !m_asleep) {
        // The first ready pass starts the clock. With readyPresenceAfter at 2 s, a pass at 3 s
        // after that reports ready, only once.
        if (!watch->readySince) {
            watch->readySince = now;
        } else if (!watch->readyReported
            && watch->readySince->msecsTo(now) > std::chrono::milliseconds(readyPresenceAfter).count()) {
            reportPresence(true);
            watch->readyReported = true;
        }
    }

    if (const std::shared_ptr<kit::CorvaneClient> api = m_api) {
        std::optional<kit::IncomingCall> reply;
        try {
            // A failed query leaves reply empty, and this pass just waits for the next poll.
            reply = co_await api->incomingCall(m_pending->call);
        } catch (...) {
        }
        if (!self)
            co_return;
        // During the await the pending call may have been dropped or bound to its INVITE, so it is
        // checked again.
        if (reply && m_pending && m_pending->id == watch->id) {
            switch (reply->phase()) {
            case kit::IncomingCall::State::ringing:
                // The caller is named once; later ringing replies do not rename the call.
                if (!watch->named && reply->from) {
                    changeCall([&reply](CallInfo& call) {
                        call.name = reply->from->name;
                        call.number = reply->from->number;
                    });
                    if (m_system) {
                        m_system->provider().reportCallUpdated(
                            watch->id, SystemCalls::callUpdate(reply->from->name, reply->from->number));
                    }
                    watch->named = true;
                }
                break;
            case kit::IncomingCall::State::answered:
                // The call was answered on another device.
                dropPending(SystemCallEndReason::answeredElsewhere);
                co_return;
            case kit::IncomingCall::State::ended:
                dropPending(SystemCallEndReason::unanswered);
                co_return;
            }
        }
    }
    if (!m_pending || m_pending->id != watch->id)
        co_return;
    // Once the caller is named, polling uses the namedPushedCallPoll period instead of
    // pushedCallPoll.
    m_pushWatchSleep = m_timers->schedule(
        watch->named ? namedPushedCallPoll : pushedCallPoll, [this, watch]() { pollPushedCall(watch); });
}

void Phone::incomingReportDone(const QUuid& id, bool ok)
{
    // Only a failed report for the call that is still pending acts.
    if (ok || !m_pending || m_pending->id != id)
        return;
    // The system would not take the call: its id goes first, the server declines the call, and the
    // pending call is dropped without reporting an end.
    m_systemID.reset();
    declineOnServer();
    dropPending(std::nullopt);
}

void Phone::declineOnServer()
{
    if (!m_api || !m_pending)
        return;
    const std::shared_ptr<kit::CorvaneClient> api = m_api;
    // The call id is copied now; by the time the coroutine resumes, the pending call may be gone.
    const QString callId = m_pending->call;
    // The coroutine is invoked at once, with its arguments by value so they live in its frame
    // across the await.
    [](QPointer<Phone> self, std::shared_ptr<kit::CorvaneClient> api, QString callId) -> QCoro::Task<> {
        if (co_await declineIncomingCall(api, callId) || !self)
            co_return;
        // Tried once more a second later; a second failure is dropped.
        self->m_declineRetries.remove_if(
            [](const std::unique_ptr<halyard::ScheduledTimer>& timer) { return !timer->isActive(); });
        // Finished timers were pruned just before, so the list keeps only retries still waiting.
        self->m_declineRetries.push_back(self->m_timers->schedule(
            declineRetryDelay, [api, callId]() { declineIncomingCall(api, callId); }));
    }(QPointer<Phone>(this), api, callId);
}

void Phone::dropPending(const std::optional<SystemCallEndReason>& reason)
{
    if (!m_pending)
        return;
    // The pending call is taken out first, so anything the answer callback triggers finds nothing
    // pending.
    const Pending dropped = *std::exchange(m_pending, std::nullopt);
    // A system answer still waiting for the INVITE settles as failed.
    if (dropped.answer)
        dropped.answer(false);
    // The system hears of the end only when a reason is given and the call is still its own.
    if (reason && m_systemID == dropped.id && m_system)
        m_system->provider().reportCallEnded(dropped.id, *reason);
    if (m_systemID == dropped.id)
        m_systemID.reset();
    setCall(std::nullopt);
    sleepIfIdle();
}

void Phone::sleepIfIdle()
{
    // Sleeping applies only to a phone with a bridge.
    if (!m_system)
        return;
    // Sleep only in the background, while wanted and with no call. Heartbeats then report not
    // ready until a push wakes the phone.
    if (m_backgrounded && m_wanted && !m_current && !m_pending) {
        m_asleep = true;
        reportPresence(false);
    }
}

void Phone::bindPending(
    const std::shared_ptr<halyard::Call>& call, const QUuid& id, const QString& name, const QString& number)
{
    // incoming already made the call current; the pending state ends here.
    const Pending pending = *std::exchange(m_pending, std::nullopt);
    // An INVITE without caller details keeps the name shown from the server poll and takes only
    // the call's id.
    if (name.isEmpty() && number.isEmpty()) {
        changeCall([&id](CallInfo& shown) { shown.id = id; });
    } else {
        setCall(CallInfo {
            id, true, name, number, m_call ? m_call->state : CallInfo::State::ringing, false, std::nullopt});
        if (m_system)
            m_system->provider().reportCallUpdated(pending.id, SystemCalls::callUpdate(name, number));
    }
    // The system answered before the INVITE came.
    if (pending.answer)
        call->answer({}, false, answerDone(pending.answer));
}

std::function<void(bool)> Phone::answerDone(std::function<void(bool)> settle)
{
    // The system id is captured now, so a failure arriving after a newer call took its place ends
    // nothing.
    return [settle = std::move(settle), phone = QPointer<Phone>(this), id = m_systemID](bool ok) {
        // Queued on the application object, the settle runs on a later turn of the event loop even
        // if the phone is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [settle, phone, id, ok]() {
                settle(ok);
                // A failed answer ends the call, and only while the system still tracks that same
                // id.
                if (!ok && phone && id && phone->m_systemID == id)
                    phone->performEnd(*id);
            },
            Qt::QueuedConnection);
    };
}

// The system's actions.

bool Phone::performStart(const QUuid& id)
{
    // The start acts only on an outgoing call that placeCall showed under this system id and that
    // is not yet placed.
    if (m_systemID != id || m_current || !m_call || m_call->incoming)
        return false;
    std::shared_ptr<halyard::Call> call;
    try {
        call = m_client->newCall(
            m_myName, m_sipUser, m_call->number, id, std::nullopt, {}, preferredCodecs(), false);
    } catch (...) {
        // Returning false refuses the system's start action; the shown call is cleared and the
        // failure is noted.
        m_systemID.reset();
        setCall(std::nullopt);
        setNote(callNotPlacedText);
        return false;
    }
    setCurrent(call);
    // The voice client's call id replaces the shown id, so callStateChanged and callEndedRemotely
    // match it.
    if (const std::optional<halyard::TxCallInfo> info = call->callInfo())
        changeCall([&info](CallInfo& shown) { shown.id = info->callId; });
    if (m_system) {
        m_system->provider().reportCallUpdated(id, SystemCalls::callUpdate(m_call->name, m_call->number));
        m_system->provider().reportOutgoingCallStartedConnecting(id);
    }
    return true;
}

void Phone::performAnswer(const QUuid& id, const std::shared_ptr<halyard::SystemCallAction>& action)
{
    // A stale or unmatched answer action is refused.
    if (m_systemID != id || !m_call || !m_call->incoming || m_call->state != CallInfo::State::ringing) {
        halyard::settle(*action, false);
        return;
    }
    // The microphone note is set after performEnd, because finish sets the note to m_parting and
    // would overwrite it.
    if (!m_microphone->isGranted()) {
        halyard::settle(*action, false);
        performEnd(id);
        setNote(microphoneText);
        return;
    }
    changeCall([](CallInfo& call) { call.state = CallInfo::State::connecting; });
    const auto settle = [action](bool ok) { halyard::settle(*action, ok); };
    // The pushed call's INVITE has not come: the action waits for it.
    if (m_pending) {
        // The settle waits on the pending call. bindPending answers the INVITE with it, and
        // dropPending settles it false.
        m_pending->answer = settle;
        return;
    }
    if (m_current) {
        m_current->answer({}, false, answerDone(settle));
        return;
    }
    // With no pending and no current call there is nothing to answer.
    settle(false);
}

void Phone::performMute(const QUuid& id, bool muted)
{
    if (m_systemID != id || !m_current || !m_call)
        return;
    changeCall([muted](CallInfo& call) { call.muted = muted; });
    // The system's mute goes through the seam, not muteCurrent.
    seam::setMuted(*m_current, muted);
}

void Phone::actionTimedOut(const QUuid& id)
{
    if (!m_pending || m_pending->id != id)
        return;
    // The action is cleared first, so dropPending does not settle the timed-out action again.
    m_pending->answer = nullptr;
    dropPending(SystemCallEndReason::failed);
}

void Phone::audioSessionChanged(bool on)
{
    // callStateChanged turns the audio on at ACTIVE only while this is true.
    m_audioOn = on;
    if (on)
        seam::enableAudioSession(*m_client);
    else
        seam::disableAudioSession(*m_client);
}

void Phone::providerReset()
{
    // The id is cleared first, so neither dropPending nor finish reports anything to the provider
    // that was reset.
    m_systemID.reset();
    dropPending(std::nullopt);
    if (m_current)
        m_current->hangup();
    finish(std::nullopt);
}

void Phone::incomingReported(bool ok, QPointer<Phone> phone, const QUuid& id, bool autoAnswer)
{
    // This is static and holds the phone by QPointer, so a report arriving after the phone is gone
    // or the call changed does nothing.
    if (!phone || phone->m_systemID != id)
        return;
    // The system would not show the call, so it is hung up and finished here.
    if (!ok) {
        phone->m_systemID.reset();
        if (phone->m_current)
            phone->m_current->hangup();
        phone->finish(std::nullopt);
        return;
    }
    // The call rang in while one was expected; the system is asked to answer, and its action comes
    // back to performAnswer.
    if (autoAnswer && phone->m_system)
        phone->m_system->answer(id, [](bool) {});
}

} // namespace corvane
