#pragma once

#include <QString>

namespace halyard {

// Which deployment of the voice service a server configuration belongs to.
enum class WebRTCEnvironment {
    development,
    production,
};

// The case name for log lines: "development" or "production".
inline QString caseName(WebRTCEnvironment environment)
{
    return environment == WebRTCEnvironment::development ? QStringLiteral("development")
                                                         : QStringLiteral("production");
}

} // namespace halyard
