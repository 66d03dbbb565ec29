#pragma once

#include "LogLevel.h"
#include "PushEnvironment.h"
#include "TxLogger.h"
#include "TxPushConfig.h"

#include <QString>

#include <memory>
#include <optional>

namespace halyard {

// How long a reconnect may take before the client gives up, in seconds.
inline constexpr double kDefaultReconnectTimeout = 60.0;

// Every setting of a TxConfig other than the credentials, as its two builders take them.
struct TxConfigSettings {
    std::optional<QString> pushDeviceToken = std::nullopt;
    std::optional<QString> ringtone = std::nullopt;
    std::optional<QString> ringBackTone = std::nullopt;
    std::optional<PushEnvironment> pushEnvironment = std::nullopt;
    bool enableMissedCallNotifications = false;
    // Becomes the shared Logger's level when the configuration is built.
    LogLevel logLevel = LogLevel::none;
    // Becomes the shared Logger's sink when the configuration is built; none installs a fresh default sink.
    std::shared_ptr<TxLogger> customLogger = nullptr;
    bool reconnectClient = false;
    bool debug = false;
    bool forceRelayCandidate = false;
    bool enableQualityMetrics = false;
    bool sendWebRTCStatsViaSocket = false;
    double reconnectTimeout = kDefaultReconnectTimeout;
    bool useTrickleIce = false;
    bool enableCallReports = false;
    double callReportInterval = 5.0;
    QString callReportLogLevel = QStringLiteral("debug");
    qint64 callReportMaxLogEntries = 1000;
    bool pushWhenActive = false;
};

// The voice client's configuration: credentials (a token, or a SIP user name and password) and
// every switch of the client and its calls. Build it with `withToken` or `withCredentials`; building
// one also sets the process-wide log level and sink of Logger.
struct TxConfig {
    std::optional<QString> sipUser = std::nullopt;
    std::optional<QString> password = std::nullopt;
    std::optional<QString> token = std::nullopt;
    std::optional<TxPushConfig> pushNotificationConfig = std::nullopt;
    std::optional<QString> ringBackTone = std::nullopt;
    std::optional<QString> ringtone = std::nullopt;
    bool reconnectClient = false;
    // Absent counts as production.
    std::optional<PushEnvironment> pushEnvironment = std::nullopt;
    // Selects the login "User-Agent" for missed-call notifications.
    bool enableMissedCallNotifications = false;
    bool debug = false;
    bool forceRelayCandidate = false;
    bool enableQualityMetrics = false;
    bool sendWebRTCStatsViaSocket = false;
    double reconnectTimeout = kDefaultReconnectTimeout;
    std::shared_ptr<TxLogger> customLogger = nullptr;
    bool useTrickleIce = false;
    bool enableCallReports = false;
    double callReportInterval = 5.0;
    QString callReportLogLevel = QStringLiteral("debug");
    qint64 callReportMaxLogEntries = 1000;
    bool pushWhenActive = false;

    // A token login configuration; `sipUser` and `password` stay absent.
    static TxConfig withToken(const QString& token, const TxConfigSettings& settings = {});
    // A SIP user name and password configuration; `token` stays absent.
    static TxConfig withCredentials(
        const QString& sipUser, const QString& password, const TxConfigSettings& settings = {});

    // Throws TxError::clientConfigurationFailed for an empty user name, password or token.
    void validateParams() const;

private:
    static TxConfig build(const TxConfigSettings& settings);
};

} // namespace halyard
