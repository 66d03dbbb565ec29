/*
 * Turns each debug-report enumerator into its wire text by using the enumerator's underlying value
 * as an index into a name array, so each array must list its names in the enum's declaration
 * order.
 */
#include <Halyard/diagnostics/DebugReportEvent.h>

#include <cstddef>

namespace halyard {

namespace {
template <typename Enum, std::size_t Count> QString nameOf(Enum value, const char* const (&names)[Count])
{
    const auto index = std::size_t(value);
    // Count is the array's deduced size; a value past it, such as one cast from a stray integer,
    // gives an empty string.
    return index < Count ? QString::fromLatin1(names[index]) : QString();
}
} // namespace

QString rawValue(DebugReportEvent event)
{
    static const char* const names[] = {"addConnection", "stats", "statsFrame", "onicecandidate", "ontrack",
        "onsignalingstatechange", "oniceconnectionstatechange", "onicegatheringstatechange",
        "onicecandidateerror", "onconnectionstatechange", "onnegotiationneeded", "ondatachannel",
        "getUserMedia", "mute", "unmute", "overconstrained", "ended"};
    return nameOf(event, names);
}

QString rawValue(DebugReportTag tag)
{
    static const char* const names[]
        = {"peer", "stats", "connection", "track", "datachannel", "getUserMedia"};
    return nameOf(tag, names);
}

} // namespace halyard
