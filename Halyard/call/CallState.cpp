/*
 * Turns call states and their network reasons into text and back. `name` gives the bare case, and
 * `reasonText` prefers the network reason's raw value, falling back to a DONE call's termination
 * cause. `callStateReasonFromRawValue` inverts `rawValue` by trying each of the three reasons in
 * turn.
 */
#include <Halyard/call/CallState.h>

namespace halyard {

QString CallState::name() const
{
    switch (m_case) {
    case Case::DONE:
        return QStringLiteral("DONE");
    case Case::RECONNECTING:
        return QStringLiteral("RECONNECTING");
    case Case::DROPPED:
        return QStringLiteral("DROPPED");
    case Case::NEW:
        return QStringLiteral("NEW");
    case Case::CONNECTING:
        return QStringLiteral("CONNECTING");
    case Case::RINGING:
        return QStringLiteral("RINGING");
    case Case::ACTIVE:
        return QStringLiteral("ACTIVE");
    case Case::HELD:
        return QStringLiteral("HELD");
    }
    // Reached only for a value outside the eight enumerators, such as one cast from an integer;
    // the result is a default QString.
    return {};
}

std::optional<QString> CallState::reasonText() const
{
    if (m_reason)
        return rawValue(*m_reason);
    // A DONE state built without a termination reason, or with one whose cause is unset, gives
    // none here.
    if (m_case == Case::DONE && m_terminationReason)
        return m_terminationReason->cause;
    return std::nullopt;
}

QString rawValue(CallState::Reason reason)
{
    switch (reason) {
    case CallState::Reason::networkSwitch:
        return QStringLiteral("Network switched");
    case CallState::Reason::networkLost:
        return QStringLiteral("Network lost");
    case CallState::Reason::serverError:
        return QStringLiteral("Server error");
    }
    return {};
}

std::optional<CallState::Reason> callStateReasonFromRawValue(const QString& raw)
{
    for (CallState::Reason reason :
        {CallState::Reason::networkSwitch, CallState::Reason::networkLost, CallState::Reason::serverError}) {
        // The comparison is exact, so "network lost" or a trailing space matches nothing and gives
        // none.
        if (rawValue(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

} // namespace halyard
