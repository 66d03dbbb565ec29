/*
 * Builds the attach-calls params: the push provider when known, an "loginParams" object that is
 * empty every time, and a "userVariables" object holding the push environment's raw value.
 */
#include <Halyard/signalling/AttachCallMessage.h>

namespace halyard {

namespace {
QJsonObject attachCallParams(const std::optional<QString>& provider, PushEnvironment environment)
{
    QJsonObject params;
    // With no provider the key is left out, not sent empty.
    if (provider)
        params.insert(QStringLiteral("push_notification_provider"), *provider);
    params.insert(QStringLiteral("loginParams"), QJsonObject());
    params.insert(QStringLiteral("userVariables"),
        QJsonObject {{QStringLiteral("push_notification_environment"), rawValue(environment)}});
    return params;
}
} // namespace

AttachCallMessage::AttachCallMessage(
    const std::optional<QString>& pushNotificationProvider, PushEnvironment pushEnvironment)
    : Message(attachCallParams(pushNotificationProvider, pushEnvironment), Method::ATTACH_CALL)
{
}

} // namespace halyard
