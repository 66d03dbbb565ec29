#pragma once

#include <Halyard/config/PushEnvironment.h>
#include <Halyard/config/TxPushConfig.h>
#include <Halyard/log/LogLevel.h>
#include <Halyard/log/TxLogger.h>

#include <QString>

#include <memory>
#include <optional>

namespace halyard {

// How long a reconnect may take before the client gives up, in seconds.
inline constexpr double kDefaultReconnectTimeout = 60.0;

// The switches of the voice client and its calls: what the TxConfig builders take besides the
// credentials, and what the configuration then keeps.
struct TxConfigSettings {
    // Names of the ring-back tone and ringtone files, handed to calls.
    std::optional<QString> ringBackTone = std::nullopt;
    std::optional<QString> ringtone = std::nullopt;
    // Whether the client reconnects to recover active calls.
    bool reconnectClient = false;
    // Sent as "push_notification_environment"; absent counts as production.
    std::optional<PushEnvironment> pushEnvironment = std::nullopt;
    // Selects the login "User-Agent" for missed-call notifications.
    bool enableMissedCallNotifications = false;
    // Copied into each call.
    bool debug = false;
    bool forceRelayCandidate = false;
    bool enableQualityMetrics = false;
    bool sendWebRTCStatsViaSocket = false;
    // How long a reconnect may take before the client gives up, in seconds.
    double reconnectTimeout = kDefaultReconnectTimeout;
    // Becomes the shared Logger's sink when the configuration is built; none installs a fresh default sink.
    std::shared_ptr<TxLogger> customLogger = nullptr;
    bool useTrickleIce = false;
    bool enableCallReports = false;
    double callReportInterval = 5.0;
    QString callReportLogLevel = QStringLiteral("debug");
    qint64 callReportMaxLogEntries = 1000;
    // Adds "push_when_active" and "pn_late_fanout" to the login.
    bool pushWhenActive = false;
    // Becomes the shared Logger's level when the configuration is built.
    LogLevel logLevel = LogLevel::none;
};

// The voice client's configuration: credentials (a token, or a SIP user name and password), the push
// configuration and every switch of the client and its calls. Build it with `withToken` or
// `withCredentials`; building one also sets the process-wide log level and sink of Logger.
struct TxConfig : TxConfigSettings {
    std::optional<QString> sipUser = std::nullopt;
    std::optional<QString> password = std::nullopt;
    std::optional<QString> token = std::nullopt;
    // Present when a push device token was given, with the provider "ios".
    std::optional<TxPushConfig> pushNotificationConfig = std::nullopt;

    // A token login configuration; `sipUser` and `password` stay absent.
    static TxConfig withToken(const QString& token, const TxConfigSettings& settings = {},
        const std::optional<QString>& pushDeviceToken = std::nullopt);
    // A SIP user name and password configuration; `token` stays absent.
    static TxConfig withCredentials(const QString& sipUser, const QString& password,
        const TxConfigSettings& settings = {}, const std::optional<QString>& pushDeviceToken = std::nullopt);

    // Throws TxError::clientConfigurationFailed for an empty user name, password or token.
    void validateParams() const;

private:
    static TxConfig build(const TxConfigSettings& settings, const std::optional<QString>& pushDeviceToken);
};

} // namespace halyard
