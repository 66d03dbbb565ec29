/*
 * Pins the text each TxError produces and how errors compare. For every listed case,
 * errorDescription(), message() and what() agree. Each text is a category prefix followed by the
 * reason's text, except a signaling server error, which shows its message and code after
 * "Message:". Gateway-not-registered has reason text but no description, and reasons and errors
 * compare by their case.
 */
#include <Halyard/config/TxError.h>

#include <gtest/gtest.h>

using halyard::TxError;
using CallReason = TxError::CallFailureReason;
using ConfigReason = TxError::ClientConfigurationFailureReason;
using ServerReason = TxError::ServerErrorReason;
using SocketReason = TxError::SocketFailureReason;

TEST(TxError, DescriptionsAreTheCasePrefixAndTheReasonText)
{
    struct Case {
        TxError error;
        QString description;
    };
    // The expected strings are exact, including punctuation. An empty socketCancelled detail still
    // leaves the space that follows "again".
    const Case cases[] = {
        {TxError::clientConfigurationFailed(ConfigReason::passwordIsRequired),
            "Client configuration error: Password is required."},
        {TxError::clientConfigurationFailed(ConfigReason::userNameAndPasswordAreRequired),
            "Client configuration error: User name and password are required."},
        {TxError::clientConfigurationFailed(ConfigReason::userNameIsRequired),
            "Client configuration error: User name is required."},
        {TxError::clientConfigurationFailed(ConfigReason::tokenIsRequired),
            "Client configuration error: Token is required."},
        {TxError::clientConfigurationFailed(ConfigReason::voiceSdkIsRequired),
            "Client configuration error: Voice SDK is required."},
        {TxError::socketConnectionFailed(SocketReason::socketNotConnected()),
            "Socket error: Socket connection cancelled."},
        {TxError::socketConnectionFailed(SocketReason::socketCancelled("Connection refused")),
            "Socket error: Socket is connection is cancelled, try calling .connect again Connection refused"},
        {TxError::socketConnectionFailed(SocketReason::socketCancelled(QString())),
            "Socket error: Socket is connection is cancelled, try calling .connect again "},
        {TxError::callFailed(CallReason::reconnectFailed),
            "Call failed: Call reconnection failed: The call could not be reconnected within the configured "
            "timeout period after network disruption."},
        {TxError::callFailed(CallReason::destinationNumberIsRequired),
            "Call failed: destinationNumber is missing. A destination number is required to start a call."},
        {TxError::callFailed(CallReason::sessionIdIsRequired),
            "Call failed: sessionId is missing, check that you have called .connect() first."},
        {TxError::callFailed(CallReason::callNotFound),
            "Call failed: Call not found. The specified call could not be located."},
        {TxError::callFailed(CallReason::noMetricsCollected),
            "Call failed: No metrics were collected during pre-call diagnosis. The test call may have ended "
            "too quickly."},
        {TxError::serverError(ServerReason::signalingServerError("Unknown", "0")),
            "Message: Unknown, code: 0"},
    };
    // what() returns bytes, so they are decoded from UTF-8 before comparing.
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(c.error.message(), c.description);
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.description);
    }
}

// The same reason yields two different strings. The reason's own text starts with "Server error:",
// while the error's description starts with "Message:".
TEST(TxError, ServerErrorReasonTextDiffersFromTheDescription)
{
    const ServerReason reason = ServerReason::signalingServerError("Unknown", "0");
    EXPECT_EQ(reason.text(), "Server error: Unknown, code: 0");
    EXPECT_EQ(TxError::serverError(reason).errorDescription(), "Message: Unknown, code: 0");
}

TEST(TxError, GatewayNotRegisteredHasNoDescription)
{
    const TxError error = TxError::serverError(ServerReason::gatewayNotRegistered());
    // The description is an empty optional here, yet message() still returns non-empty text, so in
    // this case message does not simply copy the description.
    EXPECT_FALSE(error.errorDescription());
    EXPECT_EQ(ServerReason::gatewayNotRegistered().text(), "Gateway not registered.");
    EXPECT_FALSE(error.message().isEmpty());
    EXPECT_EQ(error.kind(), TxError::Kind::serverError);
}

// Equal cases give equal reasons, and two errors with the same kind and reason compare equal.
TEST(TxError, ReasonsCompareByCase)
{
    EXPECT_EQ(ConfigReason::tokenIsRequired, ConfigReason::tokenIsRequired);
    EXPECT_NE(ConfigReason::tokenIsRequired, ConfigReason::passwordIsRequired);
    EXPECT_EQ(TxError::callFailed(CallReason::callNotFound), TxError::callFailed(CallReason::callNotFound));
    EXPECT_FALSE(
        TxError::callFailed(CallReason::callNotFound) == TxError::callFailed(CallReason::reconnectFailed));
}
