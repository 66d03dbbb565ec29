/*
 * Builds voice client configurations and checks their credentials. Both public builders go through
 * build, which copies each setting over and points the shared Logger at the settings' level and
 * sink. The builder then adds a token, or a user name and password. validateParams checks
 * whichever credentials a configuration holds and throws the matching configuration failure.
 */
#include "TxConfig.h"

#include "Logger.h"
#include "TxDefaultLogger.h"
#include "TxError.h"

namespace halyard {

TxConfig TxConfig::withToken(const QString& token, const TxConfigSettings& settings)
{
    TxConfig config = build(settings);
    config.token = token;
    return config;
}

TxConfig TxConfig::withCredentials(
    const QString& sipUser, const QString& password, const TxConfigSettings& settings)
{
    TxConfig config = build(settings);
    config.sipUser = sipUser;
    config.password = password;
    return config;
}

TxConfig TxConfig::build(const TxConfigSettings& settings)
{
    TxConfig config;
    // A push configuration exists only when a device token was given; without one the field stays
    // absent.
    if (settings.pushDeviceToken)
        config.pushNotificationConfig = TxPushConfig {settings.pushDeviceToken};
    config.ringBackTone = settings.ringBackTone;
    config.ringtone = settings.ringtone;
    config.reconnectClient = settings.reconnectClient;
    config.pushEnvironment = settings.pushEnvironment;
    config.enableMissedCallNotifications = settings.enableMissedCallNotifications;
    config.debug = settings.debug;
    config.forceRelayCandidate = settings.forceRelayCandidate;
    config.enableQualityMetrics = settings.enableQualityMetrics;
    config.sendWebRTCStatsViaSocket = settings.sendWebRTCStatsViaSocket;
    config.reconnectTimeout = settings.reconnectTimeout;
    config.customLogger = settings.customLogger;
    config.useTrickleIce = settings.useTrickleIce;
    config.enableCallReports = settings.enableCallReports;
    config.callReportInterval = settings.callReportInterval;
    config.callReportLogLevel = settings.callReportLogLevel;
    config.callReportMaxLogEntries = settings.callReportMaxLogEntries;
    config.pushWhenActive = settings.pushWhenActive;

    // The last configuration built decides the library's logging for the whole process.
    Logger::shared().setVerboseLevel(settings.logLevel);
    // Without a custom sink, each build makes a new default one and replaces whatever sink an
    // earlier build installed.
    Logger::shared().setCustomLogger(
        settings.customLogger ? settings.customLogger : std::make_shared<TxDefaultLogger>());
    return config;
}

void TxConfig::validateParams() const
{
    Logger::shared().info(QStringLiteral("TxConfig :: validateParams()"));
    using Reason = TxError::ClientConfigurationFailureReason;
    // With both a user name and a password present, the token is not looked at. An empty pair
    // throws the combined reason before either single one, and a full pair passes.
    if (sipUser && password) {
        if (sipUser->isEmpty() && password->isEmpty())
            throw TxError::clientConfigurationFailed(Reason::userNameAndPasswordAreRequired);
        if (sipUser->isEmpty())
            throw TxError::clientConfigurationFailed(Reason::userNameIsRequired);
        if (password->isEmpty())
            throw TxError::clientConfigurationFailed(Reason::passwordIsRequired);
        return;
    }
    // An absent token passes, so a configuration holding neither kind of credential throws nothing
    // here; only a present but empty token throws.
    if (token && token->isEmpty())
        throw TxError::clientConfigurationFailed(Reason::tokenIsRequired);
}

} // namespace halyard
