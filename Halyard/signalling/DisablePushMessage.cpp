/*
 * Builds the request that turns off push for one identity. The identity is a single key, either a
 * user or a login token, sent beside a User-Agent object that carries the device token, provider
 * and environment text. The two factory functions differ only in that key's name, "user" or
 * "login_token", and pass everything else straight to the constructor.
 */
#include <Halyard/signalling/DisablePushMessage.h>

namespace halyard {

namespace {
QJsonObject disablePushParams(const QString& key, const QString& value,
    const std::optional<QString>& deviceToken, const std::optional<QString>& provider,
    std::optional<PushEnvironment> environment)
{
    QJsonObject agent;
    // The token and the provider are left out when absent, while the environment key is written
    // every time, with whatever pushEnvironmentText gives for a missing environment.
    if (deviceToken)
        agent.insert(QStringLiteral("push_device_token"), *deviceToken);
    if (provider)
        agent.insert(QStringLiteral("push_notification_provider"), *provider);
    agent.insert(QStringLiteral("push_notification_environment"), pushEnvironmentText(environment));
    // Example: forUser("u1", ...) yields {"user": "u1", "User-Agent": {...}}.
    return QJsonObject {{key, value}, {QStringLiteral("User-Agent"), agent}};
}
} // namespace

DisablePushMessage::DisablePushMessage(const QString& key, const QString& value,
    const std::optional<QString>& pushDeviceToken, const std::optional<QString>& pushNotificationProvider,
    std::optional<PushEnvironment> pushEnvironment)
    : Message(disablePushParams(key, value, pushDeviceToken, pushNotificationProvider, pushEnvironment),
        Method::DISABLE_PUSH)
{
}

DisablePushMessage DisablePushMessage::forUser(const QString& user,
    const std::optional<QString>& pushDeviceToken, const std::optional<QString>& pushNotificationProvider,
    std::optional<PushEnvironment> pushEnvironment)
{
    return {QStringLiteral("user"), user, pushDeviceToken, pushNotificationProvider, pushEnvironment};
}

DisablePushMessage DisablePushMessage::forLoginToken(const QString& loginToken,
    const std::optional<QString>& pushDeviceToken, const std::optional<QString>& pushNotificationProvider,
    std::optional<PushEnvironment> pushEnvironment)
{
    return {QStringLiteral("login_token"), loginToken, pushDeviceToken, pushNotificationProvider,
        pushEnvironment};
}

} // namespace halyard
