/*
 * Maps PushEnvironment to and from its wire text; parsing is exact and case-sensitive, so "Debug"
 * yields none.
 */
#include <Halyard/config/PushEnvironment.h>

namespace halyard {

QString rawValue(PushEnvironment environment)
{
    // Any value other than debug prints as "production".
    return environment == PushEnvironment::debug ? QStringLiteral("debug") : QStringLiteral("production");
}

std::optional<PushEnvironment> pushEnvironmentFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("production"))
        return PushEnvironment::production;
    if (raw == QLatin1String("debug"))
        return PushEnvironment::debug;
    return std::nullopt;
}

QString pushEnvironmentText(std::optional<PushEnvironment> environment)
{
    return rawValue(environment.value_or(PushEnvironment::production));
}

} // namespace halyard
