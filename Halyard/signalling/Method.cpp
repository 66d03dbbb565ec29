/*
 * Maps Method values to their wire names through one table indexed by the enumerator value. It
 * also decides which methods get the client identification that Message's request constructor
 * adds.
 */
#include <Halyard/signalling/Method.h>

#include <iterator>

namespace halyard {

namespace {
// In the order of the enumeration.
constexpr const char* kWireNames[] = {
    "zuzida_rtc.ping",
    "login",
    "anonymous_login",
    "zuzida_rtc.answer",
    "zuzida_rtc.invite",
    "zuzida_rtc.ringing",
    "zuzida_rtc.ringing_ack",
    "zuzida_rtc.clientReady",
    "zuzida_rtc.bye",
    "zuzida_rtc.modify",
    "zuzida_rtc.media",
    "zuzida_rtc.info",
    "zuzida_rtc.gatewayState",
    "zuzida_rtc.attach",
    "zuzida_rtc.display",
    "zuzida_rtc.event",
    "zuzida_rtc.punt",
    "zuzida_rtc.broadcast",
    "zuzida_rtc.unsubscribe",
    "echo",
    "zuzida_rtc.attachCalls",
    "zuzida_rtc.disable_push_notification",
    "ai_conversation",
    "zuzida_rtc.candidate",
    "zuzida_rtc.endOfCandidates",
};
// Catches a size mismatch with the enumeration, but not reordered entries.
static_assert(std::size(kWireNames) == static_cast<size_t>(Method::END_OF_CANDIDATES) + 1);
} // namespace

QString wireName(Method method)
{
    // Indexes the table directly, so `method` must be a declared enumerator.
    return QString::fromLatin1(kWireNames[static_cast<int>(method)]);
}

std::optional<Method> methodFromWireName(const QString& name)
{
    // A linear, case-sensitive scan; for example, "login" matches index 1 and gives LOGIN.
    for (size_t i = 0; i < std::size(kWireNames); ++i) {
        if (name == QLatin1String(kWireNames[i]))
            return static_cast<Method>(i);
    }
    return std::nullopt;
}

// Exactly seven methods return true; any other, such as PING or MODIFY, gets no identification
// keys.
bool carriesClientIdentification(Method method)
{
    switch (method) {
    case Method::LOGIN:
    case Method::ANONYMOUS_LOGIN:
    case Method::ANSWER:
    case Method::INVITE:
    case Method::ATTACH:
    case Method::ATTACH_CALL:
    case Method::DISABLE_PUSH:
        return true;
    default:
        return false;
    }
}

} // namespace halyard
