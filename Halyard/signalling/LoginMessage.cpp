/*
 * Builds the login request's params from one Parameters value. The credential variant picks the
 * login keys. Then come the fixed keys, the "loginParams" object, and the "userVariables" object,
 * which is always sent because it always holds the push environment.
 */
#include <Halyard/signalling/LoginMessage.h>

#include <Halyard/signalling/SignalingIdentity.h>

namespace halyard {

namespace {
QJsonObject loginParams(const LoginMessage::Parameters& parameters)
{
    // The login kind is computed once because it also decides the JSON type of "decline_push"
    // below.
    const bool isTokenLogin = std::holds_alternative<LoginMessage::TokenLogin>(parameters.credentials);
    QJsonObject params;
    if (isTokenLogin) {
        params.insert(
            QStringLiteral("login_token"), std::get<LoginMessage::TokenLogin>(parameters.credentials).token);
    } else {
        const auto& credentials = std::get<LoginMessage::CredentialLogin>(parameters.credentials);
        params.insert(QStringLiteral("login"), credentials.sipUser);
        params.insert(QStringLiteral("passwd"), credentials.password);
    }
    params.insert(QStringLiteral("User-Agent"), userAgent(parameters.enableMissedCallNotifications));
    params.insert(QStringLiteral("from_push"), parameters.fromPush);
    params.insert(QStringLiteral("sessid"), parameters.sessionId);

    // The text "true" here is a string, not a JSON boolean.
    QJsonObject login {{QStringLiteral("attach_call"), QStringLiteral("true")}};
    // A token login sends a JSON true and a credential login sends the string "true", so the two
    // forms must not be merged.
    if (parameters.declinePush) {
        login.insert(QStringLiteral("decline_push"),
            isTokenLogin ? QJsonValue(true) : QJsonValue(QStringLiteral("true")));
    }
    params.insert(QStringLiteral("loginParams"), login);

    QJsonObject userVariables;
    // With a config present, the provider is always sent, but the device token only when it is
    // set.
    if (parameters.pushNotificationConfig) {
        if (parameters.pushNotificationConfig->pushDeviceToken) {
            userVariables.insert(
                QStringLiteral("push_device_token"), *parameters.pushNotificationConfig->pushDeviceToken);
        }
        userVariables.insert(QStringLiteral("push_notification_provider"),
            parameters.pushNotificationConfig->pushNotificationProvider);
    }
    if (parameters.pushWhenActive) {
        userVariables.insert(QStringLiteral("push_when_active"), QStringLiteral("true"));
        userVariables.insert(QStringLiteral("pn_late_fanout"), QStringLiteral("true"));
    }
    // Always added, so "userVariables" is never empty even when there is no push config and no
    // push-when-active.
    userVariables.insert(
        QStringLiteral("push_notification_environment"), pushEnvironmentText(parameters.pushEnvironment));
    params.insert(QStringLiteral("userVariables"), userVariables);
    return params;
}
} // namespace

LoginMessage::LoginMessage(const Parameters& parameters)
    : Message(loginParams(parameters), Method::LOGIN)
{
}

} // namespace halyard
