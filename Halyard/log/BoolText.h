#pragma once

#include <QString>

namespace halyard {

// A flag as log lines print it: "true" or "false".
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace halyard
