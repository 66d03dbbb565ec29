#pragma once

#include <QString>

#include <optional>

namespace halyard {

// The push environment sent to the gateway as "push_notification_environment".
enum class PushEnvironment {
    production,
    debug,
};

// "production" or "debug".
QString rawValue(PushEnvironment environment);
// Exactly "production" or "debug"; none otherwise.
std::optional<PushEnvironment> pushEnvironmentFromRawValue(const QString& raw);
// The wire text for an optional environment: none counts as production.
QString pushEnvironmentText(std::optional<PushEnvironment> environment);

} // namespace halyard
