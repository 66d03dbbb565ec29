#pragma once

#include <QString>

#include <optional>

namespace halyard {

// The gateway's registration states; only REGED means registered.
enum class GatewayStates {
    UNREGED,
    TRYING,
    REGISTER,
    REGED,
    UNREGISTER,
    FAILED,
    FAIL_WAIT,
    EXPIRED,
    NOREG,
};

// The state whose name is exactly `text` (case-sensitive), or none.
std::optional<GatewayStates> gatewayStateFromRawValue(const QString& text);
// The state's name, which is also its wire text.
QString rawValue(GatewayStates state);

} // namespace halyard
