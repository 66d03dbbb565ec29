#pragma once

#include <QString>

#include <optional>

namespace halyard {

// Which way a call was set up: answered from an INVITE, placed by this client, or re-attached to a
// call the gateway still holds (after a reconnection or a push).
enum class CallDirection {
    INBOUND,
    OUTBOUND,
    ATTACH,
};

// "inbound", "outbound", "attach".
QString rawValue(CallDirection direction);
// The direction whose raw value is exactly `raw` (case-sensitive), or none.
std::optional<CallDirection> callDirectionFromRawValue(const QString& raw);

} // namespace halyard
