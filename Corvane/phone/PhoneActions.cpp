// Hold, park and transfer: requests to the PBX server, which controls the call from its side, and the
// watch that follows the server's view of the call while it is active.
#include "Corvane/phone/Phone.h"

#include "Corvane/common/FailureText.h"
#include "Corvane/phone/DialDigits.h"

#include <QPointer>

namespace corvane {

namespace {

QString transferredText(const QString& target)
{
    // For example, target "204" gives "Transferred to 204."
    return QStringLiteral("Transferred to %1.").arg(target);
}

} // namespace

// Maps each action to its server request; cancelTransfer leaves the switch so that every path ends
// in a return.
QCoro::Task<kit::CallStatus> Phone::request(
    kit::CorvaneClient& api, Action action, const QString& target, bool askFirst)
{
    switch (action) {
    case Action::hold:
        return api.hold();
    case Action::unhold:
        return api.unhold();
    case Action::park:
        return api.park();
    case Action::transfer:
        return api.transfer(target, askFirst);
    case Action::completeTransfer:
        return api.completeTransfer();
    case Action::cancelTransfer:
        break;
    }
    return api.cancelTransfer();
}

void Phone::toggleHold()
{
    if (!m_server)
        return;
    // Only a hold the user placed is resumed; in the consulting phase or any other phase, nothing
    // is sent.
    switch (m_server->phase()) {
    case kit::CallStatus::State::held:
        if (m_server->heldByMe)
            act(Action::unhold, {});
        return;
    case kit::CallStatus::State::talking:
        act(Action::hold, {});
        return;
    default:
        return;
    }
}

void Phone::park()
{
    // The message is set only when the reply names a slot, so slot "701" gives "Parked on 701.
    // Call 701 from any phone to pick it up."; it reaches note only once the call ends.
    act(Action::park, [this](const std::optional<kit::CallStatus>& reply) {
        if (reply && reply->slot)
            m_parting
                = QStringLiteral("Parked on %1. Call %1 from any phone to pick it up.").arg(*reply->slot);
    });
}

void Phone::transfer(const QString& target, bool askFirst)
{
    // A target with no dialable digits sends no request.
    const QString digits = dialDigits(target);
    if (digits.isEmpty())
        return;
    act(
        Action::transfer,
        [this, digits, askFirst](const std::optional<kit::CallStatus>&) {
            // A consult-first transfer keeps the call, so no parting message is set until
            // completeTransfer.
            if (!askFirst)
                m_parting = transferredText(digits);
        },
        digits, askFirst);
}

void Phone::completeTransfer()
{
    // The target is read from the server record as it stands before the request, because a reply
    // replaces m_server.
    const std::optional<QString> target
        = m_server && m_server->transfer ? std::optional(m_server->transfer->target) : std::nullopt;
    act(Action::completeTransfer, [this, target](const std::optional<kit::CallStatus>&) {
        if (target)
            m_parting = transferredText(*target);
    });
}

void Phone::cancelTransfer()
{
    act(Action::cancelTransfer, {});
}

void Phone::act(Action action, ActionStep then, const QString& target, bool askFirst)
{
    // Only one action runs at a time, and only with a server client and a shown call; while
    // acting, canControl is false.
    if (!m_api || m_acting || !m_call)
        return;
    setActing(true);
    setCallProblem(std::nullopt);
    // The call id is captured so that the reply can be matched against whichever call is shown
    // when it arrives.
    runAction(m_api, action, target, askFirst, m_call->id, std::move(then));
}

QCoro::Task<> Phone::runAction(std::shared_ptr<kit::CorvaneClient> api, Action action, QString target,
    bool askFirst, QUuid callId, ActionStep then)
{
    // The phone may be destroyed during the await; the QPointer detects this and the coroutine
    // stops.
    const QPointer<Phone> self(this);
    std::optional<kit::CallStatus> reply;
    std::exception_ptr failure;
    try {
        reply = co_await request(*api, action, target, askFirst);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    const bool sameCall = m_call && m_call->id == callId;
    if (!failure) {
        // The step runs even when the call has gone, so park or transfer can still set a parting
        // message for the branch below.
        if (then)
            then(reply);
        if (sameCall) {
            setServer(reply);
        } else {
            // The call ended, or another took its place, while the server answered.
            if (!m_call && m_parting)
                setNote(m_parting);
            // If another call has taken its place, the parting message is discarded instead of
            // shown.
            m_parting.reset();
        }
    } else if (sameCall) {
        // A failure about a call that is no longer shown is dropped silently.
        setCallProblem(failureText(failure));
    }
    // Clearing acting on both the success and failure paths lets the next action start.
    setActing(false);
}

void Phone::watchServerCall()
{
    // Only one watch runs; calling this again while watching does nothing.
    if (m_watching || !m_api || !m_call)
        return;
    m_watching = true;
    // The incremented run number makes any round still scheduled from an earlier watch stop at its
    // first check.
    watchRound(++m_watchRun, m_call->id, m_api, firstRecordWatchRounds);
}

QCoro::Task<> Phone::watchRound(
    quint64 run, QUuid callId, std::shared_ptr<kit::CorvaneClient> api, int quickRounds)
{
    const QPointer<Phone> self(this);
    // Each check confirms that the phone still exists, that the watch is this run, and that the
    // same call is shown.
    const auto current = [this, &self, run, &callId]() {
        return self && m_watching && run == m_watchRun && m_call && m_call->id == callId;
    };
    if (!current())
        co_return;
    // While an action is in flight, the round skips its request but still schedules the next
    // round.
    if (!m_acting) {
        std::optional<kit::CallStatus> reply;
        try {
            reply = co_await api->currentCall();
        } catch (...) {
            // The watch keeps its pace; the next round asks again.
        }
        if (!current())
            co_return;
        // An action in flight brings its own reply, which is the one that counts.
        if (reply && !m_acting)
            setServer(reply);
    }
    std::chrono::milliseconds delay = watchPeriod;
    // Consulting gives 1 s; no server record with quick rounds left gives 250 ms, for at most 12
    // rounds (3 s); anything else gives 2 s.
    if (m_server && m_server->phase() == kit::CallStatus::State::consulting) {
        delay = consultingWatchPeriod;
    } else if (!m_server && quickRounds > 0) {
        // Not known to the server yet: it knows the call a moment after the answer.
        delay = firstRecordWatchPeriod;
        --quickRounds;
    }
    // Assigning replaces the previous timer, so only one round is pending at a time.
    m_watchSleep = m_timers->schedule(
        delay, [this, run, callId, api, quickRounds]() { watchRound(run, callId, api, quickRounds); });
}

void Phone::endWatch()
{
    m_watching = false;
    // A round still awaiting its reply sees the changed run after the await and stops.
    ++m_watchRun;
    m_watchSleep.reset();
}

} // namespace corvane
