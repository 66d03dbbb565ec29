/*
 * Builds the params of an anonymous login: the target, the session id, the reconnection flag, and
 * a User-Agent object with the SDK version and the agent data. An optional target version and the
 * user variables are added when they apply, and the whole object goes to Message under
 * ANONYMOUS_LOGIN.
 */
#include <Halyard/signalling/AnonymousLoginMessage.h>

#include <Halyard/signalling/SignalingIdentity.h>

#include <QCoreApplication>

namespace halyard {

namespace {
QJsonObject anonymousLoginParams(const QString& targetType, const QString& targetId,
    const std::optional<QString>& targetVersionId, const QString& sessionId, const QJsonObject& userVariables,
    bool reconnection)
{
    // The version set on QCoreApplication is sent as "sdkVersion"; when none was set the text is
    // empty and "Unknown" is sent instead.
    const QString version = QCoreApplication::applicationVersion();
    QJsonObject params {
        {QStringLiteral("target_type"), targetType},
        {QStringLiteral("target_id"), targetId},
        {QStringLiteral("reconnection"), reconnection},
        {QStringLiteral("sessid"), sessionId},
        {QStringLiteral("User-Agent"),
            QJsonObject {
                {QStringLiteral("sdkVersion"), version.isEmpty() ? QStringLiteral("Unknown") : version},
                {QStringLiteral("data"), userAgent()},
            }},
    };
    // Optional keys are left out rather than sent as null: with no version id, or with an empty
    // userVariables object, the key is absent.
    if (targetVersionId)
        params.insert(QStringLiteral("target_version_id"), *targetVersionId);
    if (!userVariables.isEmpty())
        params.insert(QStringLiteral("userVariables"), userVariables);
    return params;
}
} // namespace

AnonymousLoginMessage::AnonymousLoginMessage(const QString& targetType, const QString& targetId,
    const std::optional<QString>& targetVersionId, const QString& sessionId, const QJsonObject& userVariables,
    bool reconnection)
    : Message(
        anonymousLoginParams(targetType, targetId, targetVersionId, sessionId, userVariables, reconnection),
        Method::ANONYMOUS_LOGIN)
{
}

} // namespace halyard
