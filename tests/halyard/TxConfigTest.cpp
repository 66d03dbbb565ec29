/*
 * Tests TxConfig's parameter validation, its two builders and their side effect on the shared
 * logger. A validation failure is reduced to the reason inside the thrown TxError, so each table
 * row compares an optional reason. Building a configuration also sets the process-wide Logger
 * level and sink, so whichever configuration is built last decides both.
 */
#include "LogCapture.h"

#include <Halyard/config/TxConfig.h>
#include <Halyard/config/TxError.h>

#include <gtest/gtest.h>

using halyard::LogLevel;
using halyard::TxConfig;
using halyard::TxError;
using Reason = TxError::ClientConfigurationFailureReason;

namespace {
// Returns nullopt when validateParams accepts the configuration. Otherwise it checks the error
// kind and extracts the configuration reason; std::get would throw bad_variant_access if the error
// carried a different reason type.
std::optional<Reason> validationFailure(const TxConfig& config)
{
    try {
        config.validateParams();
        return std::nullopt;
    } catch (const TxError& error) {
        EXPECT_EQ(error.kind(), TxError::Kind::clientConfigurationFailed);
        return std::get<Reason>(error.reason());
    }
}
} // namespace

TEST(TxConfig, ValidateParamsTable)
{
    LogCapture capture;
    struct Case {
        std::optional<QString> sipUser;
        std::optional<QString> password;
        std::optional<QString> token;
        std::optional<Reason> failure;
    };
    // Each row is user name, password, token and the expected failure. nullopt means the field is
    // unset, while "" means it is set but empty, so the first row fails and the last row, with
    // nothing set, passes.
    const Case cases[] = {
        {"", "", std::nullopt, Reason::userNameAndPasswordAreRequired},
        {"", "p", std::nullopt, Reason::userNameIsRequired},
        {"u", "", std::nullopt, Reason::passwordIsRequired},
        {"u", "p", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, "", Reason::tokenIsRequired},
        {std::nullopt, std::nullopt, "t", std::nullopt},
        // The credential check wins over the token check.
        {"u", "p", "", std::nullopt},
        {"", "p", "t", Reason::userNameIsRequired},
        // One of user name and password alone, or nothing at all, passes.
        {"u", std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each row starts from a default TxConfig, so no field carries over from an earlier row.
        TxConfig config;
        config.sipUser = c.sipUser;
        config.password = c.password;
        config.token = c.token;
        // Unset fields print as "-", so a failing row can be identified from its message.
        EXPECT_EQ(validationFailure(config), c.failure)
            << c.sipUser.value_or("-").toStdString() << "/" << c.password.value_or("-").toStdString() << "/"
            << c.token.value_or("-").toStdString();
    }
    EXPECT_TRUE(capture.sink->contains("TxConfig :: validateParams()"));
}

TEST(TxConfig, BuildersSetOnlyTheirOwnCredentials)
{
    LogCapture capture;
    const TxConfig token
        = TxConfig::withToken("tok", {.reconnectClient = true, .logLevel = LogLevel::info}, "device");
    EXPECT_EQ(token.token, "tok");
    EXPECT_FALSE(token.sipUser);
    EXPECT_FALSE(token.password);
    ASSERT_TRUE(token.pushNotificationConfig);
    EXPECT_EQ(token.pushNotificationConfig->pushDeviceToken, "device");
    EXPECT_EQ(token.pushNotificationConfig->pushNotificationProvider, "ios");
    EXPECT_TRUE(token.reconnectClient);
    // The builder pushes the settings' log level onto the shared logger, not only into the
    // returned configuration.
    EXPECT_EQ(halyard::Logger::shared().verboseLevel(), LogLevel::info);
    EXPECT_EQ(token.reconnectTimeout, 60.0);
    EXPECT_EQ(token.callReportInterval, 5.0);
    EXPECT_EQ(token.callReportLogLevel, "debug");
    EXPECT_EQ(token.callReportMaxLogEntries, 1000);

    // Built without settings or a device token, so no push configuration is present.
    const TxConfig credentials = TxConfig::withCredentials("user", "secret");
    EXPECT_FALSE(credentials.token);
    EXPECT_EQ(credentials.sipUser, "user");
    EXPECT_EQ(credentials.password, "secret");
    EXPECT_FALSE(credentials.pushNotificationConfig);
}

TEST(TxConfig, TheLastConfigurationBuiltDecidesTheSharedLoggersLevelAndSink)
{
    LogCapture capture;
    const auto custom = std::make_shared<RecordingSink>();
    halyard::TxConfigSettings settings;
    settings.logLevel = LogLevel::error;
    settings.customLogger = custom;
    const TxConfig first = TxConfig::withToken("a", settings);
    EXPECT_EQ(halyard::Logger::shared().verboseLevel(), LogLevel::error);
    EXPECT_EQ(halyard::Logger::shared().customLogger(), custom);
    EXPECT_EQ(first.customLogger, custom);

    halyard::TxConfigSettings other;
    other.logLevel = LogLevel::warning;
    // These settings have no custom logger. The shared sink is therefore replaced by a
    // TxDefaultLogger, not left as the first configuration's sink.
    const TxConfig second = TxConfig::withToken("b", other);
    EXPECT_EQ(halyard::Logger::shared().verboseLevel(), LogLevel::warning);
    const auto sink = halyard::Logger::shared().customLogger();
    EXPECT_NE(sink, custom);
    EXPECT_TRUE(std::dynamic_pointer_cast<halyard::TxDefaultLogger>(sink));
}
