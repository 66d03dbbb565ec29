#pragma once

#include <Halyard/call/CallTerminationReason.h>

#include <QString>

#include <optional>

namespace halyard {

// The state of one call. DONE carries why the call ended; RECONNECTING and DROPPED carry the network
// event behind them.
class CallState {
public:
    // The network event behind RECONNECTING and DROPPED.
    enum class Reason {
        networkSwitch,
        networkLost,
        serverError,
    };

    enum class Case {
        DONE,
        RECONNECTING,
        DROPPED,
        NEW,
        CONNECTING,
        RINGING,
        ACTIVE,
        HELD,
    };

    static CallState DONE(std::optional<CallTerminationReason> reason = std::nullopt)
    {
        CallState state(Case::DONE);
        state.m_terminationReason = std::move(reason);
        return state;
    }
    static CallState RECONNECTING(Reason reason) { return CallState(Case::RECONNECTING, reason); }
    static CallState DROPPED(Reason reason) { return CallState(Case::DROPPED, reason); }
    static CallState NEW() { return CallState(Case::NEW); }
    static CallState CONNECTING() { return CallState(Case::CONNECTING); }
    static CallState RINGING() { return CallState(Case::RINGING); }
    static CallState ACTIVE() { return CallState(Case::ACTIVE); }
    static CallState HELD() { return CallState(Case::HELD); }

    Case kind() const { return m_case; }
    // The network reason of RECONNECTING and DROPPED; none for the other states.
    std::optional<Reason> reason() const { return m_reason; }
    // Why a DONE call ended, when anyone said; none for the other states.
    const std::optional<CallTerminationReason>& terminationReason() const { return m_terminationReason; }

    // The case name without its payload: "NEW", "CONNECTING", ..., "DROPPED".
    QString name() const;
    bool isActiveOrHeld() const { return m_case == Case::ACTIVE || m_case == Case::HELD; }
    // The reason's raw value for RECONNECTING and DROPPED, the termination cause for DONE (none when
    // nobody gave one), none for the other states.
    std::optional<QString> reasonText() const;

    // Same case; RECONNECTING and DROPPED also compare their reasons. DONE equals every DONE.
    friend bool operator==(const CallState& left, const CallState& right)
    {
        return left.m_case == right.m_case && left.m_reason == right.m_reason;
    }

private:
    explicit CallState(Case kind, std::optional<Reason> reason = std::nullopt)
        : m_case(kind)
        , m_reason(reason)
    {
    }

    Case m_case;
    std::optional<Reason> m_reason;
    std::optional<CallTerminationReason> m_terminationReason;
};

// "Network switched", "Network lost", "Server error".
QString rawValue(CallState::Reason reason);
// The reason whose raw value is exactly `raw` (case-sensitive), or none.
std::optional<CallState::Reason> callStateReasonFromRawValue(const QString& raw);

} // namespace halyard
