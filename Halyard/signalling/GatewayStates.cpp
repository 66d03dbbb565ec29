/*
 * Converts gateway registration states to and from their wire names by using each name's position
 * in one table.
 */
#include <Halyard/signalling/GatewayStates.h>

#include <iterator>

namespace halyard {

namespace {
// Each name's index is its enumerator's value, so this order must match the enumeration.
constexpr const char* kNames[] = {
    "UNREGED",
    "TRYING",
    "REGISTER",
    "REGED",
    "UNREGISTER",
    "FAILED",
    "FAIL_WAIT",
    "EXPIRED",
    "NOREG",
};
// Catches a table whose size differs from the enumeration, but not two names that are swapped.
static_assert(std::size(kNames) == static_cast<size_t>(GatewayStates::NOREG) + 1);
} // namespace

std::optional<GatewayStates> gatewayStateFromRawValue(const QString& text)
{
    // A linear, case-sensitive scan; for example, "REGED" matches index 3 and gives REGED, while
    // "reged" gives none.
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (text == QLatin1String(kNames[i]))
            return static_cast<GatewayStates>(i);
    }
    return std::nullopt;
}

QString rawValue(GatewayStates state)
{
    return QString::fromLatin1(kNames[static_cast<int>(state)]);
}

} // namespace halyard
