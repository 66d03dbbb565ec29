/*
 * Maps each CallDirection to its lowercase raw text and back; the reverse tries the three
 * directions in turn, so any other text, including different case, gives none.
 */
#include <Halyard/call/CallDirection.h>

namespace halyard {

QString rawValue(CallDirection direction)
{
    switch (direction) {
    case CallDirection::INBOUND:
        return QStringLiteral("inbound");
    case CallDirection::OUTBOUND:
        return QStringLiteral("outbound");
    case CallDirection::ATTACH:
        return QStringLiteral("attach");
    }
    // Only reached for a value outside the three enumerators.
    return {};
}

std::optional<CallDirection> callDirectionFromRawValue(const QString& raw)
{
    for (CallDirection direction : {CallDirection::INBOUND, CallDirection::OUTBOUND, CallDirection::ATTACH}) {
        if (rawValue(direction) == raw)
            return direction;
    }
    return std::nullopt;
}

} // namespace halyard
