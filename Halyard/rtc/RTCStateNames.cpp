/*
 * Maps each engine state enum to its display name by using the value's raw integer as an index
 * into a fixed list. Each list is built once, on its function's first call, and any value outside
 * the list's range gives "unknown".
 */
#include <Halyard/rtc/RTCStateNames.h>

#include <QStringList>

namespace halyard {

namespace {

// The state's name by its raw value, as the engine numbers it.
template <typename State> QString nameByRawValue(State state, const QStringList& names)
{
    // Example: RTCIceConnectionState::Failed is raw 4 and reads names[4], "failed"; a value cast
    // from 8 or from -1 falls outside the list and gives "unknown".
    const int raw = int(state);
    return raw >= 0 && raw < names.size() ? names.at(raw) : QStringLiteral("unknown");
}

} // namespace

QString stateName(RTCSignalingState state)
{
    // Each list must keep its enum's order, because position is the only link between a value and
    // its name.
    static const QStringList names {"stable", "have-local-offer", "have-local-pr-answer", "have-remote-offer",
        "have-remote-pr-answer", "closed"};
    return nameByRawValue(state, names);
}

QString stateName(RTCIceConnectionState state)
{
    static const QStringList names {
        "new", "checking", "connected", "completed", "failed", "disconnected", "closed", "count"};
    return nameByRawValue(state, names);
}

QString stateName(RTCPeerConnectionState state)
{
    static const QStringList names {"new", "connecting", "connected", "disconnected", "failed", "closed"};
    return nameByRawValue(state, names);
}

QString stateName(RTCIceGatheringState state)
{
    static const QStringList names {"new", "gathering", "complete"};
    return nameByRawValue(state, names);
}

} // namespace halyard
