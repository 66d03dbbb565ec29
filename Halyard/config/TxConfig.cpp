/*
 * Builds TxConfig values for token or SIP-credential login and checks their credentials. Both
 * builders go through build, which copies the settings into the configuration and, as a side
 * effect, reconfigures the shared Logger. validateParams then checks whichever credentials are
 * present.
 */
#include <Halyard/config/TxConfig.h>

#include <Halyard/config/TxError.h>
#include <Halyard/log/Logger.h>
#include <Halyard/log/TxDefaultLogger.h>

namespace halyard {

TxConfig TxConfig::withToken(
    const QString& token, const TxConfigSettings& settings, const std::optional<QString>& pushDeviceToken)
{
    TxConfig config = build(settings, pushDeviceToken);
    config.token = token;
    return config;
}

TxConfig TxConfig::withCredentials(const QString& sipUser, const QString& password,
    const TxConfigSettings& settings, const std::optional<QString>& pushDeviceToken)
{
    TxConfig config = build(settings, pushDeviceToken);
    config.sipUser = sipUser;
    config.password = password;
    return config;
}

TxConfig TxConfig::build(const TxConfigSettings& settings, const std::optional<QString>& pushDeviceToken)
{
    TxConfig config;
    // Assigns through the base-class reference, so only the TxConfigSettings part is overwritten
    // and the credentials and push config keep their defaults.
    static_cast<TxConfigSettings&>(config) = settings;
    if (pushDeviceToken)
        config.pushNotificationConfig = TxPushConfig {pushDeviceToken};

    // The last configuration built decides the library's logging for the whole process.
    Logger::shared().setVerboseLevel(settings.logLevel);
    Logger::shared().setCustomLogger(
        settings.customLogger ? settings.customLogger : std::make_shared<TxDefaultLogger>());
    return config;
}

void TxConfig::validateParams() const
{
    Logger::shared().info(QStringLiteral("TxConfig :: validateParams()"));
    using Reason = TxError::ClientConfigurationFailureReason;
    // Credentials take precedence: when both user name and password are present, the token is
    // never checked. With neither credentials nor a token, nothing throws.
    if (sipUser && password) {
        if (sipUser->isEmpty() && password->isEmpty())
            throw TxError::clientConfigurationFailed(Reason::userNameAndPasswordAreRequired);
        if (sipUser->isEmpty())
            throw TxError::clientConfigurationFailed(Reason::userNameIsRequired);
        if (password->isEmpty())
            throw TxError::clientConfigurationFailed(Reason::passwordIsRequired);
        return;
    }
    if (token && token->isEmpty())
        throw TxError::clientConfigurationFailed(Reason::tokenIsRequired);
}

} // namespace halyard
